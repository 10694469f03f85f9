#include "shell/filter_dunoveil.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "hostsvc/debug_log.h"
#include "shell/render_select.h"
#include "ui/interface_ids.h"

namespace {

namespace pv = parameter_values;

const char* const kDepthMapShowList[] = {
    "Blur", "Iris", "Depth Buffer", "Highlight Selection", "Highlights Only", "Info", "Sharpness"};
const char* const kIrisShowList[] = {"Blur", "Iris", "Highlight Selection", "Highlights Only"};
const char* const kSelectionIsList[] = {"Depth Map", "Iris"};
const char* const kOutsideList[] = {"Border Color", "Mirror", "Repeat", "Color"};

// A control's dialog ids (ui/interface_ids.h), -1 for none: the label, the main window (edit
// field, combo box, check box or button, swatch, dial) and the second (the slider, or the angle's
// edit field).
struct ControlIds {
  int label = -1;
  int main = -1;
  int second = -1;
};

// A switch that pages the dialog: no key, no place in presets, last-used values or undo, and
// Defaults leaves it alone.
struct PageSwitch {
  bool initial;
};

// One row of the parameter table: the parameter's name (its key in preset files and the last-used
// values), its scripting keys (four characters each, three for the colour, none for a page
// switch), its values (parameter_values.h: the initial value, the one Defaults sets, the range and
// its clamped ends), its control's ids, its place in the parameter vector (from 1), its change
// callback and, for a list, the entries it is built with.
template <class Values>
struct Row {
  const char* name;
  std::string_view keys;
  Values values;
  ControlIds ids;
  int vector;
  ChangeCallback callback = nullptr;
  std::span<const char* const> entries = {};
};
using FloatRow = Row<NumberValues<double>>;
using IntRow = Row<NumberValues<std::int32_t>>;
using ListRow = Row<ListValues>;
using BoolRow = Row<BoolValues>;
using ColourRow = Row<ColourValues>;
using PageRow = Row<PageSwitch>;

// Key `index` of a row's keys, 0 when the row has none there.
ps::Code ScriptKey(std::string_view keys, std::size_t index) {
  if (keys.size() < 4 * (index + 1)) return 0;
  const std::string_view key = keys.substr(4 * index, 4);
  const char text[5] = {key[0], key[1], key[2], key[3], '\0'};
  return ps::MakeCode(text);
}

// A row's main and second window are the ids of its control's kind.
void SetWindows(pfParameterUINumberWin32& control, const ControlIds& ids) {
  control.SetEditID(ids.main);
  control.SetSliderID(ids.second);
}
void SetWindows(pfParameterUIAngleWin32& control, const ControlIds& ids) {
  control.SetDialID(ids.main);
  control.SetDegreesEditID(ids.second);
}
void SetWindows(pfParameterUIListWin32& control, const ControlIds& ids) { control.SetComboID(ids.main); }
void SetWindows(pfParameterUIBoolWin32& control, const ControlIds& ids) { control.SetButtonID(ids.main); }
void SetWindows(pfParameterUIRGBWin32& control, const ControlIds& ids) { control.SetSwatchID(ids.main); }

template <class Control, class Values>
void BuildCommon(pfParameter& parameter, Control& control, const Row<Values>& row) {
  parameter.SetName(row.name);
  control.SetLabelID(row.ids.label);
  SetWindows(control, row.ids);
}

// Construction of one parameter: a list receives its entries before its value (it takes only a
// value within its entries), the bounds and the key follow the value, and the callback comes last
// (set by the caller), so that none runs while the parameters are built.
template <class Number, class Control>
void Build(pfParameterNumber<Number>& p, Control& control, const Row<NumberValues<Number>>& row) {
  BuildCommon(p, control, row);
  p.SetValue(row.values.initial);
  p.SetMin(row.values.min, row.values.clampMin);
  p.SetMax(row.values.max, row.values.clampMax);
  p.SetScriptKey(ScriptKey(row.keys, 0));
}

template <class Control>
void Build(pfParameterList& p, Control& control, const ListRow& row) {
  BuildCommon(p, control, row);
  for (const char* entry : row.entries) p.AddItem(entry);
  p.SetValue(row.values.initial);
  p.SetScriptKey(ScriptKey(row.keys, 0));
}

template <class Control>
void Build(pfParameterBool& p, Control& control, const BoolRow& row) {
  BuildCommon(p, control, row);
  p.SetValue(row.values.initial);
  p.SetScriptKey(ScriptKey(row.keys, 0));
}

template <class Control>
void Build(pfParameterRGB& p, Control& control, const ColourRow& row) {
  BuildCommon(p, control, row);
  const double* rgb = row.values.initial;
  p.SetValue(rgb[0], rgb[1], rgb[2]);
  p.SetScriptKeys(ScriptKey(row.keys, 0), ScriptKey(row.keys, 1), ScriptKey(row.keys, 2));
}

template <class Control>
void Build(pfParameterBool& p, Control& control, const PageRow& row) {
  BuildCommon(p, control, row);
  p.SetValue(row.values.initial);
  p.SetScriptKey(ScriptKey(row.keys, 0));
  p.SetPersistent(false);
  p.SetUndoable(false);
}

// What Defaults sets; the page switches keep their value.
template <class Number>
void SetDefault(pfParameterNumber<Number>& p, const Row<NumberValues<Number>>& row) {
  p.SetValue(row.values.defaults);
}
void SetDefault(pfParameterList& p, const ListRow& row) { p.SetValue(row.values.defaults); }
void SetDefault(pfParameterBool& p, const BoolRow& row) { p.SetValue(row.values.defaults); }
void SetDefault(pfParameterRGB& p, const ColourRow& row) {
  const double* rgb = row.values.defaults;
  p.SetValue(rgb[0], rgb[1], rgb[2]);
}
void SetDefault(pfParameterBool&, const PageRow&) {}

template <class Values>
constexpr bool DefaultsSets(const Row<Values>&) {
  return !std::is_same_v<Values, PageSwitch>;
}

}  // namespace

