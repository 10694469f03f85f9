// The preset file reader over arbitrary file contents: the bytes become the file, whose owner
// is checked, whose names are listed, and each of whose presets is loaded into the filter's
// parameters. Every input must leave each parameter finite and within the bounds it clamps to,
// and undoing a load must give back the values from before it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "params/parameters.h"
#include "params/undo.h"
#include "tests/params/test_parameters.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "preset harness: %s (%s)\n", what, detail.c_str());
  std::abort();
}

// The file every input is written to, in a folder of this process.
const std::string& PresetPath() {
  static const std::string path = [] {
    const auto folder =
        std::filesystem::temp_directory_path() / ("dv_fuzz_preset_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return (folder / "settings.cfg").string();
  }();
  return path;
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) Fail("cannot write the preset file", path);
  const bool written = std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0 || !written) Fail("cannot write the preset file", path);
}

template <class Number>
void CheckNumber(const pfParameterNumber<Number>& p) {
  const double v = static_cast<double>(p.GetValue());
  if (!std::isfinite(v)) Fail("non-finite value", p.GetName());
  if (p.GetClampMin() && v < static_cast<double>(p.GetMin())) Fail("below its minimum", p.GetName());
  if (p.GetClampMax() && v > static_cast<double>(p.GetMax())) Fail("above its maximum", p.GetName());
}

void CheckRanges(const FilterParameters& f) {
  for (const pfParameterFloat* p :
       {&f.Radius, &f.HighlightPreservative, &f.HighlightAdditive, &f.FocalPoint, &f.DepthCurve, &f.IrisAngle,
        &f.IrisRoundFacets, &f.IrisBorder, &f.IrisBorderBrightness, &f.IrisAspect, &f.IrisSoftness,
        &f.HighlightSelectionLow, &f.HighlightSelectionHigh, &f.HighlightSelectionSoften,
        &f.HighlightSelectionClimax})
    CheckNumber(*p);
  CheckNumber(f.IrisFacets);
  for (const pfParameterList* p : {&f.SelectionIs, &f.Outside, &f.Show}) {
    if (p->GetValue() < 1 || p->GetValue() > p->GetCount()) Fail("list entry out of range", p->GetName());
  }
  double rgb[3];
  f.ColorOutside.GetValue(rgb[0], rgb[1], rgb[2]);
  for (double c : rgb) {
    if (!(c >= 0.0 && c <= 1.0)) Fail("colour outside 0..1", "ColorOutside");
  }
}

// Every undoable value of the collection, to compare two states exactly. (The page switches are
// not undoable, and a file may name them although presets never store them.)
std::vector<double> Snapshot(const FilterParameters& f) {
  std::vector<double> values;
  for (const pfParameterFloat* p :
       {&f.Radius, &f.HighlightPreservative, &f.HighlightAdditive, &f.FocalPoint, &f.DepthCurve, &f.IrisAngle,
        &f.IrisRoundFacets, &f.IrisBorder, &f.IrisBorderBrightness, &f.IrisAspect, &f.IrisSoftness,
        &f.HighlightSelectionLow, &f.HighlightSelectionHigh, &f.HighlightSelectionSoften,
        &f.HighlightSelectionClimax})
    values.push_back(p->GetValue());
  values.push_back(f.IrisFacets.GetValue());
  for (const pfParameterList* p : {&f.SelectionIs, &f.Outside, &f.Show}) values.push_back(p->GetValue());
  for (const pfParameterBool* p : {&f.DepthInvert, &f.GammaCorrection}) values.push_back(p->GetValue());
  double rgb[3];
  f.ColorOutside.GetValue(rgb[0], rgb[1], rgb[2]);
  values.insert(values.end(), rgb, rgb + 3);
  return values;
}

// A load pushes at most one record per line; below this size a load's group always fits the
// undo ring whole, so undoing it must restore everything.
constexpr std::size_t kUndoWhole = 3000;
constexpr std::size_t kMaxLoads = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = PresetPath();
  WriteFile(path, data, size);

  FilterParameters filter;
  std::string owner = "Dunoveil";
  const bool valid = filter.list.IsSettingFileValid(path, owner);
  std::vector<std::string> names;
  if (filter.list.GetSettingNames(path, names, "Dunoveil") != valid)
    Fail("validity differs", "GetSettingNames");
  if (!valid && names.size() != 0) Fail("names of an invalid file", owner);

  UndoStack undo;
  undo.StartRecording();
  // Loading works whatever the owner; a name that is not in the file loads nothing.
  names.push_back("no such preset");
  std::size_t loads = 0;
  for (const std::string& name : names) {
    if (++loads > kMaxLoads) break;
    const std::vector<double> before = Snapshot(filter);
    const bool basics = filter.ShowBasics.GetValue(), advanced = filter.ShowAdvanced.GetValue();
    const bool withUndo = loads % 2 == 1;
    const bool found = filter.list.LoadSettings(name, path, withUndo ? &undo : nullptr);
    CheckRanges(filter);
    if (!found && (Snapshot(filter) != before || filter.ShowBasics.GetValue() != basics ||
                   filter.ShowAdvanced.GetValue() != advanced))
      Fail("a preset not found changed values", name);
    if (found && withUndo && size < kUndoWhole) {
      while (undo.Undo()) {
      }
      if (Snapshot(filter) != before) Fail("undoing a load did not restore the values", name);
      undo.Init();
      undo.StartRecording();
    }
  }
  if (filter.list.LoadSettings("", path, nullptr)) Fail("an empty name loaded", path);
  return 0;
}
