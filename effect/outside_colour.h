// The outside colour of the Color edge mode in a host format's range, as both effects read it.
#pragma once

#include "effect/settings.h"
#include "imaging/pixel_codec.h"

// `out` receives the format's elements in carried order (the colours, then alpha where the
// format has it): each 0..1 component times the format's maximum, the product formed in single
// precision (float formats keep the components as they are).
inline void outside_in_range(const OutsideParams& outside, const PixelCodec& codec, double* out) {
  const auto max = static_cast<float>(codec.maxValue);
  const float components[3] = {outside.red, outside.green, outside.blue};
  for (int c = 0; c < codec.colors && c < 3; ++c) out[c] = static_cast<double>(components[c] * max);
  if (codec.alpha) out[codec.colors] = static_cast<double>(outside.alpha * max);
}
