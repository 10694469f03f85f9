// FillInfoBufferFilter: fills an InfoBuffer with the direction in which a map grows around each
// pixel and a strength taken from a second map.
// Only the uniform blur's refraction pass runs it, and no render reaches that pass; kept with its
// tests for the refraction that no setting switches on yet (ARCHITECTURE.md, "Code no render reaches").
//
// InfoBuffer: three floats per pixel, packed 12 bytes apart: direction x = sin(theta + phi),
// direction y = cos(theta + phi), strength. theta is the angle of the local gradient of the
// direction map, measured from +y (down) towards +x (right) in [0, 2 pi); phi = angle_offset.
// Where the gradient is 0 or the pixel lies outside the direction map both directions are 0.
// The strength is the strength map's value / max, divided by the largest strength in the
// buffer (left as it is when that is 0); 0 outside the strength map.
//
// Each map is centred on the buffer: buffer pixel (x, y) reads map pixel
// (x - (W - wd) / 2, y - (H - hd) / 2). The gradient takes a 5 x 5 neighbourhood without its
// centre column (row); positions outside the map reflect with the edge pixel repeated (-1 reads
// 0, -2 reads 1), and a map one pixel wide or high clamps its reads to that pixel:
//   gx = [col +1, rows -1..1] + [col +2, rows -2..2] - [col -1, rows -1..1] - [col -2, rows -2..2],
//   gy likewise with rows and columns exchanged.
// Map values by channel setting c: c <= 1 the gray weights times alpha / max (the gray value in
// the gray formats), 2 alpha (max without alpha), 3 the first, 4 the second, 5 and above the
// third colour channel (0 where the layout lacks it).
//
// Runs on the calling thread, row by row, reporting Progress(H step + y, H total, 0) after each
// row; a status other than no error stops the filling, the normalisation still runs over every
// row, and the status is returned. Allocates nothing.
//
// The maps are float work images holding their host format's elements as they are (the host's
// range, straight or premultiplied as stored), and maxValue is that format's maximum; the
// float formats are those of maximum 1. Compiled once per work layout (refract_catalogue.cpp).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imaging/color.h"
#include "imaging/filter.h"
#include "imaging/formats.h"
#include "imaging/pixel.h"

using InfoPixel = PixelRGB<LayoutEmptyPixel, float, false, 3, 1>;
using InfoBuffer = PixelArray<InfoPixel, false>;

// The value of a map pixel (a work pixel holding the elements of a format of maximum `max`)
// under channel setting c, in the format's range. The gray float formats' luminance is a float.
template <class Pixel>
double map_value(const std::byte* pixel, int c, double max) {
  static_assert(Pixel::kIsFloat, "a float work pixel");
  const bool floatFormat = max == 1.0;
  const auto at = [pixel](int i) {
    return static_cast<double>(load_element<float>(pixel + i * sizeof(float)));
  };
  if (c <= 1) {
    const int* index = Pixel::Layout::kColorIndex;
    if (Pixel::kColors == 1 && floatFormat) {
      float v = load_element<float>(pixel);
      if constexpr (Pixel::kHasAlpha) v = v * load_element<float>(pixel + Pixel::kAlphaIndex * sizeof(float));
      return v;
    }
    double v = at(index[0]);
    if constexpr (Pixel::kColors == 2) v = kGrayRed * at(index[0]) + kGrayGreen * at(index[1]);
    if constexpr (Pixel::kColors == 3)
      v = (kGrayRed * at(index[0]) + kGrayGreen * at(index[1])) + kGrayBlue * at(index[2]);
    if constexpr (Pixel::kHasAlpha) {
      const double inv = floatFormat ? 1.0 : 1.0 / max;
      v *= floatFormat ? at(Pixel::kAlphaIndex) : at(Pixel::kAlphaIndex) * inv;
    }
    return v;
  }
  // Selector c - 2: 0 alpha (max without), 1 .. 3 the colour channels (0 beyond the layout's).
  const int sel = c - 2;
  if (sel == 0) return Pixel::kHasAlpha ? at(Pixel::kAlphaIndex) : max;
  const int channel = sel == 1 ? 0 : (sel == 2 ? 1 : 2);
  if (channel >= Pixel::kColors) return 0.0;
  return at(Pixel::Layout::kColorIndex[channel]);
}

template <class Image, class Info>
class FillInfoBufferFilter : public TalvenmarkFilter {
  using Pixel = typename Image::Pixel;
  static_assert(!Image::kStrided && Pixel::kIsFloat && Pixel::kExtraFloats == 0, "float work maps");

