#include "ui/control_math.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace controls {
namespace {

// The dial's own constants: angles are split and compared with this pi and this whole turn,
// while the final conversion to degrees uses pi at full precision.
constexpr double kDialPi = 3.1415926535;
constexpr double kDialTurn = 6.283185307;
constexpr double kPi = 3.14159265358979323846;

// The text without the blanks around it, and whether it is the whole of a decimal number, the
// beginning of one, or neither.
struct Scanned {
  const char* begin;
  const char* end;
  TypedNumber kind;
};
Scanned Scan(const char* text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const char* begin = text;
  while (blank(*begin)) ++begin;
  const char* end = begin + std::strlen(begin);
  while (end > begin && blank(end[-1])) --end;
  Scanned scanned{begin, end, TypedNumber::kUnfinished};
  const char* at = begin;
  if (at < end && (*at == '+' || *at == '-')) ++at;
  int digits = 0;
  for (; at < end && digit(*at); ++at) ++digits;
  if (at < end && *at == '.') {
    for (++at; at < end && digit(*at); ++at) ++digits;
  }
  if (at == end) {
    if (digits > 0) scanned.kind = TypedNumber::kNumber;
    return scanned;
  }
  if (digits == 0 || (*at != 'e' && *at != 'E')) return scanned.kind = TypedNumber::kRefused, scanned;
  ++at;
  if (at < end && (*at == '+' || *at == '-')) ++at;
  if (at == end) return scanned;  // an exponent still to come
  while (at < end && digit(*at)) ++at;
  scanned.kind = at == end ? TypedNumber::kNumber : TypedNumber::kRefused;
  return scanned;
}

}  // namespace

std::optional<double> ParseNumber(const char* text) {
  if (text == nullptr) return std::nullopt;
  Scanned scanned = Scan(text);
  if (scanned.kind != TypedNumber::kNumber) return std::nullopt;
  // The decimal grammar is checked above: the conversion would also take "inf" and "nan".
  // from_chars reads with a decimal point whatever the process's locale, and takes no '+'.
  if (*scanned.begin == '+') ++scanned.begin;
  double value = 0;
  const auto [parsed, error] = std::from_chars(scanned.begin, scanned.end, value);
  if (error != std::errc() || parsed != scanned.end || !std::isfinite(value)) return std::nullopt;
  return value;
}

TypedNumber ClassifyNumber(const char* text) {
  if (text == nullptr) return TypedNumber::kUnfinished;
  const TypedNumber kind = Scan(text).kind;
  if (kind == TypedNumber::kNumber && !ParseNumber(text)) return TypedNumber::kRefused;
  return kind;
}

std::string FormatGeneral(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string FormatDegrees(double degrees) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", degrees);
  return text;
}

std::int32_t TruncateToInt32(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

std::int32_t HundredthsOf(double value) { return TruncateToInt32(value * 100); }

std::int32_t FloatPageSize(double min, double max) {
  const std::int32_t page = TruncateToInt32(std::fabs((max - min) * 10));
  return page < 1 ? 1 : page;
}

std::int32_t IntPageSize(std::int32_t min, std::int32_t max) {
  const long long page = std::llabs((static_cast<long long>(max) - min) / 10);
  return page < 1 ? 1 : page > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(page);
}

TurnsAndDegrees SplitAngle(double value) {
  std::int32_t turns = TruncateToInt32(value * (1.0 / 360));
  double degrees = value - 360.0 * turns;
  if (degrees < 0) {
    degrees += 360;
    turns -= 1;
  }
  return {turns, degrees};
}

std::optional<double> AngleFromVector(double oldDegrees, int dx, int dy) {
  const double length = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
  if (length == 0) return std::nullopt;
  const double nx = dx / length;
  const double ny = dy / length;
  // Clockwise from straight up: acos of the upward component on the right half, and the same
  // measured from straight down, plus half a turn, on the left half.
  const double theta = nx > 0 ? std::acos(-ny) : std::acos(ny) + kDialPi;

  // The old angle's whole turns are put aside exactly (std::fmod) and the new direction is
  // placed near its remainder. The turns come back unless the sum could no longer hold the
  // direction (its last bit worth more than a hundredth of a degree); they are then let go, as
  // the iris of an angle is that of its remainder anyway.
  const double remainder = std::fmod(oldDegrees, 360.0);
  const double wholeTurns = oldDegrees - remainder;
  const double r = remainder * kDialPi / 180;
  double turns = std::trunc(r / (2 * kDialPi));
  double frac = r - turns * (2 * kDialPi);
  if (frac < 0) {
    frac += kDialTurn;
    turns -= 1;
  }
  double base = turns * (2 * kDialPi);
  // Take the new direction in the turn that lies nearer to the old angle.
  if (nx > 0) {
    if (frac > kDialPi && frac > theta + kDialPi) base += kDialTurn;
  } else {
    if (frac < kDialPi && theta > kDialPi && theta - kDialPi > frac) base -= kDialTurn;
  }
  const double near = (theta + base) * 180 / kPi;
  if (wholeTurns == 0) return near;
  const double turned = wholeTurns + near;
  return std::fabs(std::nextafter(turned, 0.0) - turned) <= 0.01 ? turned : near;
}

Point NeedleTip(int cx, int cy, int radius, double degrees) {
  const double theta = std::fmod(degrees, 360.0) * kDialPi / 180;  // whole turns exactly away
  return {static_cast<int>(cx + radius * std::sin(theta)), static_cast<int>(cy - radius * std::cos(theta))};
}

}  // namespace controls