// The parameter table. Rows run in the order in which Defaults records and sets the parameters,
// which is the member order but for DepthCurve (a member after GammaCorrection); the Vector
// column gives the order of validation, scripting, presets and the last-used values.
template <class Visit>
void pfFilterDunoveil::VisitParameterTable(Visit&& row) {
  //  parameter, control, {name, keys, values, {label, main, second} ids, vector, callback, entries}
  row(Show, uiShow, ListRow{"Show", "SHOW", pv::kShow, {-1, IDC_SHOW_LIST}, 18, nullptr, kDepthMapShowList});
  row(Radius, uiRadius,
      FloatRow{"Radius", "RADI", pv::kRadius, {-1, IDC_RADIUS_EDIT, IDC_RADIUS_SLIDER}, 1, &OnRadiusChanged});
  row(HighlightPreservative, uiHighlightPreservative,
      FloatRow{"HighlightPreservative",
               "HIPR",
               pv::kHighlightPreservative,
               {IDC_HIGHLIGHT_PRESERVATIVE_LABEL, IDC_HIGHLIGHT_PRESERVATIVE_EDIT,
                IDC_HIGHLIGHT_PRESERVATIVE_SLIDER},
               2});
  row(HighlightAdditive, uiHighlightAdditive,
      FloatRow{"HighlightAdditive",
               "HIAD",
               pv::kHighlightAdditive,
               {IDC_HIGHLIGHT_ADDITIVE_LABEL, IDC_HIGHLIGHT_ADDITIVE_EDIT, IDC_HIGHLIGHT_ADDITIVE_SLIDER},
               3});
  row(FocalPoint, uiFocalPoint,
      FloatRow{"FocalPoint",
               "FOPO",
               pv::kFocalPoint,
               {IDC_FOCAL_POINT_LABEL, IDC_FOCAL_POINT_EDIT, IDC_FOCAL_POINT_SLIDER},
               4});
  row(DepthCurve, uiDepthCurve,
      FloatRow{"DepthCurve",
               "DECU",
               pv::kDepthCurve,
               {IDC_DEPTH_CURVE_LABEL, IDC_DEPTH_CURVE_EDIT, IDC_DEPTH_CURVE_SLIDER},
               10});
  row(DepthInvert, uiDepthInvert,
      BoolRow{"DepthInvert", "DEIN", pv::kDepthInvert, {-1, IDC_DEPTH_INVERT_CHECK}, 5});
  row(GammaCorrection, uiGammaCorrection,
      BoolRow{"GammaCorrection", "GACO", pv::kGammaCorrection, {-1, IDC_GAMMA_CORRECTION_CHECK}, 9});
  row(SelectionIs, uiSelectionIs,
      ListRow{"SelectionIs",
              "SEIS",
              pv::kSelectionIs,
              {IDC_SELECTION_IS_LABEL, IDC_SELECTION_IS_LIST},
              6,
              &OnSelectionIsChanged,
              kSelectionIsList});
  row(Outside, uiOutside,
      ListRow{"Outside", "OUIM", pv::kOutside, {-1, IDC_OUTSIDE_LIST}, 7, nullptr, kOutsideList});
  row(ColorOutside, uiColorOutside,
      ColourRow{"ColorOutside", "OUCROUCGOUCB", pv::kColorOutside, {-1, IDC_COLOR_OUTSIDE_SWATCH}, 8});
  row(IrisFacets, uiIrisFacets,
      IntRow{"IrisFacets",
             "IRFA",
             pv::kIrisFacets,
             {IDC_IRIS_FACETS_LABEL, IDC_IRIS_FACETS_EDIT, IDC_IRIS_FACETS_SLIDER},
             11});
  row(IrisAngle, uiIrisAngle,
      FloatRow{"IrisAngle",
               "IFAN",
               pv::kIrisAngle,
               {IDC_IRIS_ANGLE_LABEL, IDC_IRIS_ANGLE_DIAL, IDC_IRIS_ANGLE_EDIT},
               12});
  row(IrisRoundFacets, uiIrisRoundFacets,
      FloatRow{"IrisRoundFacets",
               "IRRF",
               pv::kIrisRoundFacets,
               {IDC_IRIS_ROUND_FACETS_LABEL, IDC_IRIS_ROUND_FACETS_EDIT, IDC_IRIS_ROUND_FACETS_SLIDER},
               13});
  row(IrisBorder, uiIrisBorder,
      FloatRow{"IrisBorder",
               "IRBO",
               pv::kIrisBorder,
               {IDC_IRIS_BORDER_LABEL, IDC_IRIS_BORDER_EDIT, IDC_IRIS_BORDER_SLIDER},
               14});
  row(IrisBorderBrightness, uiIrisBorderBrightness,
      FloatRow{"IrisBorderBrightness",
               "IRBB",
               pv::kIrisBorderBrightness,
               {IDC_IRIS_BORDER_BRIGHTNESS_LABEL, IDC_IRIS_BORDER_BRIGHTNESS_EDIT,
                IDC_IRIS_BORDER_BRIGHTNESS_SLIDER},
               15});
  row(IrisAspect, uiIrisAspect,
      FloatRow{"IrisAspect",
               "IRAS",
               pv::kIrisAspect,
               {IDC_IRIS_ASPECT_LABEL, IDC_IRIS_ASPECT_EDIT, IDC_IRIS_ASPECT_SLIDER},
               16});
  row(IrisSoftness, uiIrisSoftness,
      FloatRow{"IrisSoftness",
               "IRSO",
               pv::kIrisSoftness,
               {IDC_IRIS_SOFTNESS_LABEL, IDC_IRIS_SOFTNESS_EDIT, IDC_IRIS_SOFTNESS_SLIDER},
               17});
  row(HighlightSelectionLow, uiHighlightSelectionLow,
      FloatRow{"HighlightSelectionLow",
               "SELL",
               pv::kHighlightSelectionLow,
               {IDC_HIGHLIGHT_SELECTION_LOW_LABEL, IDC_HIGHLIGHT_SELECTION_LOW_EDIT,
                IDC_HIGHLIGHT_SELECTION_LOW_SLIDER},
               19});
  row(HighlightSelectionHigh, uiHighlightSelectionHigh,
      FloatRow{"HighlightSelectionHigh",
               "SELH",
               pv::kHighlightSelectionHigh,
               {IDC_HIGHLIGHT_SELECTION_HIGH_LABEL, IDC_HIGHLIGHT_SELECTION_HIGH_EDIT,
                IDC_HIGHLIGHT_SELECTION_HIGH_SLIDER},
               20});
  row(HighlightSelectionSoften, uiHighlightSelectionSoften,
      FloatRow{"HighlightSelectionSoften",
               "SELS",
               pv::kHighlightSelectionSoften,
               {IDC_HIGHLIGHT_SELECTION_SOFTEN_LABEL, IDC_HIGHLIGHT_SELECTION_SOFTEN_EDIT,
                IDC_HIGHLIGHT_SELECTION_SOFTEN_SLIDER},
               21});
  // The Peak: initial 0, Defaults 1 (parameter_values.h).
  row(HighlightSelectionClimax, uiHighlightSelectionClimax,
      FloatRow{"HighlightSelectionClimax",
               "SELC",
               pv::kHighlightSelectionClimax,
               {IDC_HIGHLIGHT_SELECTION_CLIMAX_LABEL, IDC_HIGHLIGHT_SELECTION_CLIMAX_EDIT,
                IDC_HIGHLIGHT_SELECTION_CLIMAX_SLIDER},
               22});
  row(ShowBasics, uiShowBasics,
      PageRow{"ShowBasics",
              "",
              {pv::kShowBasicsInitial},
              {-1, IDC_SHOW_BASICS_BUTTON},
              23,
              &OnShowBasicsChanged});
  row(ShowAdvanced, uiShowAdvanced,
      PageRow{"ShowAdvanced",
              "",
              {pv::kShowAdvancedInitial},
              {-1, IDC_SHOW_ADVANCED_BUTTON},
              24,
              &OnShowAdvancedChanged});
}

