/*
 * Builds the plug-in object without a host or an open dialog and checks how its parameters,
 * controls, undo stack and selector answers act on one another. Each test makes its own object, so
 * no state passes between tests. Later tests drive it by setting parameters or by handing it a
 * zeroed filter record, then read the effects back through its public members. Order matters: the
 * record must go through DispatchSelector before MakeRenderInputs can use its sizes, and a reset
 * can be undone only once StartRecording has run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>

#include "shell/filter_dunoveil.h"

namespace {

std::unique_ptr<pfFilterDunoveil> MakePlugin() {
  return std::make_unique<pfFilterDunoveil>("Dunoveil", "Talvenmark", "Test");
}

// Copies the items in list order, so that comparing the result with a vector checks the texts,
// their order and their number at once.
std::vector<std::string> Entries(const pfParameterList& list) {
  std::vector<std::string> entries;
  for (int i = 0; i < list.GetCount(); ++i) entries.push_back(list.GetItem(i));
  return entries;
}

// List values count from 1, so 3 is "Depth Buffer" here but "Highlight Selection" in the shorter
// list below; the same number can change its meaning when the list is rebuilt.
const std::vector<std::string> kDepthMapList = {
    "Blur", "Iris", "Depth Buffer", "Highlight Selection", "Highlights Only", "Info", "Sharpness"};
const std::vector<std::string> kIrisList = {"Blur", "Iris", "Highlight Selection", "Highlights Only"};

}  // namespace

TEST(PluginObject, StartsWithTheDefaultsInVectorOrder) {
  const auto plugin = MakePlugin();
  EXPECT_EQ(plugin->Show.GetValue(), 1);
  EXPECT_EQ(Entries(plugin->Show), kDepthMapList);
  EXPECT_EQ(plugin->SelectionIs.GetValue(), 1);
  EXPECT_EQ(plugin->Outside.GetValue(), 2);
  EXPECT_TRUE(plugin->GammaCorrection.GetValue());
  EXPECT_FALSE(plugin->DepthInvert.GetValue());
  EXPECT_TRUE(plugin->ShowBasics.GetValue());
  EXPECT_FALSE(plugin->ShowAdvanced.GetValue());
  EXPECT_DOUBLE_EQ(plugin->Radius.GetValue(), 5.0);
  // The starting value differs from the one a reset gives: ResetParameters sets this parameter to
  // 1.
  EXPECT_DOUBLE_EQ(plugin->HighlightSelectionClimax.GetValue(), 0.0);
  EXPECT_EQ(plugin->IrisFacets.GetValue(), 5);

  const char* const order[] = {"Radius",
                               "HighlightPreservative",
                               "HighlightAdditive",
                               "FocalPoint",
                               "DepthInvert",
                               "SelectionIs",
                               "Outside",
                               "ColorOutside",
                               "GammaCorrection",
                               "DepthCurve",
                               "IrisFacets",
                               "IrisAngle",
                               "IrisRoundFacets",
                               "IrisBorder",
                               "IrisBorderBrightness",
                               "IrisAspect",
                               "IrisSoftness",
                               "Show",
                               "HighlightSelectionLow",
                               "HighlightSelectionHigh",
                               "HighlightSelectionSoften",
                               "HighlightSelectionClimax",
                               "ShowBasics",
                               "ShowAdvanced"};
  pfParameters& parameters = plugin->GetParameters();
  // An assertion that ends the test, because the loop below indexes both the vector and the 24
  // names up to 23.
  ASSERT_EQ(parameters.Count(), 24);
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(parameters.Get(i)->GetName(), order[i]) << i;
    // The two page switches sit at indexes 22 and 23 and are not persistent; a parameter inserted
    // before them would shift this bound.
    EXPECT_EQ(parameters.Get(i)->IsPersistent(), i < 22) << i;
    EXPECT_EQ(parameters.Get(i)->GetControl() != nullptr, true) << i;
  }
  // Without a record the controls come out as without a mask.
  EXPECT_FALSE(plugin->uiFocalPoint.IsEnabled());
  EXPECT_TRUE(plugin->uiHighlightAdditive.IsEnabled());
  EXPECT_TRUE(plugin->uiIrisSoftness.IsEnabled());
  EXPECT_TRUE(plugin->uiIrisFacets.IsVisible());
  // This control belongs to the advanced page, and ShowAdvanced starts off.
  EXPECT_FALSE(plugin->uiHighlightSelectionLow.IsVisible());
  // The controls' windows, -1 where a kind has none; no dialog until the interface opens.
  EXPECT_EQ(plugin->uiRadius.GetEditID(), 1013);
  EXPECT_EQ(plugin->uiRadius.GetSliderID(), 1011);
  EXPECT_EQ(plugin->uiRadius.GetLabelID(), -1);
  EXPECT_EQ(plugin->uiRadius.GetDialog(), nullptr);
  EXPECT_EQ(plugin->uiIrisAngle.GetDialID(), 1081);
  EXPECT_EQ(plugin->uiIrisAngle.GetDegreesEditID(), 1037);
  EXPECT_EQ(plugin->uiIrisAngle.GetTurnsEditID(), -1);
}

TEST(PluginObject, ValidationClampsOnlyTheEndsTheTableNames) {
  const auto plugin = MakePlugin();
  // An end that is not clamped lets a value pass the slider's range: Radius keeps 75 though its
  // slider ends at 50, and meets its separate cap at 1000, so 1500 becomes 1000. FocalPoint clamps
  // neither end and keeps -10, while IrisAspect clamps both and turns 0.9 into 0.75.
  struct Case {
    pfParameterFloat* parameter;
    double set, expected;
  } cases[] = {
      {&plugin->Radius, 75.0, 75.0},
      {&plugin->Radius, 1500.0, 1000.0},
      {&plugin->Radius, -3.0, 0.0},
      {&plugin->Radius, 999.5, 999.5},
      {&plugin->FocalPoint, 300.0, 300.0},
      {&plugin->FocalPoint, -10.0, -10.0},
      {&plugin->IrisAngle, 725.0, 725.0},
      {&plugin->IrisAspect, 0.9, 0.75},
      {&plugin->HighlightSelectionClimax, -2.0, -1.0},
      {&plugin->IrisSoftness, 500.0, 500.0},
  };
  for (const Case& c : cases) {
    c.parameter->Store(c.set);
    plugin->GetParameters().ValidateAll();
    EXPECT_DOUBLE_EQ(c.parameter->GetValue(), c.expected) << c.parameter->GetName() << " set to " << c.set;
  }
  // The facet count is clamped at its lower end only: 2 rises to 3, but 40 stays although the
  // range's upper end is 15.
  plugin->IrisFacets.SetValue(2);
  plugin->GetParameters().ValidateAll();
  EXPECT_EQ(plugin->IrisFacets.GetValue(), 3);
  plugin->IrisFacets.SetValue(40);
  plugin->GetParameters().ValidateAll();
  EXPECT_EQ(plugin->IrisFacets.GetValue(), 40);
}

TEST(PluginObject, SelectionUsageRebuildsTheShowList) {
  const auto plugin = MakePlugin();
  // Validation of SelectionIs runs its callback: with a depth map only Blur and Iris survive.
  plugin->Show.SetValue(5);
  // 5 is a valid entry of the seven, so a plain range check would keep it; the fall to 1 shows
  // that the callback ran.
  plugin->GetParameters().ValidateAll();
  EXPECT_EQ(plugin->Show.GetValue(), 1);

  // Towards the iris list the number is kept if it fits the four entries: 3 stays 3, though it now
  // names another entry, and 6 falls to 1. Towards the depth map list 2 stays, but 4 falls to 1
  // although seven entries would hold it. Setting 2 over 2 leaves Show at 3.
  const struct {
    int from, to, show, expected;
  } cases[] = {{1, 2, 2, 2}, {1, 2, 3, 3}, {1, 2, 6, 1}, {2, 1, 4, 1}, {2, 1, 2, 2}, {2, 2, 3, 3}};
  for (const auto& c : cases) {
    // The starting usage is set before Show, because changing it can itself alter Show; the second
    // change of SelectionIs is the one under test.
    plugin->SelectionIs.SetValue(c.from);
    plugin->Show.SetValue(c.show);
    plugin->SelectionIs.SetValue(c.to);
    EXPECT_EQ(plugin->Show.GetValue(), c.expected) << c.from << " -> " << c.to << " with Show " << c.show;
    EXPECT_EQ(Entries(plugin->Show), c.to == 1 ? kDepthMapList : kIrisList);
  }
}

TEST(PluginObject, PageSwitchesFlipTogether) {
  const auto plugin = MakePlugin();
  // ShowBasics is never set here: its value follows from ShowAdvanced, in both directions.
  plugin->ShowAdvanced.SetValue(true);
  EXPECT_FALSE(plugin->ShowBasics.GetValue());
  EXPECT_TRUE(plugin->uiHighlightSelectionLow.IsVisible());
  EXPECT_TRUE(plugin->uiHighlightAdditive.IsVisible());
  EXPECT_FALSE(plugin->uiIrisFacets.IsVisible());
  EXPECT_FALSE(plugin->uiIrisSoftness.IsVisible());
  plugin->ShowAdvanced.SetValue(false);
  EXPECT_TRUE(plugin->ShowBasics.GetValue());
  EXPECT_TRUE(plugin->uiIrisSoftness.IsVisible());
}

TEST(PluginObject, PrepareInterfaceFollowsTheMask) {
  const auto plugin = MakePlugin();
  auto record = std::make_unique<ps::FilterRecord>();
  std::memset(record.get(), 0, sizeof(ps::FilterRecord));

  // Without a mask: no depth map, the four-entry list, the depth controls off.
  plugin->SelectionIs.SetValue(2);
  plugin->PrepareInterface(record.get());
  EXPECT_EQ(plugin->SelectionIs.GetValue(), 1);
  EXPECT_FALSE(plugin->uiSelectionIs.IsEnabled());
  // SelectionIs is now 1, which through its callback would give the seven entries; without a mask
  // PrepareInterface leaves the four.
  EXPECT_EQ(Entries(plugin->Show), kIrisList);
  EXPECT_EQ(plugin->Show.GetValue(), 1);
  EXPECT_FALSE(plugin->uiFocalPoint.IsEnabled());
  EXPECT_FALSE(plugin->uiDepthCurve.IsEnabled());
  EXPECT_TRUE(plugin->uiHighlightAdditive.IsEnabled());
  EXPECT_TRUE(plugin->uiIrisFacets.IsEnabled());

  // With a mask used as iris: the depth controls off, the shape controls as the last update left them.
  unsigned char mask = 0;
  record->maskData = &mask;
  // The call without a mask forced SelectionIs back to 1, so the iris usage has to be set again.
  plugin->SelectionIs.SetValue(2);
  plugin->PrepareInterface(record.get());
  EXPECT_TRUE(plugin->uiSelectionIs.IsEnabled());
  EXPECT_EQ(Entries(plugin->Show), kIrisList);
  EXPECT_FALSE(plugin->uiFocalPoint.IsEnabled());
  EXPECT_FALSE(plugin->uiIrisFacets.IsEnabled());

  // With a mask used as depth map.
  plugin->SelectionIs.SetValue(1);
  plugin->PrepareInterface(record.get());
  EXPECT_EQ(Entries(plugin->Show), kDepthMapList);
  // SelectionIs is 1 here as it was without a mask, yet the depth controls are on and the
  // highlight and softness controls off: the mask's presence decides along with the value.
  EXPECT_TRUE(plugin->uiFocalPoint.IsEnabled());
  EXPECT_FALSE(plugin->uiHighlightAdditive.IsEnabled());
  EXPECT_FALSE(plugin->uiIrisSoftness.IsEnabled());
}

TEST(PluginObject, ResetIsOneUndoStepSharedWithTheNextAction) {
  const auto plugin = MakePlugin();
  UndoStack& undo = plugin->GetUndoStack();
  plugin->ResetParameters(true);
  EXPECT_FALSE(undo.CanUndo()) << "nothing is recorded before the interface first opens";

  undo.StartRecording();
  // These three changes record no undo step themselves. If they did, the single Undo below would
  // not bring back 12, 7 and 2 and leave the stack empty.
  plugin->Radius.SetValue(12.0);
  plugin->IrisFacets.SetValue(7);
  plugin->SelectionIs.SetValue(2);
  plugin->ResetParameters(true);
  EXPECT_DOUBLE_EQ(plugin->Radius.GetValue(), 5.0);
  EXPECT_DOUBLE_EQ(plugin->HighlightSelectionClimax.GetValue(), 1.0);
  // A slider change right after shares the reset's group.
  std::unique_ptr<pfUndo> record = plugin->IrisBorder.CreateUndo();
  // The undo record is created before this change, so that it holds the old 0.2, and is pushed
  // after it.
  plugin->IrisBorder.SetValue(0.5);
  undo.Push(std::move(record));
  // Closes the group that the reset left open; the one Undo then takes back both the slider change
  // and the reset.
  undo.NextGroup();
  ASSERT_TRUE(undo.Undo());
  EXPECT_DOUBLE_EQ(plugin->Radius.GetValue(), 12.0);
  EXPECT_EQ(plugin->IrisFacets.GetValue(), 7);
  EXPECT_EQ(plugin->SelectionIs.GetValue(), 2);
  EXPECT_DOUBLE_EQ(plugin->IrisBorder.GetValue(), 0.2);
  EXPECT_FALSE(undo.CanUndo());

  // The step just undone is still waiting for redo, and a new push would discard it, so a redo
  // that remains shows that nothing was pushed.
  plugin->ResetParameters(false);
  EXPECT_TRUE(undo.CanRedo()) << "a reset without recording pushes nothing";
}

TEST(PluginObject, RenderInputsCarryTheValuesAndTheHostScales) {
  const auto plugin = MakePlugin();
  auto record = std::make_unique<ps::FilterRecord>();
  std::memset(record.get(), 0, sizeof(ps::FilterRecord));
  // The image's 2000 goes with the output's 666 and its 3000 with 1000. The first ratio is about
  // 3.003 and must still come out as 3, as the second does exactly.
  record->imageSize = {2000, 3000};
  record->outRect = {0, 0, 666, 1000};
  std::int16_t result = 0;
  plugin->DispatchSelector(ps::kSelectorContinue, record.get(), &result);  // stores the record
  // Three different components, so that the 0.5 read back at index 1 also shows their order is
  // kept.
  plugin->ColorOutside.SetValue(1.0, 0.5, 0.0);
  plugin->SetPreviewLevel(1);
  const RenderInputs in = plugin->MakeRenderInputs();
  EXPECT_EQ(in.scaleX, 3);
  EXPECT_EQ(in.scaleY, 3);
  EXPECT_EQ(in.previewLevel, 1);
  EXPECT_DOUBLE_EQ(in.colorOutside[1], 0.5);
  EXPECT_EQ(in.outside, 2);
}

// The selectors other than start and about: the prepare selector asks the host for no buffer
// space of its own, the parameters, continue and finish selectors succeed without rendering, and
// a selector the interface does not define ends with -1.
TEST(PluginObject, TheSmallSelectorsAnswerAsTheHostExpects) {
  const auto plugin = MakePlugin();
  const struct {
    std::int16_t selector;
    std::int16_t result;
  } cases[] = {{ps::kSelectorParameters, 0},
               {ps::kSelectorPrepare, 0},
               {ps::kSelectorContinue, 0},
               {ps::kSelectorFinish, 0},
               {42, -1},
               {-3, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    // A new record for each selector, so that the zeros written by prepare cannot reach the next
    // case.
    auto record = std::make_unique<ps::FilterRecord>();
    std::memset(record.get(), 0, sizeof(ps::FilterRecord));
    // Nonzero marks in both fields: prepare must clear them, and the other selectors must leave
    // them as they are.
    record->bufferSpace = 1234;
    record->maxSpace = 5678;
    // Neither 0 nor -1, so a selector that failed to write its result would be noticed.
    std::int16_t result = 0x7EAD;
    plugin->DispatchSelector(c.selector, record.get(), &result);
    EXPECT_EQ(result, c.result);
    const bool prepare = c.selector == ps::kSelectorPrepare;
    EXPECT_EQ(record->bufferSpace, prepare ? 0 : 1234);
    EXPECT_EQ(record->maxSpace, prepare ? 0 : 5678);
  }
}
