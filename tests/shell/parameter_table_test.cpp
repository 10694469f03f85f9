// The plug-in's parameter table, written out here by hand, value by value: what the
// constructor builds, what Defaults sets and what a render's inputs start at must all agree with
// it, and Render's entry check must clamp where validation clamps.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shell/filter_dunoveil.h"

namespace {

enum class Kind { Float, Int, List, Bool, Colour, Page };

struct Expected {
  const char* name;
  Kind kind;
  std::vector<std::string> keys;
  double initial;   // a switch as 0 or 1, a list as its entry, the colour as each component
  double defaults;  // what Defaults sets (a page switch: not reset)
  double min, max;  // numbers only
  bool clampMin, clampMax;
  int label, main, second;  // control ids, -1 for none
};

// In vector order.
const Expected kTable[] = {
    {"Radius", Kind::Float, {"RADI"}, 5.0, 5.0, 0.0, 50.0, true, false, -1, 1013, 1011},
    {"HighlightPreservative", Kind::Float, {"HIPR"}, 5.0, 5.0, 0.0, 20.0, true, false, 1099, 1049, 1048},
    {"HighlightAdditive", Kind::Float, {"HIAD"}, 0.0, 0.0, 0.0, 20.0, true, false, 1086, 1053, 1052},
    {"FocalPoint", Kind::Float, {"FOPO"}, 255.0, 255.0, 0.0, 255.0, false, false, 1087, 1031, 1028},
    {"DepthInvert", Kind::Bool, {"DEIN"}, 0, 0, 0, 0, false, false, -1, 1079, -1},
    {"SelectionIs", Kind::List, {"SEIS"}, 1, 1, 0, 0, false, false, 1083, 1019, -1},
    {"Outside", Kind::List, {"OUIM"}, 2, 2, 0, 0, false, false, -1, 1018, -1},
    {"ColorOutside", Kind::Colour, {"OUCR", "OUCG", "OUCB"}, 1.0, 1.0, 0, 0, false, false, -1, 1082, -1},
    {"GammaCorrection", Kind::Bool, {"GACO"}, 1, 1, 0, 0, false, false, -1, 1080, -1},
    {"DepthCurve", Kind::Float, {"DECU"}, 1.0, 1.0, 0.0, 3.0, true, false, 1088, 1032, 1029},
    {"IrisFacets", Kind::Int, {"IRFA"}, 5, 5, 3, 15, true, false, 1094, 1036, 1035},
    {"IrisAngle", Kind::Float, {"IFAN"}, 0.0, 0.0, 0.0, 1.0, false, false, 1104, 1081, 1037},
    {"IrisRoundFacets", Kind::Float, {"IRRF"}, 1.0, 1.0, 0.0, 1.0, true, true, 1095, 1039, 1038},
    {"IrisBorder", Kind::Float, {"IRBO"}, 0.2, 0.2, 0.0, 1.0, true, true, 1098, 1043, 1042},
    {"IrisBorderBrightness", Kind::Float, {"IRBB"}, 0.0, 0.0, -1.0, 1.0, true, true, 1097, 1041, 1040},
    {"IrisAspect", Kind::Float, {"IRAS"}, 0.0, 0.0, -0.75, 0.75, true, true, 1096, 1030, 1027},
    {"IrisSoftness", Kind::Float, {"IRSO"}, 0.0, 0.0, 0.0, 200.0, true, false, 1089, 1051, 1050},
    {"Show", Kind::List, {"SHOW"}, 1, 1, 0, 0, false, false, -1, 1009, -1},
    {"HighlightSelectionLow", Kind::Float, {"SELL"}, 200.0, 200.0, 0.0, 255.0, true, true, 1100, 1014, 1012},
    {"HighlightSelectionHigh", Kind::Float, {"SELH"}, 255.0, 255.0, 0.0, 255.0, true, true, 1101, 1045, 1044},
    {"HighlightSelectionSoften", Kind::Float, {"SELS"}, 0.0, 0.0, 0.0, 3.0, true, false, 1102, 1017, 1016},
    // The Peak starts at 0, and Defaults sets 1.
    {"HighlightSelectionClimax", Kind::Float, {"SELC"}, 0.0, 1.0, -1.0, 1.0, true, true, 1103, 1047, 1046},
    {"ShowBasics", Kind::Page, {}, 1, 1, 0, 0, false, false, -1, 1105, -1},
    {"ShowAdvanced", Kind::Page, {}, 0, 0, 0, 0, false, false, -1, 1106, -1},
};

// A control's windows in the table's columns: the label, the main window (edit field, combo box,
// button, swatch or dial), the second (the slider, or the angle's degrees edit), and the angle's
// turns edit; -1 where the kind has none.
struct Windows {
  int label = -1, main = -1, second = -1, turns = -1;
};
Windows WindowsOf(const pfParameterUI* control) {
  Windows w;
  if (auto* c = dynamic_cast<const pfParameterUIWin32*>(control)) w.label = c->GetLabelID();
  if (auto* c = dynamic_cast<const pfParameterUINumberWin32*>(control)) {
    w.main = c->GetEditID();
    w.second = c->GetSliderID();
  } else if (auto* c = dynamic_cast<const pfParameterUIAngleWin32*>(control)) {
    w.main = c->GetDialID();
    w.second = c->GetDegreesEditID();
    w.turns = c->GetTurnsEditID();
  } else if (auto* c = dynamic_cast<const pfParameterUIListWin32*>(control)) {
    w.main = c->GetComboID();
  } else if (auto* c = dynamic_cast<const pfParameterUIBoolWin32*>(control)) {
    w.main = c->GetButtonID();
  } else if (auto* c = dynamic_cast<const pfParameterUIRGBWin32*>(control)) {
    w.main = c->GetSwatchID();
  }
  return w;
}

std::string KeyText(ps::Code key) { return {char(key >> 24), char(key >> 16), char(key >> 8), char(key)}; }

// The value of any kind as one number; the colour must have three equal components.
double ValueOf(pfParameter* parameter) {
  if (auto* p = dynamic_cast<pfParameterFloat*>(parameter)) return p->GetValue();
  if (auto* p = dynamic_cast<pfParameterInt*>(parameter)) return p->GetValue();
  if (auto* p = dynamic_cast<pfParameterList*>(parameter)) return p->GetValue();
  if (auto* p = dynamic_cast<pfParameterBool*>(parameter)) return p->GetValue() ? 1.0 : 0.0;
  double r = 0, g = 0, b = 0;
  dynamic_cast<pfParameterRGB&>(*parameter).GetValue(r, g, b);
  EXPECT_TRUE(r == g && g == b) << r << " " << g << " " << b;
  return r;
}

// A value of the parameter's kind that differs from its default and lies within its range.
void SetAwayFromDefault(pfParameter* parameter, const Expected& row) {
  switch (row.kind) {
    case Kind::Float:
      dynamic_cast<pfParameterFloat&>(*parameter).SetValue(row.min + 0.37 * (row.max - row.min));
      break;
    case Kind::Int:
      dynamic_cast<pfParameterInt&>(*parameter).SetValue(row.defaults + 2);
      break;
    case Kind::List:
      dynamic_cast<pfParameterList&>(*parameter).SetValue(row.defaults == 2 ? 3 : 2);
      break;
    case Kind::Bool:
    case Kind::Page:
      dynamic_cast<pfParameterBool&>(*parameter).SetValue(row.defaults == 0);
      break;
    case Kind::Colour:
      dynamic_cast<pfParameterRGB&>(*parameter).SetValue(0.25, 0.25, 0.25);
      break;
  }
}

std::unique_ptr<pfFilterDunoveil> MakePlugin() {
  return std::make_unique<pfFilterDunoveil>("Dunoveil", "Talvenmark", "Test");
}

}  // namespace