pfFilterDunoveil::pfFilterDunoveil(std::string name, std::string maker, std::string description)
    : pfFilter(std::move(name), std::move(maker), 1, 4, 3, std::move(description)) {
  LogScope scope("pfFilterDunoveil::pfFilterDunoveil()\n");

  std::pair<pfParameter*, pfParameterUI*> vector[kParameterCount] = {};
  VisitParameterTable([&](auto& parameter, auto& control, const auto& row) {
    Build(parameter, control, row);
    if (row.callback != nullptr) parameter.SetChangeCallback(row.callback, this);
    vector[row.vector - 1] = {&parameter, &control};
  });

  // In vector order: the links both ways, the control list, the parameter vector.
  for (const auto& [parameter, control] : vector) control->SetParameter(parameter);
  for (const auto& [parameter, control] : vector) controls.push_back(control);
  for (const auto& [parameter, control] : vector) parameters.Add(parameter);

  parameters.ValidateAll();
  UpdateControlStates();
}

RenderInputs pfFilterDunoveil::MakeRenderInputs() const {
  RenderInputs in;
  in.selectionIs = SelectionIs.GetValue();
  in.show = Show.GetValue();
  in.radius = Radius.GetValue();
  in.gammaCorrection = GammaCorrection.GetValue();
  in.irisFacets = IrisFacets.GetValue();
  in.irisAngle = IrisAngle.GetValue();
  in.irisRoundFacets = IrisRoundFacets.GetValue();
  in.irisBorder = IrisBorder.GetValue();
  in.irisBorderBrightness = IrisBorderBrightness.GetValue();
  in.irisAspect = IrisAspect.GetValue();
  in.irisSoftness = IrisSoftness.GetValue();
  in.depthInvert = DepthInvert.GetValue();
  in.depthCurve = DepthCurve.GetValue();
  in.focalPoint = FocalPoint.GetValue();
  in.highlightPreservative = HighlightPreservative.GetValue();
  in.highlightAdditive = HighlightAdditive.GetValue();
  in.highlightSelectionLow = HighlightSelectionLow.GetValue();
  in.highlightSelectionHigh = HighlightSelectionHigh.GetValue();
  in.highlightSelectionSoften = HighlightSelectionSoften.GetValue();
  in.highlightSelectionClimax = HighlightSelectionClimax.GetValue();
  in.outside = Outside.GetValue();
  ColorOutside.GetValue(in.colorOutside[0], in.colorOutside[1], in.colorOutside[2]);
  in.scaleX = GetScaleX();
  in.scaleY = GetScaleY();
  in.previewLevel = GetPreviewLevel();
  return in;
}

