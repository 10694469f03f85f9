// The controls' arithmetic: edit texts, trackbar units and the angle dial.
#include "ui/control_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using controls::AngleFromVector;

constexpr double kPi = 3.14159265358979323846;

// One rule for every typed number: decimal, with an optional exponent and blanks around it.
TEST(EditText, OnlyADecimalNumberWithBlanksAroundItCounts) {
  const struct {
    const char* text;
    bool parses;
    double value;
  } cases[] = {{"12.5", true, 12.5}, {"  7", true, 7},     {"7 ", true, 7},     {" \t5\t ", true, 5},
               {"-3e2", true, -300}, {"1E-2", true, 0.01}, {"+.5", true, 0.5},  {"5.", true, 5},
               {"", false, 0},       {"   ", false, 0},    {"5mm", false, 0},   {"12abc", false, 0},
               {"1 2", false, 0},    {"0x10", false, 0},   {"0x1p3", false, 0}, {"1e", false, 0},
               {"1e+", false, 0},    {"-", false, 0},      {".", false, 0},     {"1,5", false, 0},
               {"-.5", true, -0.5},  {"nan", false, 0},    {"inf", false, 0},   {"-Infinity", false, 0},
               {"1e999", false, 0},  {"5\n", false, 0}};
  for (const auto& c : cases) {
    const auto parsed = controls::ParseNumber(c.text);
    EXPECT_EQ(parsed.has_value(), c.parses) << '"' << c.text << '"';
    if (parsed && c.parses) {
      EXPECT_DOUBLE_EQ(*parsed, c.value) << c.text;
    }
  }
}

// While a field is typed in, a text that more typing can still make a number is unfinished; one
// that none can is refused.
TEST(EditText, ATextIsANumberUnfinishedOrRefused) {
  using controls::TypedNumber;
  const struct {
    const char* text;
    TypedNumber kind;
  } cases[] = {
      {"", TypedNumber::kUnfinished},      {" ", TypedNumber::kUnfinished},  {"-", TypedNumber::kUnfinished},
      {".", TypedNumber::kUnfinished},     {"-.", TypedNumber::kUnfinished}, {"1e", TypedNumber::kUnfinished},
      {"2.5E-", TypedNumber::kUnfinished}, {"1", TypedNumber::kNumber},      {" 1e3 ", TypedNumber::kNumber},
      {"12a", TypedNumber::kRefused},      {"0x", TypedNumber::kRefused},    {"1 2", TypedNumber::kRefused},
      {"--1", TypedNumber::kRefused},      {"1e3x", TypedNumber::kRefused},  {"e5", TypedNumber::kRefused},
      {"nan", TypedNumber::kRefused},      {"1e999", TypedNumber::kRefused}};
  for (const auto& c : cases) EXPECT_EQ(controls::ClassifyNumber(c.text), c.kind) << '"' << c.text << '"';
}

TEST(EditText, NumbersAreWrittenAsAStreamWouldAndAnglesWithTwoDecimals) {
  EXPECT_EQ(controls::FormatGeneral(5), "5");
  EXPECT_EQ(controls::FormatGeneral(0.2), "0.2");
  EXPECT_EQ(controls::FormatGeneral(12.3456789), "12.3457");
  EXPECT_EQ(controls::FormatGeneral(1.23456789), "1.23457");
  EXPECT_EQ(controls::FormatGeneral(1000000), "1e+06");
  EXPECT_EQ(controls::FormatGeneral(0.00001), "1e-05");
  EXPECT_EQ(controls::FormatDegrees(45), "45.00");
  EXPECT_EQ(controls::FormatDegrees(330), "330.00");
}

TEST(Trackbar, UnitsTruncateAndSaturate) {
  EXPECT_EQ(controls::HundredthsOf(0.29), 28);  // 0.29 x 100 = 28.999...
  EXPECT_EQ(controls::HundredthsOf(-0.75), -75);
  EXPECT_EQ(controls::HundredthsOf(1e300), INT32_MAX);
  EXPECT_EQ(controls::TruncateToInt32(2.9), 2);
  EXPECT_EQ(controls::TruncateToInt32(-2.9), -2);
  EXPECT_EQ(controls::TruncateToInt32(-1e12), INT32_MIN);
  EXPECT_EQ(controls::FloatPageSize(0, 50), 500);
  EXPECT_EQ(controls::FloatPageSize(-0.75, 0.75), 15);
  EXPECT_EQ(controls::FloatPageSize(0, 0.05), 1);
  EXPECT_EQ(controls::IntPageSize(3, 15), 1);
  EXPECT_EQ(controls::IntPageSize(0, 255), 25);
}

