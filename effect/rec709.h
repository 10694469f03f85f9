// The Rec. 709 transfer function and its inverse in double precision, and the 1/32767 table grid
// on which the integer formats look them up.
#pragma once

#include <cmath>

// Linear value of an encoded value: x / 4.5 up to and including 0.081, else ((x + 0.099) / 1.099)
// raised to 1 / 0.45. No clamp; a negative value takes the linear branch, NaN the power branch.
inline double decode_rec709(double x) {
  if (x <= 0.081) return x * 0.2222222222222222;
  return std::pow((x + 0.099) * 0.9099181073703367, 2.2222222222222223);
}

// Encoded value of a linear value: 4.5 c below 0.018, else 1.099 c^0.45 - 0.099. No clamp.
inline double encode_rec709(double c) {
  if (c < 0.018) return c * 4.5;
  return 1.099 * std::pow(c, 0.45) - 0.099;
}

// Encodes three consecutive floats in place (red, green, blue); nothing after them is touched.
inline void encode_rec709(float* rgb) {
  for (int i = 0; i < 3; ++i) rgb[i] = static_cast<float>(encode_rec709(static_cast<double>(rgb[i])));
}

// Grid point i of the 32768-entry tables stands for i / 32767 (kTableLast): the last point is 1.
constexpr double kTableStep = 3.051850947599719e-05;
constexpr int kTableSize = 32768;
constexpr int kTableLast = kTableSize - 1;

// Index of a format value v (already limited to 0..max) on the table grid: the grid point at or
// below v, with invMax the double 1/max of the format.
inline int table_index(double v, double invMax) { return static_cast<int>(v * invMax * kTableLast); }