std::int16_t pfFilterDunoveil::RenderImage(ps::FilterRecord* record) {
  return SelectRenderTemplate(this, MakeRenderInputs(), record);
}

bool pfFilterDunoveil::MaskPresent() const {
  return GetFilterRecord() != nullptr && GetFilterRecord()->maskData != nullptr;
}

void pfFilterDunoveil::UpdateControlStates() {
  pfParameterUI* const irisShape[] = {
      &uiIrisFacets, &uiIrisAngle, &uiIrisRoundFacets, &uiIrisBorder, &uiIrisBorderBrightness, &uiIrisAspect};
  pfParameterUI* const highlightPage[] = {&uiHighlightSelectionLow,    &uiHighlightSelectionHigh,
                                          &uiHighlightSelectionSoften, &uiHighlightSelectionClimax,
                                          &uiHighlightPreservative,    &uiHighlightAdditive};
  // The iris page is the six shape controls and the softness.
  const bool basics = ShowBasics.GetValue();
  for (pfParameterUI* control : irisShape) control->SetVisible(basics);
  uiIrisSoftness.SetVisible(basics);
  for (pfParameterUI* control : highlightPage) control->SetVisible(!basics);

  const bool depthMapSelection = SelectionIs.GetValue() == pv::kSelectionIsDepthMap;
  EnableDepthControls(depthMapSelection && MaskPresent());
  for (pfParameterUI* control : irisShape) control->SetEnabled(depthMapSelection);
}