 public:
  explicit FillInfoBufferFilter(TalvenmarkHost* host_) : host(host_) {}

  [[nodiscard]] StatusCode execute(int step, int total) {
    StatusCode status = host->GetNoErrorCode();
    const int W = info_buffer.width;
    const int H = info_buffer.height;
    if (strength_map.width == 0) return status;
    double largest = 0.0;
    const int ox = (W - direction_map.width) / 2;
    const int oy = (H - direction_map.height) / 2;
    const int sx0 = (W - strength_map.width) / 2;
    const int sy0 = (H - strength_map.height) / 2;
    const double invMax = maxValue == 1.0 ? 1.0 : 1.0 / maxValue;
    for (int y = 0; y < H; ++y) {
      float* out = reinterpret_cast<float*>(info_buffer.row(y));
      for (int x = 0; x < W; ++x, out += 3) {
        direction(x - ox, y - oy, out);
        const int tx = x - sx0;
        const int ty = y - sy0;
        float s = 0.0f;
        if (tx >= 0 && ty >= 0 && tx < strength_map.width && ty < strength_map.height) {
          s = static_cast<float>(
              map_value<Pixel>(strength_map.pixel_address(tx, ty), strength_channel, maxValue) * invMax);
        }
        out[2] = s;
        if (static_cast<double>(s) > largest) largest = s;
      }
      status = host->Progress(H * step + y, H * total, 0);
      if (status != host->GetNoErrorCode()) break;
    }
    if (largest != 0.0) {
      for (int y = 0; y < H; ++y) {
        float* out = reinterpret_cast<float*>(info_buffer.row(y));
        for (int x = 0; x < W; ++x) out[3 * x + 2] = static_cast<float>(out[3 * x + 2] / largest);
      }
    }
    return status;
  }

  TalvenmarkHost* host;
  Info info_buffer;
  Image direction_map;
  Image strength_map;
  std::int32_t direction_channel = 1;
  std::int32_t strength_channel = 1;
  double angle_offset = 0.0;
  double maxValue = 1.0;  // the maps' format's maximum: 1 (float), 32768 or 255

 private:
  // Reflects a neighbourhood position into 0 .. size - 1, the edge pixel repeated.
  static int reflect(int i, int size) {
    if (i < 0) i = -i - 1;
    if (i >= size) i = 2 * size - i - 1;
    return std::clamp(i, 0, size - 1);
  }

  // The two sums of each gradient, formed in V: the near line of three, then the far line of five.
  template <class V>
  void gradient(int cx, int cy, double* gx, double* gy) const {
    const int wd = direction_map.width;
    const int hd = direction_map.height;
    const auto v = [&](int dx, int dy) {
      const std::byte* p = direction_map.pixel_address(reflect(cx + dx, wd), reflect(cy + dy, hd));
      return static_cast<V>(map_value<Pixel>(p, direction_channel, maxValue));
    };
    const auto side = [&](int near, bool columns) {
      const int far = 2 * near;
      V s = 0;
      for (int k = -1; k <= 1; ++k) s += columns ? v(near, k) : v(k, near);
      for (int k = -2; k <= 2; ++k) s += columns ? v(far, k) : v(k, far);
      return s;
    };
    *gx = static_cast<double>(side(1, true) - side(-1, true));
    *gy = static_cast<double>(side(1, false) - side(-1, false));
  }

  void direction(int cx, int cy, float* out) const {
    out[0] = 0.0f;
    out[1] = 0.0f;
    const int wd = direction_map.width;
    const int hd = direction_map.height;
    if (cx < 0 || cy < 0 || cx >= wd || cy >= hd) return;
    double gx = 0;
    double gy = 0;
    // The gray float formats sum their float luminance in float.
    if (maxValue == 1.0 && Pixel::kColors == 1 && direction_channel <= 1) {
      gradient<float>(cx, cy, &gx, &gy);
    } else {
      gradient<double>(cx, cy, &gx, &gy);
    }
    if (gx == 0 && gy == 0) return;
    double theta = std::acos(gy / std::sqrt(gy * gy + gx * gx));
    if (gx < 0) theta = 6.283185307179586 - theta;
    const double a = theta + angle_offset;
    out[0] = static_cast<float>(std::sin(a));
    out[1] = static_cast<float>(std::cos(a));
  }
};

#define DV_DECLARE_FILL_INFO_BUFFER(K) extern template class FillInfoBufferFilter<WorkArray<K>, InfoBuffer>;
DV_FOR_EACH_WORK_LAYOUT(DV_DECLARE_FILL_INFO_BUFFER)
#undef DV_DECLARE_FILL_INFO_BUFFER
