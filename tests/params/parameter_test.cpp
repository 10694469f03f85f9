/*
 * Tests the parameter kinds on their own, then a control linked to a parameter, then a whole
 * collection. A typical test gives a local parameter its limits, a callback and a control, calls
 * SetValue, Validate or Randomize, and compares the stored value with two counts: callback runs
 * through CountCall and refreshes in CountingControl::updates. The counts are kept apart because a
 * call may run the callback without a refresh, or refresh without reporting a change. Callbacks
 * and controls are linked by address, and what is linked or reset before a call decides what the
 * counts include.
 */
#include "params/parameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "params/parameter_ui.h"
#include "tests/params/test_parameters.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ParameterModel, ValidateClampsOnlyAtFlaggedEnds) {
  // The rows assume the limits 0 and 50 set in the loop. 70 becomes 50 only where clampMax is set
  // and -3 becomes 0 only where clampMin is set; an unflagged limit leaves the value alone.
  const struct {
    bool clampMin, clampMax;
    double value, expected;
  } cases[] = {
      {true, false, 70.0, 70.0},  {true, false, -3.0, 0.0},   {false, true, 70.0, 50.0},
      {false, true, -3.0, -3.0},  {true, true, 70.0, 50.0},   {true, true, -3.0, 0.0},
      {false, false, 70.0, 70.0}, {false, false, -3.0, -3.0}, {true, true, 25.5, 25.5},
  };
  for (const auto& [clampMin, clampMax, value, expected] : cases) {
    pfParameterFloat real;
    real.SetMin(0.0, clampMin);
    real.SetMax(50.0, clampMax);
    real.SetValue(value);
    real.Validate();
    EXPECT_EQ(real.GetValue(), expected) << "float clamp " << clampMin << clampMax << " value " << value;

    pfParameterInt whole;
    whole.SetMin(0, clampMin);
    whole.SetMax(50, clampMax);
    // The cast cuts towards zero, so 25.5 turns into 25 both here and in the expected value, and
    // one table serves both kinds.
    whole.SetValue(static_cast<int>(value));
    whole.Validate();
    EXPECT_EQ(whole.GetValue(), static_cast<int>(expected)) << "int clamp " << clampMin << clampMax;
  }
}

TEST(ParameterModel, ValidateRunsTheCallbackOfFloatAndListOnly) {
  int floatCalls = 0, intCalls = 0, listCalls = 0, emptyListCalls = 0, boolCalls = 0, rgbCalls = 0;
  pfParameterFloat real;
  real.SetValue(0.5);  // in range: nothing to change
  real.SetChangeCallback(CountCall, &floatCalls);
  pfParameterInt whole;
  // A new integer holds 0, below this minimum, so Validate really changes it to 3. That makes
  // intCalls == 0 a statement about the callback and not about an idle call.
  whole.SetMin(3, true);
  whole.SetChangeCallback(CountCall, &intCalls);
  pfParameterList list;
  list.AddItem("a");
  list.SetChangeCallback(CountCall, &listCalls);
  pfParameterList empty;
  empty.SetChangeCallback(CountCall, &emptyListCalls);
  pfParameterBool flag;
  flag.SetChangeCallback(CountCall, &boolCalls);
  pfParameterRGB colour;
  // Red 2.0 gives Validate something to correct, for the same reason as the integer's minimum.
  colour.SetValue(2.0, 0.5, 0.5);
  colour.SetChangeCallback(CountCall, &rgbCalls);

  // The element type is spelled out because a braced list of pointers to different classes has no
  // common type to deduce. The calls go through the base class, as a collection would make them.
  for (pfParameter* p : std::initializer_list<pfParameter*>{&real, &whole, &list, &empty, &flag, &colour}) {
    p->Validate();
  }
  EXPECT_EQ(floatCalls, 1);
  EXPECT_EQ(intCalls, 0);
  EXPECT_EQ(whole.GetValue(), 3);
  EXPECT_EQ(listCalls, 1);
  EXPECT_EQ(emptyListCalls, 0);
  EXPECT_EQ(boolCalls, 0);
  EXPECT_EQ(rgbCalls, 0);
}

