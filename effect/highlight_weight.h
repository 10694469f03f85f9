// The highlight selection: how strongly a pixel counts as a highlight, a weight from 0 to 1 from
// its hue, saturation and lightness against the ranges of a HighlightSelectionParams block.
//
// prepare_hsl_ranges turns the block into HslRanges once per row or tile; hsl_highlight_weight
// rates one pixel against them. Both are pure and may run on any number of threads at once.
#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "effect/settings.h"
#include "imaging/color.h"

// One component's range: lo..hi (hi inclusive for values not below lo), inv = 1 / (hi - lo) or 1
// for an empty range, the peak position mid = (peak + 1) / 2 within the range, and the shaping
// exponent (0 or below: no shaping).
struct HslComponentRange {
  double lo = 0.0;
  double hi = 0.0;
  double inv = 1.0;
  double mid = 1.0;
  double exponent = 0.0;
};

struct HslRanges {
  bool enabled = false;
  HslComponentRange hue;         // in turns (RgbToHsl's hue / 6)
  HslComponentRange saturation;  // 0..1
  HslComponentRange lightness;   // 0..1 (float formats: 0 and above)
};

// Fills `ranges` from `params`. Bounds are taken in either order plus the offset; hue and
// saturation, and for the integer formats (u16, u8) lightness too, are shifted by the whole
// turns below their lower bound, and a range a whole unit wide or wider becomes 1.00001 wide.
// `integerForm` selects the form of the u16 and u8 formats.
void prepare_hsl_ranges(const HighlightSelectionParams& params, HslRanges& ranges, bool integerForm);

// The weight of a colour in 0..1 units (gray as (v, 0, 0), two channels as (c0, c1, 0)).
// `clampFloat` is the float formats' rule: saturation and hue limited to 0..1, lightness raised
// to 0.
double hsl_weight_of_rgb(const HslRanges& ranges, double red, double green, double blue, bool clampFloat);

// The weight of the pixel whose colour elements start at `colours` (Colors contiguous elements of
// type T in the format's range 0..Max; an alpha element is not read). Callers of formats with
// alpha pass a copy whose colour they have premultiplied when the array is straight.
template <class T, int Colors, int Max>
double hsl_highlight_weight(const HslRanges& ranges, const T* colours) {
  if (!ranges.enabled) return 0.0;
  constexpr bool kFloat = std::is_floating_point_v<T>;
  const double factor = kFloat ? 1.0 : (Max == 32768 ? kInverse32768 : kInverse255);
  const auto value = [&](int i) { return kFloat ? double(colours[i]) : double(colours[i]) * factor; };
  const double red = value(0);
  const double green = Colors >= 2 ? value(1) : 0.0;
  const double blue = Colors >= 3 ? value(2) : 0.0;
  return hsl_weight_of_rgb(ranges, red, green, blue, kFloat);
}

// hsl_highlight_weight for colour elements widened to float (which holds every element value
// exactly): `factor` scales integer elements to 0..1 (PixelCodec::inverseMax); float
// elements are taken as they are.
template <int Colors>
double hsl_weight_of_elements(const HslRanges& ranges, const float* colours, bool isFloat, double factor) {
  if (!ranges.enabled) return 0.0;
  const auto value = [&](int i) { return isFloat ? double(colours[i]) : double(colours[i]) * factor; };
  const double red = value(0);
  const double green = Colors >= 2 ? value(1) : 0.0;
  const double blue = Colors >= 3 ? value(2) : 0.0;
  return hsl_weight_of_rgb(ranges, red, green, blue, isFloat);
}
