// The arithmetic of the parameter controls: reading and writing the numbers of edit fields,
// trackbar units, and the angle dial. No window code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace controls {

// The number a text says, by the one rule that the edit fields and our host's command line share:
// a decimal number, [+-] digits [. digits] or [+-] . digits, with an optional decimal exponent
// (e or E, [+-] digits), and blanks (spaces and tabs) before and after it; nothing else. Nothing
// for an empty text, hexadecimal ("0x10"), a unit or any other trailing text ("12abc"), "nan" and
// "inf", or a number that overflows a double: such a text never reaches a parameter.
std::optional<double> ParseNumber(const char* text);

// What a text is by that rule: a number; unfinished, a text that more typing at its end can make a
// number (empty, blanks, "-", ".", "1e", "1e-"); or refused, one that no typing at its end can
// ("12abc", "0x", "1 2", "nan"). A number that overflows a double counts as refused.
enum class TypedNumber { kNumber, kUnfinished, kRefused };
TypedNumber ClassifyNumber(const char* text);

// A double in the default notation of an output stream: %g with six significant digits
// (5, 0.2, 12.3457, 1e+06).
std::string FormatGeneral(double value);
// Fixed notation with two decimals (45.00, 330.00).
std::string FormatDegrees(double degrees);

// Truncation toward zero into the 32-bit range, saturating at its ends.
std::int32_t TruncateToInt32(double value);

// Trackbar positions of a Float control are hundredths: trunc(value * 100), saturating.
std::int32_t HundredthsOf(double value);
// The page size of a Float trackbar, a tenth of the range in hundredths: |(max - min) * 10|
// truncated, at least 1.
std::int32_t FloatPageSize(double min, double max);
// The page size of an Int trackbar: |(max - min) / 10| with truncating division, at least 1.
std::int32_t IntPageSize(std::int32_t min, std::int32_t max);

// An angle in degrees as whole turns and the degrees within the turn, 0 <= degrees < 360:
// turns = trunc(value / 360), then one turn less when the rest is negative (-30 is -1 turn and
// 330 degrees, 400 is 1 turn and 40).
struct TurnsAndDegrees {
  std::int32_t turns;
  double degrees;
};
TurnsAndDegrees SplitAngle(double value);

// The angle the dial takes when the pointer lies (dx, dy) client pixels from its centre, y
// growing downwards: the pointer's direction measured clockwise from straight up (right is 90,
// down 180, left 270), in the whole turn nearest to the old angle, so that a drag across
// straight up stays continuous (350 dragged past up gives 370) and turns accumulate. An old angle
// whose last bit is worth more than a hundredth of a degree (beyond about 4.5e13) cannot hold a
// new direction beside its turns: the result is then the direction near its remainder of a turn,
// which shows the same iris. Nothing for a pointer on the centre.
std::optional<double> AngleFromVector(double oldDegrees, int dx, int dy);

// The needle's tip for a dial of radius r centred at (cx, cy): 0 degrees points up and the angle
// grows clockwise, any number of whole turns pointing as the remainder does; each coordinate
// truncated toward zero.
struct Point {
  int x, y;
};
Point NeedleTip(int cx, int cy, int radius, double degrees);

}  // namespace controls