TEST(ParameterModel, SetValueReportsAChangeOnlyWhenStoredAndUndoable) {
  CountingControl control;
  int calls = 0;
  pfParameterFloat real;
  control.SetParameter(&real);
  real.SetChangeCallback(CountCall, &calls);

  EXPECT_TRUE(real.SetValue(0.25));
  EXPECT_EQ(control.updates, 1);
  EXPECT_FALSE(real.SetValue(0.25));  // the same value: no refresh, but the callback still runs
  EXPECT_EQ(control.updates, 1);
  EXPECT_EQ(calls, 2);

  // From here a false result no longer means that nothing happened: the value is stored and the
  // control refreshed, and only the report is withheld.
  real.SetUndoable(false);
  EXPECT_FALSE(real.SetValue(0.75));  // stored and shown, but not reported
  EXPECT_EQ(real.GetValue(), 0.75);
  EXPECT_EQ(control.updates, 2);

  CountingControl boolControl;
  int boolCalls = 0;
  pfParameterBool flag;
  boolControl.SetParameter(&flag);
  flag.SetChangeCallback(CountCall, &boolCalls);
  // A new flag is already false, so this call changes nothing yet runs the callback; together with
  // the next line that makes two callbacks but one refresh.
  EXPECT_FALSE(flag.SetValue(false));
  EXPECT_TRUE(flag.SetValue(true));
  EXPECT_EQ(boolCalls, 2);
  EXPECT_EQ(boolControl.updates, 1);

  int intCalls = 0, rgbCalls = 0, positionCalls = 0;
  pfParameterInt whole;
  whole.SetChangeCallback(CountCall, &intCalls);
  EXPECT_TRUE(whole.SetValue(7));
  EXPECT_FALSE(whole.SetValue(7));
  pfParameterRGB colour;
  colour.SetChangeCallback(CountCall, &rgbCalls);
  // A new colour is 1, 1, 1, so only green differs here; one changed component is enough for the
  // colour to report a change.
  EXPECT_TRUE(colour.SetValue(1.0, 0.5, 1.0));
  EXPECT_FALSE(colour.SetValue(1.0, 0.5, 1.0));
  pfParameterPosition position;
  position.SetChangeCallback(CountCall, &positionCalls);
  EXPECT_TRUE(position.SetValue(0.5, 0.0));
  EXPECT_FALSE(position.SetValue(0.5, 0.0));
  // Counts cannot be negative, so a sum of 0 proves that none of the three kinds ran its callback
  // in SetValue.
  EXPECT_EQ(intCalls + rgbCalls + positionCalls, 0);
}

TEST(ParameterModel, ListRefusesValuesAboveItsCountComparedWithoutSign) {
  pfParameterList list;
  for (const char* item : {"a", "b", "c", "d"}) list.AddItem(item);
  int calls = 0;
  list.SetChangeCallback(CountCall, &calls);

  EXPECT_FALSE(list.SetValue(5));
  // Compared without sign, -1 is a huge number, far above the count of 4, so one comparison
  // refuses it together with 5.
  EXPECT_FALSE(list.SetValue(-1));
  EXPECT_EQ(list.GetValue(), 1);
  EXPECT_EQ(calls, 0);

  EXPECT_TRUE(list.SetValue(0));  // 0 passes and is stored ...
  EXPECT_EQ(list.GetValue(), 0);
  EXPECT_EQ(calls, 1);
  list.Validate();  // ... until validation raises it
  EXPECT_EQ(list.GetValue(), 1);

  EXPECT_TRUE(list.SetValue(4));
  list.ClearItems();  // the value survives the entries
  EXPECT_EQ(list.GetValue(), 4);
  EXPECT_EQ(list.GetItem(0), "");
  list.AddItem("x");
  list.AddItem("y");
  // The value 4 outlived its entries and now exceeds the new count of 2, so validation lowers it
  // to 2.
  list.Validate();
  EXPECT_EQ(list.GetValue(), 2);
  // GetItem counts from 0 while the value counts from 1: value 2 is the entry at index 1. An index
  // outside the entries gives an empty string.
  EXPECT_EQ(list.GetItem(1), "y");
  EXPECT_EQ(list.GetItem(2), "");
  EXPECT_EQ(list.GetItem(-1), "");
}

TEST(ParameterModel, RGBValidatesEachComponentIntoZeroToOne) {
  CountingControl control;
  pfParameterRGB colour;
  control.SetParameter(&colour);
  colour.SetValue(1.5, -0.2, 0.5);
  // The SetValue above refreshed the control too; resetting here leaves only the refresh of
  // Validate to be counted.
  control.updates = 0;
  colour.Validate();
  double red, green, blue;
  colour.GetValue(red, green, blue);
  EXPECT_EQ(red, 1.0);
  EXPECT_EQ(green, 0.0);
  EXPECT_EQ(blue, 0.5);
  EXPECT_EQ(control.updates, 1);
  // All components are in range by now, so a second validation finds nothing to change and must
  // not refresh.
  colour.Validate();
  EXPECT_EQ(control.updates, 1);
}