TEST(ParameterTable, TheConstructorBuildsTheTable) {
  const auto plugin = MakePlugin();
  pfParameters& parameters = plugin->GetParameters();
  ASSERT_EQ(parameters.Count(), 24);
  for (int i = 0; i < 24; ++i) {
    const Expected& row = kTable[i];
    pfParameter* parameter = parameters.Get(i);
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parameter->GetName(), row.name);
    EXPECT_DOUBLE_EQ(ValueOf(parameter), row.initial);

    std::vector<ps::Code> keys(parameter->GetScriptKeyCount());
    parameter->GetScriptKeys(keys.data());
    std::vector<std::string> keyTexts;
    for (ps::Code key : keys) keyTexts.push_back(KeyText(key));
    EXPECT_EQ(keyTexts, row.keys);

    const bool page = row.kind == Kind::Page;
    EXPECT_EQ(parameter->IsPersistent(), !page);
    EXPECT_EQ(parameter->IsUndoable(), !page);
    if (auto* p = dynamic_cast<pfParameterFloat*>(parameter)) {
      EXPECT_EQ(p->GetMin(), row.min);
      EXPECT_EQ(p->GetMax(), row.max);
      EXPECT_EQ(p->GetClampMin(), row.clampMin);
      EXPECT_EQ(p->GetClampMax(), row.clampMax);
    }
    if (auto* p = dynamic_cast<pfParameterInt*>(parameter)) {
      EXPECT_EQ(p->GetMin(), row.min);
      EXPECT_EQ(p->GetMax(), row.max);
      EXPECT_EQ(p->GetClampMin(), row.clampMin);
      EXPECT_EQ(p->GetClampMax(), row.clampMax);
    }

    const pfParameterUI* control = parameter->GetControl();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetParameter(), parameter);
    const Windows windows = WindowsOf(control);
    EXPECT_EQ(windows.label, row.label);
    EXPECT_EQ(windows.main, row.main);
    EXPECT_EQ(windows.second, row.second);
    EXPECT_EQ(windows.turns, -1);
  }
}

