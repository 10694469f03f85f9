#include "shell/filter_dunoveil.h"

#include <sstream>

#include "shell/debug_log.h"
#include "shell/render_select.h"

namespace {

const char* const kDepthMapShowList[] = {
    "Blur", "Iris", "Depth Buffer", "Highlight Selection", "Highlights Only", "Info", "Sharpness"};
const char* const kIrisShowList[] = {"Blur", "Iris", "Highlight Selection", "Highlights Only"};

constexpr double kRadiusLimit = 1000.0;

void SetFloat(pfParameterFloat& p, const char* name, double value, double min, bool clampMin, double max,
              bool clampMax, const char (&key)[5]) {
  p.SetName(name);
  p.SetValue(value);
  p.SetMin(min, clampMin);
  p.SetMax(max, clampMax);
  p.SetScriptKey(ps::MakeCode(key));
}

void SetList(pfParameterList& p, const char* name, std::initializer_list<const char*> entries, int value,
             const char (&key)[5]) {
  p.SetName(name);
  for (const char* entry : entries) p.AddItem(entry);
  p.SetValue(value);
  p.SetScriptKey(ps::MakeCode(key));
}

void SetBool(pfParameterBool& p, const char* name, bool value, ps::Code key) {
  p.SetName(name);
  p.SetValue(value);
  p.SetScriptKey(key);
}

}  // namespace

