// RefractFilter: displaces an image along the directions of an InfoBuffer.
// Only the uniform blur's refraction pass runs it, and no render reaches that pass; kept with its
// tests for the refraction that no setting switches on yet (ARCHITECTURE.md, "Code no render reaches").
//
// Every destination pixel starts as the source pixel at the same (x, y), as float. With
// n = samples + 1 (nothing more when n < 1), an n x n grid of sub-samples at the cell centres
// of the pixel's unit square looks up the InfoBuffer (placed against the source by the origins,
// bilinear, the edge pixel standing in for a missing neighbour); a sub-sample outside the
// buffer or with direction (0, 0) is skipped. Each other one moves by
//   (X kx S 255, Y ky S 255),  kx = amount / (scale_x 1000),  ky = amount / (scale_y 1000),
// and samples the source there bilinearly, positions outside mapped by the edge modes (1 to 3)
// or given the outside colour (times max). With c displaced sub-samples of average a and share
// s = c / n^2, each channel v becomes (v - a)(1 - s) + a. Channels are taken as stored, alpha
// included; nothing is clamped.
//
// Runs on the calling thread, reporting Progress(step H + y, total H, 0) after each row and
// stopping at the first other status. Allocates nothing. The source is a float work image
// holding its host format's elements as they are, maxValue that format's maximum, and the
// destination a float work array of the source's size. Compiled once per work layout
// (refract_catalogue.cpp).
#pragma once

#include <cstdint>

#include "imaging/edge_mode.h"
#include "imaging/filter.h"
#include "imaging/formats.h"
#include "imaging/pixel.h"
#include "refract/info_buffer_filter.h"

template <class Image, class Work, class Info>
class RefractFilter : public TalvenmarkFilter {
  using SrcPixel = typename Image::Pixel;
  using WorkPixel = typename Work::Pixel;
  static constexpr int kC = SrcPixel::kElements;
  static_assert(!Image::kStrided && SrcPixel::kIsFloat && SrcPixel::kExtraFloats == 0, "a float work source");
  static_assert(!Work::kStrided && WorkPixel::kIsFloat && WorkPixel::kElements == kC, "a float work copy");

 public:
  explicit RefractFilter(TalvenmarkHost* host_) : host(host_) {}

  [[nodiscard]] StatusCode execute(int step, int total) {
    StatusCode status = host->GetNoErrorCode();
    const int W = destination.width;
    const int H = destination.height;
    if (H <= 0) return status;
    const double kx = amount / (scale_x * 1000);
    const double ky = amount / (scale_y * 1000);
    // The outside colour in the format's range, in element order.
    double outside[kC];
    for (int c = 0; c < SrcPixel::kColors; ++c) outside[c] = outside_color[c] * maxValue;
    if constexpr (SrcPixel::kHasAlpha) outside[SrcPixel::kColors] = outside_color[3] * maxValue;
    const int n = samples + 1;
    const double d = 1.0 / n;
    for (int y = 0; y < H; ++y) {
      float* out = reinterpret_cast<float*>(destination.row(y));
      for (int x = 0; x < W; ++x, out += kC) {
        const std::byte* pixel = source.pixel_address(x, y);
        for (int c = 0; c < kC; ++c) out[c] = source_channel(pixel, c);
        if (n < 1) continue;
        int count = 0;
        double sum[kC] = {};
        for (int j = 0; j < n; ++j) {
          const double sy = (y - 0.5) + d / 2 + j * d;
          for (int i = 0; i < n; ++i) {
            const double sx = (x - 0.5) + d / 2 + i * d;
            float info[3];
            if (!lookup_info(sx + source.originX - info_buffer.originX,
                             sy + source.originY - info_buffer.originY, info)) {
              continue;
            }
            ++count;
            double px = sx + ((info[0] * kx) * info[2]) * 255;
            double py = sy + ((info[1] * ky) * info[2]) * 255;
            const bool insideX = MapEdgeCoordinate(px, edge_mode_x, W);
            const bool insideY = MapEdgeCoordinate(py, edge_mode_y, H);
            double sample[kC];
            if ((!insideX && is_color(edge_mode_x)) || (!insideY && is_color(edge_mode_y))) {
              for (int c = 0; c < kC; ++c) sample[c] = outside[c];
            } else {
              sample_source(px, py, sample);
            }
            for (int c = 0; c < kC; ++c) sum[c] += sample[c];
          }
        }
        if (count > 0) {
          const double share = static_cast<double>(count) / (n * n);
          for (int c = 0; c < kC; ++c) {
            const double a = sum[c] * (1.0 / count);
            out[c] = static_cast<float>((out[c] - a) * (1 - share) + a);
          }
        }
      }
      status = host->Progress(step * H + y, total * H, 0);
      if (status != host->GetNoErrorCode()) return status;
    }
    return status;
  }

