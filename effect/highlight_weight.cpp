#include "effect/highlight_weight.h"

#include <cmath>
#include <cstdint>

namespace {

void prepare_component(HslComponentRange& range, double a, double b, double peak, double exponent,
                       double offset, bool normalise) {
  double lo = offset + (a > b ? b : a);
  double hi = offset + (a > b ? a : b);
  if (normalise) {
    // Shift by the whole turns below lo, so that lo lies in [0, 1).
    const std::int32_t k = lo >= 0.0 ? static_cast<std::int32_t>(lo) : static_cast<std::int32_t>(lo - 1.0);
    hi -= k;
    lo -= k;
    if (hi >= lo + 1.0) hi = lo + 1.00001;
  }
  range.lo = lo;
  range.hi = hi;
  // A range too narrow for its reciprocal (a subnormal width) counts as one of zero width.
  const double inv = 1.0 / (hi - lo);
  range.inv = hi == lo || !std::isfinite(inv) ? 1.0 : inv;
  range.mid = (peak + 1.0) * 0.5;
  range.exponent = exponent;
}

// In range when lo <= x <= hi, or when x < lo and x + 1 < hi (x + 1 then stands for x).
bool in_range(const HslComponentRange& range, double& x) {
  if (x < range.lo) {
    x += 1.0;
    return x < range.hi;
  }
  return x <= range.hi;
}

// Tent from 0 at lo through 1 at the peak to 0 at hi.
double tent(const HslComponentRange& range, double x) {
  const double u = (x - range.lo) * range.inv;
  if (u < range.mid) return u / range.mid;
  if (range.mid == 1.0) return 1.0;
  return 1.0 - (u - range.mid) / (1.0 - range.mid);
}

}  // namespace

void prepare_hsl_ranges(const HighlightSelectionParams& p, HslRanges& ranges, bool integerForm) {
  ranges.enabled = p.enabled;
  prepare_component(ranges.hue, p.hue_low, p.hue_high, p.hue_peak, p.hue_exponent, p.hue_offset, true);
  prepare_component(ranges.saturation, p.saturation_low, p.saturation_high, p.saturation_peak,
                    p.saturation_exponent, p.saturation_offset, true);
  // The integer forms shift lightness like the cyclic hue, which would move a range of zero width
  // at lightness 1 (Low = High = 255) onto lightness 0 and select black. Such a range stays where
  // it was asked for, as in the float forms.
  const bool zeroWidth = p.lightness_low == p.lightness_high;
  prepare_component(ranges.lightness, p.lightness_low, p.lightness_high, p.lightness_peak,
                    p.lightness_exponent, p.lightness_offset, integerForm && !zeroWidth);
}

double hsl_weight_of_rgb(const HslRanges& ranges, double red, double green, double blue, bool clampFloat) {
  if (!ranges.enabled) return 0.0;
  {
    // Most pixels lie outside the lightness range: that test first, on the lightness alone.
    double max;
    double min;
    RgbMaxMin(red, green, blue, max, min);
    double l = (max + min) * 0.5;
    if (clampFloat && l < 0.0) l = 0.0;
    if (!in_range(ranges.lightness, l)) return 0.0;
  }
  double lightness = 0.0;
  double saturation = 0.0;
  double hue = 0.0;
  RgbToHsl(red, green, blue, lightness, saturation, hue);
  double h = hue * 0.16666666666666666;
  double s = saturation;
  double l = lightness;
  if (clampFloat) {
    s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
    h = h < 0.0 ? 0.0 : (h > 1.0 ? 1.0 : h);
    if (l < 0.0) l = 0.0;
  }
  const bool inside =
      in_range(ranges.hue, h) && in_range(ranges.saturation, s) && in_range(ranges.lightness, l);
  if (!inside) return 0.0;
  double weight = 1.0;
  if (ranges.hue.exponent > 0.0) weight *= std::pow(tent(ranges.hue, h), ranges.hue.exponent);
  if (ranges.saturation.exponent > 0.0)
    weight *= std::pow(tent(ranges.saturation, s), ranges.saturation.exponent);
  if (ranges.lightness.exponent > 0.0)
    weight *= std::pow(tent(ranges.lightness, l), ranges.lightness.exponent);
  return weight;
}