pfFilterDunoveil::pfFilterDunoveil(std::string name, std::string maker, std::string description)
    : pfFilter(std::move(name), std::move(maker), 1, 4, 3, std::move(description)),
      uiShow(-1, 1009),
      uiRadius(-1, 1013, 1011),
      uiHighlightPreservative(1099, 1049, 1048),
      uiHighlightAdditive(1086, 1053, 1052),
      uiFocalPoint(1087, 1031, 1028),
      uiDepthInvert(1079),
      uiGammaCorrection(1080),
      uiDepthCurve(1088, 1032, 1029),
      uiSelectionIs(1083, 1019),
      uiOutside(-1, 1018),
      uiColorOutside(1082),
      uiIrisFacets(1094, 1036, 1035),
      uiIrisAngle(1104, 1081, 1037),
      uiIrisRoundFacets(1095, 1039, 1038),
      uiIrisBorder(1098, 1043, 1042),
      uiIrisBorderBrightness(1097, 1041, 1040),
      uiIrisAspect(1096, 1030, 1027),
      uiIrisSoftness(1089, 1051, 1050),
      uiHighlightSelectionLow(1100, 1014, 1012),
      uiHighlightSelectionHigh(1101, 1045, 1044),
      uiHighlightSelectionSoften(1102, 1017, 1016),
      uiHighlightSelectionClimax(1103, 1047, 1046),
      uiShowBasics(1105),
      uiShowAdvanced(1106) {
  std::ostringstream entry;
  entry << "pfFilterDunoveil::pfFilterDunoveil()\n";
  LogScope scope(entry);

  // Defaults, ranges and keys, in member order; a list receives its entries before its value.
  Show.SetName("Show");
  SetShowEntries(true);
  Show.SetValue(1);
  Show.SetScriptKey(ps::MakeCode("SHOW"));
  SetFloat(Radius, "Radius", 5.0, 0.0, true, 50.0, false, "RADI");
  SetFloat(HighlightPreservative, "HighlightPreservative", 5.0, 0.0, true, 20.0, false, "HIPR");
  SetFloat(HighlightAdditive, "HighlightAdditive", 0.0, 0.0, true, 20.0, false, "HIAD");
  SetFloat(FocalPoint, "FocalPoint", 255.0, 0.0, false, 255.0, false, "FOPO");
  SetBool(DepthInvert, "DepthInvert", false, ps::MakeCode("DEIN"));
  SetBool(GammaCorrection, "GammaCorrection", true, ps::MakeCode("GACO"));
  SetFloat(DepthCurve, "DepthCurve", 1.0, 0.0, true, 3.0, false, "DECU");
  SetList(SelectionIs, "SelectionIs", {"Depth Map", "Iris"}, 1, "SEIS");
  SetList(Outside, "Outside", {"Border Color", "Mirror", "Repeat", "Color"}, 2, "OUIM");
  ColorOutside.SetName("ColorOutside");
  ColorOutside.SetValue(1.0, 1.0, 1.0);
  ColorOutside.SetScriptKeys(ps::MakeCode("OUCR"), ps::MakeCode("OUCG"), ps::MakeCode("OUCB"));
  IrisFacets.SetName("IrisFacets");
  IrisFacets.SetValue(5);
  IrisFacets.SetMin(3, true);
  IrisFacets.SetMax(15, false);
  IrisFacets.SetScriptKey(ps::MakeCode("IRFA"));
  IrisAngle.SetName("IrisAngle");  // degrees; the dial uses neither bound
  IrisAngle.SetValue(0.0);
  IrisAngle.SetScriptKey(ps::MakeCode("IFAN"));
  SetFloat(IrisRoundFacets, "IrisRoundFacets", 1.0, 0.0, true, 1.0, true, "IRRF");
  SetFloat(IrisBorder, "IrisBorder", 0.2, 0.0, true, 1.0, true, "IRBO");
  SetFloat(IrisBorderBrightness, "IrisBorderBrightness", 0.0, -1.0, true, 1.0, true, "IRBB");
  SetFloat(IrisAspect, "IrisAspect", 0.0, -0.75, true, 0.75, true, "IRAS");
  SetFloat(IrisSoftness, "IrisSoftness", 0.0, 0.0, true, 200.0, false, "IRSO");
  SetFloat(HighlightSelectionLow, "HighlightSelectionLow", 200.0, 0.0, true, 255.0, true, "SELL");
  SetFloat(HighlightSelectionHigh, "HighlightSelectionHigh", 255.0, 0.0, true, 255.0, true, "SELH");
  SetFloat(HighlightSelectionSoften, "HighlightSelectionSoften", 0.0, 0.0, true, 3.0, false, "SELS");
  SetFloat(HighlightSelectionClimax, "HighlightSelectionClimax", 0.0, -1.0, true, 1.0, true, "SELC");
  SetBool(ShowBasics, "ShowBasics", true, 0);
  SetBool(ShowAdvanced, "ShowAdvanced", false, 0);
  for (pfParameter* pageSwitch :
       {static_cast<pfParameter*>(&ShowBasics), static_cast<pfParameter*>(&ShowAdvanced)}) {
    pageSwitch->SetPersistent(false);
    pageSwitch->SetUndoable(false);
  }
  Radius.SetChangeCallback(&OnRadiusChanged, this);
  SelectionIs.SetChangeCallback(&OnSelectionIsChanged, this);
  ShowBasics.SetChangeCallback(&OnShowBasicsChanged, this);
  ShowAdvanced.SetChangeCallback(&OnShowAdvancedChanged, this);

  // Vector order: the order of validation, scripting, presets and last-used values.
  const std::pair<pfParameter*, pfParameterUI*> vector[] = {
      {&Radius, &uiRadius},
      {&HighlightPreservative, &uiHighlightPreservative},
      {&HighlightAdditive, &uiHighlightAdditive},
      {&FocalPoint, &uiFocalPoint},
      {&DepthInvert, &uiDepthInvert},
      {&SelectionIs, &uiSelectionIs},
      {&Outside, &uiOutside},
      {&ColorOutside, &uiColorOutside},
      {&GammaCorrection, &uiGammaCorrection},
      {&DepthCurve, &uiDepthCurve},
      {&IrisFacets, &uiIrisFacets},
      {&IrisAngle, &uiIrisAngle},
      {&IrisRoundFacets, &uiIrisRoundFacets},
      {&IrisBorder, &uiIrisBorder},
      {&IrisBorderBrightness, &uiIrisBorderBrightness},
      {&IrisAspect, &uiIrisAspect},
      {&IrisSoftness, &uiIrisSoftness},
      {&Show, &uiShow},
      {&HighlightSelectionLow, &uiHighlightSelectionLow},
      {&HighlightSelectionHigh, &uiHighlightSelectionHigh},
      {&HighlightSelectionSoften, &uiHighlightSelectionSoften},
      {&HighlightSelectionClimax, &uiHighlightSelectionClimax},
      {&ShowBasics, &uiShowBasics},
      {&ShowAdvanced, &uiShowAdvanced},
  };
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

  const bool depthMapSelection = SelectionIs.GetValue() == 1;
  const bool depth = depthMapSelection && MaskPresent();
  uiHighlightAdditive.SetEnabled(!depth);
  uiFocalPoint.SetEnabled(depth);
  uiDepthInvert.SetEnabled(depth);
  uiDepthCurve.SetEnabled(depth);
  for (pfParameterUI* control : irisShape) control->SetEnabled(depthMapSelection);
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
  const bool depthMap = self->SelectionIs.GetValue() == 1;
  self->SetShowEntries(depthMap);
  self->Show.SetValue(1);
  // The views both lists share keep their place; the others fall back to the blur.
  if (depthMap ? (previous == 1 || previous == 2) : (previous >= 1 && previous <= 4))
    self->Show.SetValue(previous);
  self->Show.UpdateUI();
  self->UpdateControlStates();
}