  TalvenmarkHost* host;
  Image source;
  Work destination;
  Info info_buffer;
  double amount = 0.0;
  std::int32_t samples = 0;
  EdgeMode edge_mode_x = edge_mode::kMirror;
  EdgeMode edge_mode_y = edge_mode::kMirror;
  double outside_color[4] = {0.0, 0.0, 0.0, 1.0};
  double scale_x = 1.0;
  double scale_y = 1.0;
  double maxValue = 1.0;  // the source's format's maximum: 1 (float), 32768 or 255

 private:
  // Modes 1 to 3 bring every position inside; any other stands for the outside colour.
  static bool is_color(EdgeMode mode) { return mode < edge_mode::kBorder || mode > edge_mode::kRepeat; }

  // Element c of a source pixel, layout order: colours, then alpha.
  static double source_channel(const std::byte* pixel, int c) {
    const int index = c < SrcPixel::kColors ? SrcPixel::Layout::kColorIndex[c] : SrcPixel::kAlphaIndex;
    return load_channel<SrcPixel>(pixel, index);
  }

  // Bilinear corners of position v in 0 .. size: v0, v1 (v0 on the last index) and the fraction.
  static void corners(double v, int size, int* v0, int* v1, double* f) {
    *v0 = static_cast<int>(v);
    *v1 = *v0 + 1 < size ? *v0 + 1 : *v0;
    *f = v - *v0;
  }

  // The InfoBuffer at (ix, iy), bilinear, each element summed in float; false when outside or
  // when the direction is (0, 0).
  bool lookup_info(double ix, double iy, float* info) const {
    if (!(ix >= 0 && iy >= 0 && ix < info_buffer.width && iy < info_buffer.height)) return false;
    int x0, x1, y0, y1;
    double fx, fy;
    corners(ix, info_buffer.width, &x0, &x1, &fx);
    corners(iy, info_buffer.height, &y0, &y1, &fy);
    const auto at = [&](int x, int y) {
      return reinterpret_cast<const float*>(info_buffer.pixel_address(x, y));
    };
    const float* p00 = at(x0, y0);
    const float* p10 = at(x1, y0);
    const float* p11 = at(x1, y1);
    const float* p01 = at(x0, y1);
    for (int e = 0; e < 3; ++e) {
      float s = static_cast<float>((1 - fx) * (1 - fy) * p00[e]);
      s = static_cast<float>(s + fx * (1 - fy) * p10[e]);
      s = static_cast<float>(s + fx * fy * p11[e]);
      s = static_cast<float>(s + (1 - fx) * fy * p01[e]);
      info[e] = s;
    }
    return !(info[0] == 0 && info[1] == 0);
  }

  // The source at (px, py) inside it, bilinear in double.
  void sample_source(double px, double py, double* out) const {
    int x0, x1, y0, y1;
    double fx, fy;
    corners(px, source.width, &x0, &x1, &fx);
    corners(py, source.height, &y0, &y1, &fy);
    const std::byte* p00 = source.pixel_address(x0, y0);
    const std::byte* p10 = source.pixel_address(x1, y0);
    const std::byte* p11 = source.pixel_address(x1, y1);
    const std::byte* p01 = source.pixel_address(x0, y1);
    for (int c = 0; c < kC; ++c) {
      out[c] = (1 - fx) * (1 - fy) * source_channel(p00, c) + fx * (1 - fy) * source_channel(p10, c) +
               fx * fy * source_channel(p11, c) + (1 - fx) * fy * source_channel(p01, c);
    }
  }
};

#define DV_DECLARE_REFRACT_FILTER(K) \
  extern template class RefractFilter<WorkArray<K>, WorkArray<K>, InfoBuffer>;
DV_FOR_EACH_WORK_LAYOUT(DV_DECLARE_REFRACT_FILTER)
#undef DV_DECLARE_REFRACT_FILTER
