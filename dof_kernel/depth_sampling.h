// The one place where the depth map is read: a depth-map byte becomes a depth amount in 0..1,
// mapped through the depth range, inverted on request and shaped by the depth-curve table.
#pragma once

#include <cstdint>

#include "imaging/pixel.h"

// The depth amount at (x, y) of the map's own array (the caller has translated the position by the
// origins). Positions outside the map, a map without data and a mode other than 1, 2 and 3 read as
// depth 0 before the range, the inversion and the curve. `table` holds 32768 floats.
// Pure; any thread.
inline double sample_depth_amount(const float* table, bool invert, const MaskArray& map, int x, int y,
                                  int mode, double low, double high) {
  double d = 0.0;
  if (map.data != nullptr && static_cast<std::uint32_t>(x) < static_cast<std::uint32_t>(map.width) &&
      static_cast<std::uint32_t>(y) < static_cast<std::uint32_t>(map.height)) {
    int value = 0;
    if (mode == 1 || mode == 3) {
      value = *reinterpret_cast<const std::uint8_t*>(map.pixel_address(x, y));
    } else if (mode == 2) {
      value = 255;
    }
    d = value * kInverse255;
  }
  double t;
  if (d < low) {
    t = 0.0;
  } else if (d > high) {
    t = 1.0;
  } else {
    t = high - low > 0.0 ? (d - low) / (high - low) : 0.0;
  }
  if (invert) t = 1.0 - t;
  // Written so that a NaN range lands on 0: the index stays inside the table for any input.
  if (!(t > 0.0)) t = 0.0;
  if (t > 1.0) t = 1.0;
  return table[static_cast<int>(t * 32767)];
}

// Blur level of a depth amount: amount x 255 truncated; only an amount of exactly 1 reaches 255.
inline int blur_level(double amount) { return static_cast<int>(amount * 255.0) & 0xff; }