void pfFilterDunoveil::EnableDepthControls(bool depth) {
  uiHighlightAdditive.SetEnabled(!depth);
  uiFocalPoint.SetEnabled(depth);
  uiDepthInvert.SetEnabled(depth);
  uiDepthCurve.SetEnabled(depth);
  uiIrisSoftness.SetEnabled(!depth);
}

void pfFilterDunoveil::SetShowEntries(bool depthMapList) {
  Show.ClearItems();
  if (depthMapList) {
    for (const char* entry : kDepthMapShowList) Show.AddItem(entry);
  } else {
    for (const char* entry : kIrisShowList) Show.AddItem(entry);
  }
}

void pfFilterDunoveil::OnSelectionIsChanged(pfParameter*, void* data) {
  auto* self = static_cast<pfFilterDunoveil*>(data);
  const int previous = self->Show.GetValue();
  const bool depthMap = self->SelectionIs.GetValue() == pv::kSelectionIsDepthMap;
  self->SetShowEntries(depthMap);
  self->Show.SetValue(depth_view::kBlur);
  // The views both lists share keep their place (the blur and the iris, with the same numbers);
  // the others fall back to the blur.
  if (depthMap ? (previous == depth_view::kBlur || previous == depth_view::kIris)
               : (previous >= uniform_view::kBlur && previous <= uniform_view::kHighlightWeight))
    self->Show.SetValue(previous);
  self->Show.UpdateUI();
  self->UpdateControlStates();
}

// The two page switches are each other's opposite: a change of one sets the other, whose own
// callback then finds the pair consistent and shows the page.
void pfFilterDunoveil::OnPageSwitched(pfParameterBool& changed, pfParameterBool& other) {
  if (other.GetValue() == !changed.GetValue()) {
    UpdateControlStates();
    return;
  }
  other.SetValue(!changed.GetValue());
}

void pfFilterDunoveil::OnShowBasicsChanged(pfParameter*, void* data) {
  auto* self = static_cast<pfFilterDunoveil*>(data);
  self->OnPageSwitched(self->ShowBasics, self->ShowAdvanced);
}

void pfFilterDunoveil::OnShowAdvancedChanged(pfParameter*, void* data) {
  auto* self = static_cast<pfFilterDunoveil*>(data);
  self->OnPageSwitched(self->ShowAdvanced, self->ShowBasics);
}

void pfFilterDunoveil::OnRadiusChanged(pfParameter*, void* data) {
  auto* self = static_cast<pfFilterDunoveil*>(data);
  if (self->Radius.GetValue() > pv::kRadiusLimit) self->Radius.SetValue(pv::kRadiusLimit);
}

void pfFilterDunoveil::PrepareInterface(ps::FilterRecord* record) {
  bool depth = false;
  if (record->maskData == nullptr) {
    SelectionIs.SetValue(pv::kSelectionIsDepthMap);
    uiSelectionIs.SetEnabled(false);
    SetShowEntries(false);
  } else {
    depth = SelectionIs.GetValue() == pv::kSelectionIsDepthMap;
    uiSelectionIs.SetEnabled(true);
    SetShowEntries(depth);
  }
  Show.SetValue(depth_view::kBlur);
  Show.UpdateUI();
  EnableDepthControls(depth);
}

void pfFilterDunoveil::ResetParameters(bool pushUndo) {
  // The undo records go into the current group, all before the first value changes.
  if (pushUndo) {
    VisitParameterTable([&](pfParameter& parameter, pfParameterUI&, const auto& row) {
      if (DefaultsSets(row)) undoStack.Push(parameter.CreateUndo());
    });
  }
  VisitParameterTable([](auto& parameter, pfParameterUI&, const auto& row) { SetDefault(parameter, row); });
  UpdateControlStates();
}
