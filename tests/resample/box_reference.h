// The box average of a source computed directly: every source cell the box touches, weighted
// by the length of its overlap along each axis, with outside cells taken as the cell that
// MapEdgeCoordinate gives (modes 1 to 3) or as 0. An independent statement of what the
// summed-area sampler computes.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/edge_mode.h"
#include "imaging/pixel.h"

// The values the table sums for pixel (x, y): colour premultiplied by alpha / max when the
// source is straight.
template <class Array>
std::vector<double> table_values(const Array& a, int x, int y) {
  using P = typename Array::Pixel;
  using T = typename P::Element;
  std::vector<double> v(P::kElements);
  const std::byte* pixel = a.pixel_address(x, y);
  for (int c = 0; c < P::kColors; ++c) v[c] = load_element<T>(pixel + P::Layout::kColorIndex[c] * sizeof(T));
  if constexpr (P::kHasAlpha) {
    const double alpha = load_element<T>(pixel + P::kAlphaIndex * sizeof(T));
    if (!a.premultiplied) {
      for (int c = 0; c < P::kColors; ++c) v[c] *= alpha / P::kMaxValue;
    }
    v[P::kColors] = alpha;
  }
  return v;
}

// The average over the box covering x0 .. x1 + 1 and y0 .. y1 + 1 in cell terms, then clamped
// from above as the sampler clamps (integer channels to max, float alpha to 1).
template <class Array>
std::vector<double> box_average(const Array& a, EdgeMode modeX, EdgeMode modeY, double x0, double x1,
                                double y0, double y1) {
  using P = typename Array::Pixel;
  const auto maps = [](EdgeMode m) { return m >= 1 && m <= 3; };
  std::vector<double> sum(P::kElements, 0.0);
  const double right = x1 + 1;
  const double bottom = y1 + 1;
  for (int j = static_cast<int>(std::floor(y0)); j < bottom; ++j) {
    const double wy = std::min(j + 1.0, bottom) - std::max(double(j), y0);
    if (wy <= 0) continue;
    for (int i = static_cast<int>(std::floor(x0)); i < right; ++i) {
      const double wx = std::min(i + 1.0, right) - std::max(double(i), x0);
      if (wx <= 0) continue;
      int mi = i;
      int mj = j;
      const bool inX = MapEdgeCoordinate(mi, modeX, a.width) || maps(modeX);
      const bool inY = MapEdgeCoordinate(mj, modeY, a.height) || maps(modeY);
      if (!inX || !inY) continue;
      const std::vector<double> v = table_values(a, mi, mj);
      for (int c = 0; c < P::kElements; ++c) sum[c] += wx * wy * v[c];
    }
  }
  const double area = (right - x0) * (bottom - y0);
  for (double& s : sum) s /= area;
  if constexpr (P::kIsFloat) {
    if constexpr (P::kHasAlpha) sum[P::kColors] = std::min(sum[P::kColors], 1.0);
  } else {
    for (double& s : sum) s = std::min(s, double(P::kMaxValue));
  }
  return sum;
}