// Every parameter moved away from its default comes back to the value Defaults sets (the page
// switches stay where they were), and one undo step brings back every moved value.
TEST(ParameterTable, DefaultsSetsTheTablesValues) {
  const auto plugin = MakePlugin();
  pfParameters& parameters = plugin->GetParameters();
  UndoStack& undo = plugin->GetUndoStack();
  undo.StartRecording();
  // SelectionIs before Show, so that Show's value is one of the list SelectionIs leaves.
  for (int i = 0; i < 24; ++i) SetAwayFromDefault(parameters.Get(i), kTable[i]);
  std::vector<double> moved;
  for (int i = 0; i < 24; ++i) moved.push_back(ValueOf(parameters.Get(i)));

  plugin->ResetParameters(true);
  for (int i = 0; i < 24; ++i) {
    SCOPED_TRACE(kTable[i].name);
    if (kTable[i].kind == Kind::Page) {
      EXPECT_EQ(ValueOf(parameters.Get(i)), moved[i]);
    } else {
      EXPECT_DOUBLE_EQ(ValueOf(parameters.Get(i)), kTable[i].defaults);
    }
  }

  undo.NextGroup();
  ASSERT_TRUE(undo.Undo());
  for (int i = 0; i < 24; ++i) EXPECT_DOUBLE_EQ(ValueOf(parameters.Get(i)), moved[i]) << kTable[i].name;
  EXPECT_FALSE(undo.CanUndo()) << "the reset is one step";
}