TEST(AngleDial, SplitsIntoTurnsAndDegrees) {
  const struct {
    double value;
    int turns;
    double degrees;
  } cases[] = {{45, 0, 45}, {-30, -1, 330}, {400, 1, 40}, {720, 2, 0}, {-360, -1, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    const auto split = controls::SplitAngle(c.value);
    EXPECT_EQ(split.turns, c.turns) << c.value;
    EXPECT_NEAR(split.degrees, c.degrees, 1e-9) << c.value;
  }
}

TEST(AngleDial, PointsClockwiseFromStraightUp) {
  // Each direction is taken from an old angle in the same half turn, so no turn is added.
  const struct {
    double from;
    int dx, dy;
    double degrees;
  } cases[] = {{0, 10, 0, 90},     {90, 0, 10, 180}, {180, -10, 0, 270},
               {270, 0, -10, 360}, {0, 7, -7, 45},   {180, -7, 7, 225}};
  // The dial's constants differ from pi in the 11th digit, hence the tolerance.
  for (const auto& c : cases) {
    EXPECT_NEAR(*AngleFromVector(c.from, c.dx, c.dy), c.degrees, 1e-6) << c.dx << ", " << c.dy;
  }
  // From 0 the left half lies nearer below 0 than above 180.
  EXPECT_NEAR(*AngleFromVector(0, -10, 0), -90, 1e-6);
  EXPECT_FALSE(AngleFromVector(123, 0, 0));
}

TEST(AngleDial, TakesTheTurnNearestToTheOldAngle) {
  // A click right of the centre from 0 and from 350 degrees.
  EXPECT_NEAR(*AngleFromVector(0, 10, 0), 90, 1e-6);
  EXPECT_NEAR(*AngleFromVector(350, 10, 0), 450, 1e-6);
  // Dragging clockwise past straight up from 350 gives 370, and back again 350.
  const double past = *AngleFromVector(350, 1, -100);
  EXPECT_NEAR(past, 360 + std::atan(0.01) * 180 / kPi, 1e-6);
  EXPECT_NEAR(*AngleFromVector(past, -17, -100), 360 - std::atan(0.17) * 180 / kPi, 1e-6);
  // A whole turn clockwise in quarter steps from 350 ends at 710.
  double angle = 350;
  for (const auto& [dx, dy] : {std::pair{1, -100}, {100, 0}, {0, 100}, {-100, 0}, {-17, -100}}) {
    angle = *AngleFromVector(angle, dx, dy);
  }
  EXPECT_NEAR(angle, 720 - std::atan(0.17) * 180 / kPi, 1e-6);
  // Negative angles keep their turn: -30 clicked to the left is -90.
  EXPECT_NEAR(*AngleFromVector(-30, -10, 0), -90, 1e-6);
}

TEST(AngleDial, TheNeedlePointsAtTheAngle) {
  EXPECT_EQ(controls::NeedleTip(50, 40, 16, 0).x, 50);
  EXPECT_EQ(controls::NeedleTip(50, 40, 16, 0).y, 24);
  EXPECT_EQ(controls::NeedleTip(50, 40, 16, 90).x, 66);
  EXPECT_EQ(controls::NeedleTip(50, 40, 16, 450).x, 66);  // a whole turn more points the same way
  EXPECT_EQ(controls::NeedleTip(50, 40, 16, 180).y, 56);
}

// An angle of any size: the needle points as its remainder of a turn does, and a drag takes the
// pointer's direction, keeping the turns where the sum can still hold it.
TEST(AngleDial, AnyAngleShowsAndTakesItsRemainder) {
  for (const double huge : {1e18, 1e20, -1e20, 1.7976931348623157e308, 123456789.25}) {
    const double remainder = std::fmod(huge, 360.0);
    for (const int radius : {16, 1000}) {
      const controls::Point a = controls::NeedleTip(500, 500, radius, huge);
      const controls::Point b = controls::NeedleTip(500, 500, radius, remainder);
      EXPECT_EQ(a.x, b.x) << huge;
      EXPECT_EQ(a.y, b.y) << huge;
    }
    // A click right of the centre points the dial at 90 degrees, in whatever turn.
    const double dragged = *AngleFromVector(huge, 10, 0);
    EXPECT_NEAR(std::remainder(dragged - 90, 360.0), 0.0, 1e-6) << huge;
    // Beyond about 4.5e13 a double's last bit is worth more than a hundredth of a degree: the
    // turns are let go and the angle is the direction near the remainder.
    const double kept = std::fabs(huge) < 4.5e13 ? huge : remainder;
    EXPECT_LE(std::fabs(dragged - kept), 360.0) << huge;
  }
  // Turns a double can hold beside the direction are kept: 1e12 degrees is 2777777777 turns and
  // 280 degrees; a click to the right gives the 90 of the next turn, the nearer one.
  EXPECT_NEAR(*AngleFromVector(1e12, 10, 0), 1e12 + 170, 1e-3);
}

}  // namespace
