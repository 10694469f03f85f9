// Test fixtures of the parameter model: a control that counts its updates, a change callback that
// counts its calls, and the filter's 24 parameters configured as the plug-in's table gives them,
// added to a collection in the collection order.
#pragma once

#include <string>

#include "hostsvc/filter_api.h"
#include "params/parameter.h"
#include "params/parameter_ui.h"
#include "params/parameters.h"

// The count only grows here, so a test that wants the refreshes of one step sets updates back to 0
// itself, after attaching the control and doing its setup stores.
class CountingControl : public pfParameterUI {
 public:
  void Update() override { ++updates; }
  int updates = 0;
};

// Counts calls into the int that the callback data points to.
inline void CountCall(pfParameter*, void* counter) { ++*static_cast<int*>(counter); }

// Use one object in place. The constructor hands the collection the addresses of members of this
// same object, and copying the struct would not run it again, so the copy's list would not have
// been given the copy's own parameters.
struct FilterParameters {
  pfParameterFloat Radius, HighlightPreservative, HighlightAdditive, FocalPoint;
  pfParameterBool DepthInvert;
  pfParameterList SelectionIs, Outside;
  pfParameterRGB ColorOutside;
  pfParameterBool GammaCorrection;
  pfParameterFloat DepthCurve;
  pfParameterInt IrisFacets;
  pfParameterFloat IrisAngle, IrisRoundFacets, IrisBorder, IrisBorderBrightness, IrisAspect, IrisSoftness;
  pfParameterList Show;
  pfParameterFloat HighlightSelectionLow, HighlightSelectionHigh, HighlightSelectionSoften,
      HighlightSelectionClimax;
  pfParameterBool ShowBasics, ShowAdvanced;
  // Declared last, so it is destroyed first, while the parameters whose addresses it was given are
  // still alive.
  pfParameters list;

  // The order of the calls below sets the collection order, whatever the order of the declarations
  // above. The two agree at present; keep them in step when adding a parameter.
  FilterParameters() {
    // The two flags are clampMin and clampMax: for Radius the lower end 0 is passed as a clamp and
    // the upper end 50 is not.
    Float(Radius, "Radius", "RADI", 5.0, 0.0, 50.0, true, false);
    Float(HighlightPreservative, "HighlightPreservative", "HIPR", 5.0, 0.0, 20.0, true, false);
    Float(HighlightAdditive, "HighlightAdditive", "HIAD", 0.0, 0.0, 20.0, true, false);
    Float(FocalPoint, "FocalPoint", "FOPO", 255.0, 0.0, 255.0, false, false);
    Bool(DepthInvert, "DepthInvert", ps::MakeCode("DEIN"), false);
    // List values count from 1, so 1 selects "Depth Map" here and 2 selects "Mirror" for Outside
    // below.
    List(SelectionIs, "SelectionIs", "SEIS", {"Depth Map", "Iris"}, 1);
    List(Outside, "Outside", "OUIM", {"Border Color", "Mirror", "Repeat", "Color"}, 2);
    // Set up by hand because a colour takes three values and three script keys, one for each
    // component.
    ColorOutside.SetName("ColorOutside");
    ColorOutside.SetValue(1.0, 1.0, 1.0);
    ColorOutside.SetScriptKeys(ps::MakeCode("OUCR"), ps::MakeCode("OUCG"), ps::MakeCode("OUCB"));
    list.Add(&ColorOutside);
    Bool(GammaCorrection, "GammaCorrection", ps::MakeCode("GACO"), true);
    Float(DepthCurve, "DepthCurve", "DECU", 1.0, 0.0, 3.0, true, false);
    IrisFacets.SetName("IrisFacets");
    IrisFacets.SetValue(5);
    IrisFacets.SetMin(3, true);
    IrisFacets.SetMax(15, false);
    IrisFacets.SetScriptKey(ps::MakeCode("IRFA"));
    list.Add(&IrisFacets);
    Float(IrisAngle, "IrisAngle", "IFAN", 0.0, 0.0, 1.0, false, false);
    Float(IrisRoundFacets, "IrisRoundFacets", "IRRF", 1.0, 0.0, 1.0, true, true);
    Float(IrisBorder, "IrisBorder", "IRBO", 0.2, 0.0, 1.0, true, true);
    Float(IrisBorderBrightness, "IrisBorderBrightness", "IRBB", 0.0, -1.0, 1.0, true, true);
    Float(IrisAspect, "IrisAspect", "IRAS", 0.0, -0.75, 0.75, true, true);
    Float(IrisSoftness, "IrisSoftness", "IRSO", 0.0, 0.0, 200.0, true, false);
    List(Show, "Show", "SHOW",
         {"Blur", "Iris", "Depth Buffer", "Highlight Selection", "Highlights Only", "Info", "Sharpness"}, 1);
    Float(HighlightSelectionLow, "HighlightSelectionLow", "SELL", 200.0, 0.0, 255.0, true, true);
    Float(HighlightSelectionHigh, "HighlightSelectionHigh", "SELH", 255.0, 0.0, 255.0, true, true);
    Float(HighlightSelectionSoften, "HighlightSelectionSoften", "SELS", 0.0, 0.0, 3.0, true, false);
    Float(HighlightSelectionClimax, "HighlightSelectionClimax", "SELC", 0.0, -1.0, 1.0, true, true);
    Bool(ShowBasics, "ShowBasics", 0, true);
    Bool(ShowAdvanced, "ShowAdvanced", 0, false);
    // The two page switches are the only parameters here with key 0 and with both of these flags
    // turned off; the other 22 keep whatever the parameter class starts with.
    for (pfParameterBool* page : {&ShowBasics, &ShowAdvanced}) {
      page->SetPersistent(false);
      page->SetUndoable(false);
    }
  }

 private:
  // A key must be a literal of exactly four characters: with its terminator it fills char[5], and
  // any other length does not compile. The value is set before the range, so give a default that
  // already lies inside it, as FocalPoint's 255 lies on its maximum.
  void Float(pfParameterFloat& p, const char* name, const char (&key)[5], double value, double min,
             double max, bool clampMin, bool clampMax) {
    p.SetName(name);
    p.SetValue(value);
    p.SetMin(min, clampMin);
    p.SetMax(max, clampMax);
    p.SetScriptKey(ps::MakeCode(key));
    list.Add(&p);
  }
  // Takes a finished code instead of a literal, since the page switches pass 0, which the
  // four-character form of the other helpers cannot express.
  void Bool(pfParameterBool& p, const char* name, ps::Code key, bool value) {
    p.SetName(name);
    p.SetValue(value);
    p.SetScriptKey(key);
    list.Add(&p);
  }
  void List(pfParameterList& p, const char* name, const char (&key)[5],
            std::initializer_list<const char*> items, int value) {
    p.SetName(name);
    // The items go in first, so that the 1-based value names an entry that exists by the time it
    // is set.
    for (const char* item : items) p.AddItem(item);
    p.SetValue(value);
    p.SetScriptKey(ps::MakeCode(key));
    list.Add(&p);
  }
};
