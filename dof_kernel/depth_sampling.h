// The one place where the depth map is read: a depth-map byte becomes a depth amount in 0..1,
// mapped through the depth range, inverted on request and shaped by the depth-curve table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effect/rec709.h"
#include "imaging/pixel.h"

// The value read at a depth-map pixel inside the map: its byte in modes 1 and 3, 255 in mode 2,
// 0 in any other mode.
inline int depth_value_of_pixel(const std::byte* pixel, int mode) {
  if (mode == 1 || mode == 3) return std::to_integer<int>(*pixel);
  return mode == 2 ? 255 : 0;
}

// The value that the depth sampling reads at (x, y) of the map's own array (the caller has
// translated the position by the origins): that of the pixel there; 0 at positions outside the
// map and for a map without data. Pure; any thread.
inline int depth_value(const MaskArray& map, int x, int y, int mode) {
  if (map.data == nullptr || static_cast<std::uint32_t>(x) >= static_cast<std::uint32_t>(map.width) ||
      static_cast<std::uint32_t>(y) >= static_cast<std::uint32_t>(map.height)) {
    return 0;
  }
  return depth_value_of_pixel(map.pixel_address(x, y), mode);
}

// The depth amount of a read value 0..255: value / 255 mapped through the depth range, inverted
// on request and shaped by the depth-curve table (kTableSize floats). Pure; any thread.
inline double depth_amount_of_value(const float* table, bool invert, int value, double low, double high) {
  const double d = value * kInverse255;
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
  return table[static_cast<int>(t * kTableLast)];
}

// The depth amount at (x, y) of the map's own array: the amount of the value read there.
// Pure; any thread.
inline double sample_depth_amount(const float* table, bool invert, const MaskArray& map, int x, int y,
                                  int mode, double low, double high) {
  return depth_amount_of_value(table, invert, depth_value(map, x, y, mode), low, high);
}

// Blur level of a depth amount: amount x 255 truncated; only an amount of exactly 1 reaches 255.
inline int blur_level(double amount) { return static_cast<int>(amount * 255.0) & 0xff; }