void pfFilterDunoveil::OnShowBasicsChanged(pfParameter*, void* data) {
  auto* self = static_cast<pfFilterDunoveil*>(data);
  if (self->ShowAdvanced.GetValue() == !self->ShowBasics.GetValue()) {
    self->UpdateControlStates();
    return;
  }
  self->ShowAdvanced.SetValue(!self->ShowBasics.GetValue());
}

void pfFilterDunoveil::OnShowAdvancedChanged(pfParameter*, void* data) {
  auto* self = static_cast<pfFilterDunoveil*>(data);
  if (self->ShowBasics.GetValue() == !self->ShowAdvanced.GetValue()) {
    self->UpdateControlStates();
    return;
  }
  self->ShowBasics.SetValue(!self->ShowAdvanced.GetValue());
}

void pfFilterDunoveil::OnRadiusChanged(pfParameter*, void* data) {
  auto* self = static_cast<pfFilterDunoveil*>(data);
  if (self->Radius.GetValue() > kRadiusLimit) self->Radius.SetValue(kRadiusLimit);
}

void pfFilterDunoveil::PrepareInterface(ps::FilterRecord* record) {
  bool depth = false;
  if (record->maskData == nullptr) {
    SelectionIs.SetValue(1);
    uiSelectionIs.SetEnabled(false);
    SetShowEntries(false);
  } else {
    depth = SelectionIs.GetValue() == 1;
    uiSelectionIs.SetEnabled(true);
    SetShowEntries(depth);
  }
  Show.SetValue(1);
  Show.UpdateUI();
  uiHighlightAdditive.SetEnabled(!depth);
  uiFocalPoint.SetEnabled(depth);
  uiDepthInvert.SetEnabled(depth);
  uiDepthCurve.SetEnabled(depth);
  uiIrisSoftness.SetEnabled(!depth);
}

void pfFilterDunoveil::ResetParameters(bool pushUndo) {
  pfParameter* const reset[] = {&Show,
                                &Radius,
                                &HighlightPreservative,
                                &HighlightAdditive,
                                &FocalPoint,
                                &DepthCurve,
                                &DepthInvert,
                                &GammaCorrection,
                                &SelectionIs,
                                &Outside,
                                &ColorOutside,
                                &IrisFacets,
                                &IrisAngle,
                                &IrisRoundFacets,
                                &IrisBorder,
                                &IrisBorderBrightness,
                                &IrisAspect,
                                &IrisSoftness,
                                &HighlightSelectionLow,
                                &HighlightSelectionHigh,
                                &HighlightSelectionSoften,
                                &HighlightSelectionClimax};
  if (pushUndo) {
    for (pfParameter* parameter : reset) undoStack.Push(parameter->CreateUndo());
  }
  Show.SetValue(1);
  Radius.SetValue(5.0);
  HighlightPreservative.SetValue(5.0);
  HighlightAdditive.SetValue(0.0);
  FocalPoint.SetValue(255.0);
  DepthCurve.SetValue(1.0);
  DepthInvert.SetValue(false);
  GammaCorrection.SetValue(true);
  SelectionIs.SetValue(1);
  Outside.SetValue(2);
  ColorOutside.SetValue(1.0, 1.0, 1.0);
  IrisFacets.SetValue(5);
  IrisAngle.SetValue(0.0);
  IrisRoundFacets.SetValue(1.0);
  IrisBorder.SetValue(0.2);
  IrisBorderBrightness.SetValue(0.0);
  IrisAspect.SetValue(0.0);
  IrisSoftness.SetValue(0.0);
  HighlightSelectionLow.SetValue(200.0);
  HighlightSelectionHigh.SetValue(255.0);
  HighlightSelectionSoften.SetValue(0.0);
  HighlightSelectionClimax.SetValue(1.0);
  UpdateControlStates();
}