// A NaN passes every clamp and an infinity every open end; neither may reach a parameter.
TEST(ParameterModel, NonFiniteNumbersLeaveTheParameterAsItWas) {
  for (const double bad : {kNaN, kInf, -kInf}) {
    int calls = 0;
    CountingControl control;
    pfParameterFloat real;
    control.SetParameter(&real);
    // The good value goes in before the callback is linked, so calls counts only what the refused
    // numbers cause.
    real.SetValue(2.0);
    real.SetChangeCallback(CountCall, &calls);
    control.updates = 0;
    EXPECT_FALSE(real.SetValue(bad));
    EXPECT_FALSE(real.Store(bad));
    EXPECT_EQ(real.GetValue(), 2.0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(control.updates, 0);

    pfParameterRGB colour;
    EXPECT_FALSE(colour.SetValue(0.5, bad, 0.5));
    double red, green, blue;
    colour.GetValue(red, green, blue);
    // The untouched colour 1, 1, 1 adds up to 3. Had the two sound components been taken, the sum
    // would be 2, so one bad component refuses the whole colour.
    EXPECT_EQ(red + green + blue, 3.0);

    pfParameterPosition position;
    EXPECT_FALSE(position.SetValue(bad, 0.5));
    EXPECT_EQ(position.GetX(), 0.0);
    EXPECT_EQ(position.GetY(), 0.0);
  }
}

TEST(ParameterModel, ScriptKeysSkipZeroWithoutGaps) {
  pfParameterRGB colour;
  colour.SetScriptKeys(ps::MakeCode("OUCR"), 0, ps::MakeCode("OUCB"));
  pfParameterBool none;
  pfParameterPosition position;
  position.SetScriptKeys(0, ps::MakeCode("POSY"));

  // The 7s mark untouched slots. GetScriptKeys writes as many entries as GetScriptKeyCount reports
  // and adds no closing 0, so keys[2] must still be 7 after the colour's two keys.
  ps::Code keys[4] = {7, 7, 7, 7};
  EXPECT_EQ(colour.GetScriptKeyCount(), 2);
  colour.GetScriptKeys(keys);
  EXPECT_EQ(keys[0], ps::MakeCode("OUCR"));
  EXPECT_EQ(keys[1], ps::MakeCode("OUCB"));
  EXPECT_EQ(keys[2], 7u);

  EXPECT_EQ(none.GetScriptKeyCount(), 0);
  none.GetScriptKeys(keys + 3);
  EXPECT_EQ(keys[3], 7u);

  EXPECT_EQ(position.GetScriptKeyCount(), 1);
  position.GetScriptKeys(keys);
  EXPECT_EQ(keys[0], ps::MakeCode("POSY"));
  // Left over from the colour above: the position has one key and writes one slot.
  EXPECT_EQ(keys[1], ps::MakeCode("OUCB"));
}

TEST(ParameterModel, MirrorIntoRangeReflectsByWholePeriods) {
  const struct {
    double value, range, expected;
  } cases[] = {
      {-0.3, 1, 0.3}, {-1.3, 1, 0.7}, {1.3, 1, 0.7},     {2.3, 1, 0.3}, {1.0, 1, 0.9999},
      {2.0, 1, 0.0},  {0.5, 1, 0.5},  {-1.0, 1, 0.9999}, {7.5, 3, 1.5}, {-4.0, 3, 2.0},
  };
  // Values repeat every 2 * range and the second half runs backwards. For range 3, 7.5 - 6 gives
  // 1.5, and -4 is reflected to 4, then to 6 - 4 = 2. Exactly 1 in range 1 gives 0.9999 and not 1.
  // The tolerance absorbs rounding such as that in 2.3 - 2.
  for (const auto& [value, range, expected] : cases) {
    EXPECT_NEAR(MirrorIntoRange(value, range), expected, 1e-12) << value << " into 0.." << range;
  }
  EXPECT_EQ(MirrorIntoRange(0.4, 0.0), 0.0);
  EXPECT_EQ(MirrorIntoRange(kNaN, 1.0), 0.0);
}

TEST(ParameterModel, RandomizeStaysInRangeAndAmountZeroKeepsTheValue) {
  std::srand(12345);
  pfParameterFloat real;
  real.SetMin(-1.0, true);
  real.SetMax(1.0, true);
  real.SetValue(0.3);
  pfParameterInt whole;
  whole.SetMin(3, true);
  whole.SetMax(15, true);
  whole.SetValue(5);
  pfParameterList list;
  for (const char* item : {"a", "b", "c", "d"}) list.AddItem(item);
  list.SetValue(2);
  pfParameterRGB colour;
  colour.SetValue(0.1, 0.5, 0.9);

  real.Randomize(0.0);
  whole.Randomize(0.0);
  list.Randomize(0.0);
  // Allows a few units in the last place, since an amount of 0 may still pass through
  // floating-point arithmetic; the integer and the list must match exactly.
  EXPECT_DOUBLE_EQ(real.GetValue(), 0.3);
  EXPECT_EQ(whole.GetValue(), 5);
  EXPECT_EQ(list.GetValue(), 2);

  // Without this flag a Randomize that did nothing would pass, because the starting values satisfy
  // each range check in the loop.
  bool moved = false;
  for (int i = 0; i < 300; ++i) {
    real.Randomize(3.0);
    whole.Randomize(5.0);
    list.Randomize(9.0);
    colour.Randomize(9.0);
    moved = moved || whole.GetValue() != 5;
    ASSERT_GE(real.GetValue(), -1.0);
    ASSERT_LE(real.GetValue(), 1.0);
    ASSERT_GE(whole.GetValue(), 3);
    ASSERT_LE(whole.GetValue(), 15);
    ASSERT_GE(list.GetValue(), 1);
    ASSERT_LE(list.GetValue(), 4);
    double red, green, blue;
    colour.GetValue(red, green, blue);
    for (const double c : {red, green, blue}) {
      ASSERT_GE(c, 0.0);
      ASSERT_LE(c, 1.0);
    }
  }
  EXPECT_TRUE(moved);

  pfParameterFloat fixed;
  fixed.SetValue(0.5);
  fixed.SetRandomizable(false);
  int calls = 0;
  fixed.SetChangeCallback(CountCall, &calls);
  fixed.Randomize(1.0);
  EXPECT_EQ(fixed.GetValue(), 0.5);
  EXPECT_EQ(calls, 0);
}

TEST(ParameterControl, LinksBothWaysAndRefreshesOnlyOnChange) {
  pfParameterFloat real;
  real.UpdateUI();  // no control: nothing happens
  CountingControl first, second;
  first.SetParameter(nullptr);
  EXPECT_EQ(first.GetParameter(), nullptr);
  first.SetParameter(&real);
  EXPECT_EQ(first.GetParameter(), &real);
  EXPECT_EQ(real.GetControl(), &first);
  real.UpdateUI();
  EXPECT_EQ(first.updates, 1);

  second.SetParameter(&real);  // the parameter follows the latest control
  EXPECT_EQ(real.GetControl(), &second);
  // first still points at the parameter although the parameter now points at second. Setting the
  // same parameter again returns early and does not win the link back.
  first.SetParameter(&real);  // already linked from this side: nothing changes
  EXPECT_EQ(real.GetControl(), &second);

  EXPECT_TRUE(first.IsEnabled());
  EXPECT_TRUE(first.IsVisible());
  first.updates = 0;
  first.SetEnabled(true);
  first.SetVisible(true);
  EXPECT_EQ(first.updates, 0);
  first.SetEnabled(false);
  first.SetVisible(false);
  first.SetVisible(false);
  // One refresh for SetEnabled(false) and one for the first SetVisible(false); the repeated call
  // changes nothing.
  EXPECT_EQ(first.updates, 2);
  EXPECT_FALSE(first.IsEnabled());
  EXPECT_FALSE(first.IsVisible());
}

TEST(ParameterCollection, ValidatesAndRefreshesInOrder) {
  FilterParameters filter;
  // Stops the test on a wrong count, because the indices below depend on it: 23 is the last entry
  // and 24, one past the end, gives null.
  ASSERT_EQ(filter.list.Count(), 24);
  EXPECT_EQ(filter.list.Get(0), &filter.Radius);
  EXPECT_EQ(filter.list.Get(23), &filter.ShowAdvanced);
  EXPECT_EQ(filter.list.Get(24), nullptr);

  filter.IrisFacets.SetValue(2);
  filter.IrisAspect.SetValue(0.9);
  filter.FocalPoint.SetValue(300.0);
  filter.list.ValidateAll();
  EXPECT_EQ(filter.IrisFacets.GetValue(), 3);
  EXPECT_EQ(filter.IrisAspect.GetValue(), 0.75);
  // 300 stays because this parameter's upper end is not enforced, while the facets rise to 3 and
  // the aspect drops to 0.75.
  EXPECT_EQ(filter.FocalPoint.GetValue(), 300.0);

  CountingControl radius, show;
  radius.SetParameter(&filter.Radius);
  show.SetParameter(&filter.Show);
  // Only two of the 24 parameters have a control here, so the walk also passes over parameters
  // without one.
  filter.list.UpdateAllUI();
  EXPECT_EQ(radius.updates, 1);
  EXPECT_EQ(show.updates, 1);
}

}  // namespace
