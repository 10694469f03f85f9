// The depth-of-field filter as the host sees it: its 24 parameters with their controls, the order
// in which presets, last-used values and scripting record them, and the logic that ties them to
// each other and to the host's selection.
#pragma once

#include "params/parameter.h"
#include "render/render.h"
#include "shell/pf_filter.h"
#include "ui/parameter_controls.h"

class pfFilterDunoveil : public pfFilter {
 public:
  pfFilterDunoveil(std::string name, std::string maker, std::string description);
  ~pfFilterDunoveil() override = default;

  std::int16_t RenderImage(ps::FilterRecord* record) override;
  void PrepareInterface(ps::FilterRecord* record) override;
  void ResetParameters(bool pushUndo) override;
  const char* GetFilterName() override { return "Dunoveil"; }

  // The current parameter values as one render reads them, with the host adapter's scales.
  RenderInputs MakeRenderInputs() const;

  // Visibility of the two dialog pages and the enabled states that follow from the selection.
  void UpdateControlStates();

  static constexpr int kParameterCount = 24;

  // Member order: the order of construction and, reversed, of destruction. Names, keys, values,
  // ranges, control ids and the vector order come from the parameter table (VisitParameterTable).
  pfParameterList Show;
  pfParameterFloat Radius;
  pfParameterFloat HighlightPreservative;
  pfParameterFloat HighlightAdditive;
  pfParameterFloat FocalPoint;
  pfParameterBool DepthInvert;
  pfParameterBool GammaCorrection;
  pfParameterFloat DepthCurve;
  pfParameterList SelectionIs;
  pfParameterList Outside;
  pfParameterRGB ColorOutside;
  pfParameterInt IrisFacets;
  pfParameterFloat IrisAngle;
  pfParameterFloat IrisRoundFacets;
  pfParameterFloat IrisBorder;
  pfParameterFloat IrisBorderBrightness;
  pfParameterFloat IrisAspect;
  pfParameterFloat IrisSoftness;
  pfParameterFloat HighlightSelectionLow;
  pfParameterFloat HighlightSelectionHigh;
  pfParameterFloat HighlightSelectionSoften;
  pfParameterFloat HighlightSelectionClimax;
  pfParameterBool ShowBasics;
  pfParameterBool ShowAdvanced;

  pfParameterUIListWin32 uiShow;
  pfParameterUIFloatWin32 uiRadius;
  pfParameterUIFloatWin32 uiHighlightPreservative;
  pfParameterUIFloatWin32 uiHighlightAdditive;
  pfParameterUIFloatWin32 uiFocalPoint;
  pfParameterUIBoolWin32 uiDepthInvert;
  pfParameterUIBoolWin32 uiGammaCorrection;
  pfParameterUIFloatWin32 uiDepthCurve;
  pfParameterUIListWin32 uiSelectionIs;
  pfParameterUIListWin32 uiOutside;
  pfParameterUIRGBWin32 uiColorOutside;
  pfParameterUIIntWin32 uiIrisFacets;
  pfParameterUIAngleWin32 uiIrisAngle;
  pfParameterUIFloatWin32 uiIrisRoundFacets;
  pfParameterUIFloatWin32 uiIrisBorder;
  pfParameterUIFloatWin32 uiIrisBorderBrightness;
  pfParameterUIFloatWin32 uiIrisAspect;
  pfParameterUIFloatWin32 uiIrisSoftness;
  pfParameterUIFloatWin32 uiHighlightSelectionLow;
  pfParameterUIFloatWin32 uiHighlightSelectionHigh;
  pfParameterUIFloatWin32 uiHighlightSelectionSoften;
  pfParameterUIFloatWin32 uiHighlightSelectionClimax;
  pfParameterUIBoolWin32 uiShowBasics;
  pfParameterUIBoolWin32 uiShowAdvanced;

 private:
  // Calls row(parameter, control, its row of the table) for each of the 24 parameters, in the
  // order in which Defaults sets them.
  template <class Visit>
  void VisitParameterTable(Visit&& row);
  void SetShowEntries(bool depthMapList);
  bool MaskPresent() const;

  static void OnRadiusChanged(pfParameter* parameter, void* plugin);
  static void OnSelectionIsChanged(pfParameter* parameter, void* plugin);
  // The enable rules of the depth-map controls, with a depth map (`depth`) or without.
  void EnableDepthControls(bool depth);
  void OnPageSwitched(pfParameterBool& changed, pfParameterBool& other);
  static void OnShowBasicsChanged(pfParameter* parameter, void* plugin);
  static void OnShowAdvancedChanged(pfParameter* parameter, void* plugin);
};