// A render's inputs start where the parameters start, and the entry check clamps just beyond
// each number's ends as validation does.
TEST(ParameterTable, RenderInputsStartAndClampAsTheParameters) {
  const auto plugin = MakePlugin();
  auto record = std::make_unique<ps::FilterRecord>();
  std::memset(record.get(), 0, sizeof(ps::FilterRecord));
  record->imageSize = {40, 40};
  record->outRect = {0, 0, 40, 40};  // the whole image: scales 1
  std::int16_t result = 0;
  plugin->DispatchSelector(ps::kSelectorContinue, record.get(), &result);  // stores the record

  const RenderInputs defaults;
  EXPECT_EQ(plugin->MakeRenderInputs(), defaults);
  EXPECT_EQ(defaults.radius, kTable[0].initial);
  EXPECT_EQ(defaults.highlightPreservative, kTable[1].initial);
  EXPECT_EQ(defaults.highlightAdditive, kTable[2].initial);
  EXPECT_EQ(defaults.focalPoint, kTable[3].initial);
  EXPECT_EQ(defaults.depthInvert, kTable[4].initial != 0);
  EXPECT_EQ(defaults.selectionIs, kTable[5].initial);
  EXPECT_EQ(defaults.outside, kTable[6].initial);
  for (double component : defaults.colorOutside) EXPECT_EQ(component, kTable[7].initial);
  EXPECT_EQ(defaults.gammaCorrection, kTable[8].initial != 0);
  EXPECT_EQ(defaults.depthCurve, kTable[9].initial);
  EXPECT_EQ(defaults.irisFacets, kTable[10].initial);
  EXPECT_EQ(defaults.irisAngle, kTable[11].initial);
  EXPECT_EQ(defaults.irisRoundFacets, kTable[12].initial);
  EXPECT_EQ(defaults.irisBorder, kTable[13].initial);
  EXPECT_EQ(defaults.irisBorderBrightness, kTable[14].initial);
  EXPECT_EQ(defaults.irisAspect, kTable[15].initial);
  EXPECT_EQ(defaults.irisSoftness, kTable[16].initial);
  EXPECT_EQ(defaults.show, kTable[17].initial);
  EXPECT_EQ(defaults.highlightSelectionLow, kTable[18].initial);
  EXPECT_EQ(defaults.highlightSelectionHigh, kTable[19].initial);
  EXPECT_EQ(defaults.highlightSelectionSoften, kTable[20].initial);
  EXPECT_EQ(defaults.highlightSelectionClimax, kTable[21].initial);

  // Each float just beyond each end: what Validate stores is what the check lets through.
  double RenderInputs::*const fields[] = {&RenderInputs::radius,
                                          &RenderInputs::highlightPreservative,
                                          &RenderInputs::highlightAdditive,
                                          &RenderInputs::focalPoint,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          &RenderInputs::depthCurve,
                                          nullptr,
                                          &RenderInputs::irisAngle,
                                          &RenderInputs::irisRoundFacets,
                                          &RenderInputs::irisBorder,
                                          &RenderInputs::irisBorderBrightness,
                                          &RenderInputs::irisAspect,
                                          &RenderInputs::irisSoftness,
                                          nullptr,
                                          &RenderInputs::highlightSelectionLow,
                                          &RenderInputs::highlightSelectionHigh,
                                          &RenderInputs::highlightSelectionSoften,
                                          &RenderInputs::highlightSelectionClimax};
  for (int i = 0; i < 22; ++i) {
    if (fields[i] == nullptr) continue;
    auto& parameter = dynamic_cast<pfParameterFloat&>(*plugin->GetParameters().Get(i));
    // Beyond Radius's slider end lies its own cap of 1000; stay below it.
    for (double value : {kTable[i].min - 0.5, kTable[i].max + 0.5}) {
      SCOPED_TRACE(std::string(kTable[i].name) + " at " + std::to_string(value));
      parameter.SetValue(value);
      parameter.Validate();
      RenderInputs in;
      in.*fields[i] = value;
      ASSERT_EQ(check_render_inputs(in, 10, 10, 0, 0, false), 0);
      EXPECT_EQ(in.*fields[i], parameter.GetValue());
    }
  }
  for (int facets : {2, 40}) {
    plugin->IrisFacets.SetValue(facets);
    plugin->IrisFacets.Validate();
    RenderInputs in;
    in.irisFacets = facets;
    ASSERT_EQ(check_render_inputs(in, 10, 10, 0, 0, false), 0);
    EXPECT_EQ(in.irisFacets, plugin->IrisFacets.GetValue()) << facets;
  }
}
