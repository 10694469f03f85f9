// Summed-area tables and the box sums and box averages taken from them.
//
// The table of a source image has the source's size; entry (x, y) holds, per channel, the sum
// of the source over the pixels (i, j) with i <= x and j <= y, as C single-precision floats
// (C = the elements of the source pixel: colour channels in element order, then alpha). Values
// stay in the source's own range; colour is premultiplied by alpha (by alpha / max for integer
// elements) when the source has alpha and is straight.
//
// A rectangle (x0, x1, y0, y1) of whole cells covers the columns x0 + 1 .. x1 and the rows
// y0 + 1 .. y1. What lies outside the image follows one edge mode per axis: under kBorder,
// kMirror and kRepeat an outside cell is the cell that MapEdgeCoordinate maps it to; under any
// other mode it adds nothing but still counts as a cell (value 0).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "hostsvc/talvenmark_host.h"
#include "imaging/edge_mode.h"
#include "imaging/formats.h"
#include "imaging/pixel.h"
#include "imaging/pixel_codec.h"

// A host image of a format known only at run time, read through the format's codec: the
// channels of work layout L (WorkArray<L>), the element values and maximum of the codec's format.
// It stands where a typed host array would, so that a resampler compiles once per work layout.
template <PixelFormat L>
struct CodecImage {
  using Pixel = typename WorkArray<L>::Pixel;  // the channels only; values and maximum as the codec's
  static constexpr bool kStrided = true;

  CodecImage() = default;
  CodecImage(const PixelCodec& codec_, const PixelView& view_)
      : codec(&codec_),
        width(view_.width),
        height(view_.height),
        originX(view_.originX),
        originY(view_.originY),
        premultiplied(view_.premultiplied),
        view(view_) {}

  const std::byte* pixel_address(int x, int y) const { return view.pixel_address(x, y); }

  const PixelCodec* codec = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t originX = 0;
  std::int32_t originY = 0;
  bool premultiplied = false;
  PixelView view;
};

// What a resampler asks of a source: whether its elements are float, and its format's maximum.
template <class Src>
constexpr bool source_is_float(const Src&) {
  return Src::Pixel::kIsFloat;
}
template <class Src>
constexpr double source_max(const Src&) {
  return Src::Pixel::kMaxValue;
}
template <PixelFormat L>
bool source_is_float(const CodecImage<L>& source) {
  return source.codec->isFloat;
}
template <PixelFormat L>
double source_max(const CodecImage<L>& source) {
  return source.codec->maxValue;
}

// The table entry of a C-channel source: C floats.
template <int C>
using AreaTablePixel = PixelRGB<LayoutEmptyPixel, float, false, C, 1>;
template <int C>
using AreaTableArray = PixelArray<AreaTablePixel<C>, false>;
// The table type of a source array type.
template <class Src>
using AreaTableOf = AreaTableArray<Src::Pixel::kElements>;

namespace area_detail {
// The values of one source pixel as the table sums them: element type converted exactly,
// colour multiplied by alpha (by alpha * (1/max), 1/max a double, for integer elements) when
// the source is straight.
template <PixelFormat L>
inline void pixel_values(const CodecImage<L>& source, const std::byte* pixel, double* v) {
  using P = typename CodecImage<L>::Pixel;
  float elements[P::kElements];
  source.codec->load(pixel, 0, 1, elements, P::kElements);
  for (int c = 0; c < P::kColors; ++c) v[c] = elements[c];
  if constexpr (P::kHasAlpha) {
    const double a = elements[P::kColors];
    if (!source.premultiplied) {
      double share = a;
      if (source.codec->maxValue != 1) share = a * (1.0 / static_cast<double>(source.codec->maxValue));
      for (int c = 0; c < P::kColors; ++c) v[c] *= share;
    }
    v[P::kColors] = a;
  }
}
template <class Src>
inline void pixel_values(const Src& source, const std::byte* pixel, double* v) {
  using P = typename Src::Pixel;
  using T = typename P::Element;
  for (int c = 0; c < P::kColors; ++c) {
    v[c] = static_cast<double>(load_element<T>(pixel + P::Layout::kColorIndex[c] * sizeof(T)));
  }
  if constexpr (P::kHasAlpha) {
    const double a = static_cast<double>(load_element<T>(pixel + P::kAlphaIndex * sizeof(T)));
    if (!source.premultiplied) {
      double share = a;
      if constexpr (P::kMaxValue != 1) share = a * (1.0 / static_cast<double>(P::kMaxValue));
      for (int c = 0; c < P::kColors; ++c) v[c] *= share;
    }
    v[P::kColors] = a;
  }
}

// One run of image cells first .. last (inclusive) that a range of cells along one axis covers
// `weight` times.
struct AxisRun {
  std::int32_t first;
  std::int32_t last;
  std::int64_t weight;
};
inline constexpr int kMaxAxisRuns = 32;

// Splits the cells lo .. hi (inclusive; none when lo > hi) of an axis of `size` cells into runs
// of image cells such that, for every f, the sum of f(MapEdgeCoordinate(v)) over the range equals
// the sum over the runs of weight * (f(first) + .. + f(last)); cells outside are left out under
// modes other than 1 to 3. At most kMaxAxisRuns runs, however far the range reaches. Returns the
// number of runs written.
int decompose_axis(EdgeMode mode, std::int32_t lo, std::int32_t hi, std::int32_t size, AxisRun* runs);
}  // namespace area_detail

// Fills `table` (the source's width and height, rowBytes = width * 4C) from `source`, row by
// row on the calling thread. Row sums are held in double; each entry is the single-precision
// rounding of the rounded entry above plus its row's running sum. After row y it reports
// Progress(H * step + y, H * total, 0) and returns the first status other than no error (the
// rows below stay unwritten). A source without rows returns no error without a report.
template <class Src>
[[nodiscard]] StatusCode build_area_table(int step, int total, TalvenmarkHost* host, Src source,
                                          AreaTableOf<Src> table) {
  constexpr int C = Src::Pixel::kElements;
  const StatusCode ok = host->GetNoErrorCode();
  if (source.height < 1) return ok;
  StatusCode status = ok;
  for (int y = 0; y < source.height; ++y) {
    double rowSum[C] = {};
    float* entry = reinterpret_cast<float*>(table.row(y));
    const float* above = y > 0 ? reinterpret_cast<const float*>(table.row(y - 1)) : nullptr;
    for (int x = 0; x < source.width; ++x) {
      double v[C];
      area_detail::pixel_values(source, source.pixel_address(x, y), v);
      for (int c = 0; c < C; ++c) {
        rowSum[c] += v[c];
        const double sum = above != nullptr ? static_cast<double>(above[x * C + c]) + rowSum[c] : rowSum[c];
        entry[x * C + c] = static_cast<float>(sum);
      }
    }
    status = host->Progress(source.height * step + y, source.height * total, 0);
    if (status != ok) return status;
  }
  return status;
}

// Sums the table over the rectangle (x0, x1, y0, y1) into out[0 .. C-1] (set first to 0) and
// returns its cell count (x1 - x0) * (y1 - y0), outside cells included. `width` and `height` are
// the image's. Four table reads for a rectangle inside the image; a rectangle reaching outside
// under modes 1 to 3 costs a bounded number of reads however far it reaches.
template <int C>
std::int64_t sum_area_rect(const AreaTableArray<C>& table, double* out, EdgeMode modeX, EdgeMode modeY,
                           std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1,
                           std::int32_t width, std::int32_t height) {
  const std::int64_t count = (std::int64_t{x1} - x0) * (std::int64_t{y1} - y0);
  for (int c = 0; c < C; ++c) out[c] = 0.0;
  const auto at = [&table](std::int32_t x, std::int32_t y) {
    return reinterpret_cast<const float*>(table.row(y)) + std::ptrdiff_t(x) * C;
  };
  const auto maps = [](EdgeMode mode) {
    return mode == edge_mode::kBorder || mode == edge_mode::kMirror || mode == edge_mode::kRepeat;
  };

  if (!maps(modeX) && !maps(modeY)) {
    // Only the part inside the image adds; a bound below 0 stands for the virtual zero row or
    // column -1 of the table.
    if (x1 < 0 || x0 >= width || y1 < 0 || y0 >= height || x1 <= x0 || y1 <= y0) return count;
    x1 = x1 < width - 1 ? x1 : width - 1;
    y1 = y1 < height - 1 ? y1 : height - 1;
    for (int c = 0; c < C; ++c) {
      if (x0 >= 0 && y0 >= 0) out[c] += at(x0, y0)[c];
      out[c] += at(x1, y1)[c];
      if (y0 >= 0) out[c] -= at(x1, y0)[c];
      if (x0 >= 0) out[c] -= at(x0, y1)[c];
    }
    return count;
  }

  // Outside cells are the cells MapEdgeCoordinate gives: each axis becomes runs of image cells
  // with multiplicities, and the rectangle the weighted sum of the products of runs.
  area_detail::AxisRun columns[area_detail::kMaxAxisRuns];
  area_detail::AxisRun rows[area_detail::kMaxAxisRuns];
  const int nc = area_detail::decompose_axis(modeX, x0 + 1, x1, width, columns);
  const int nr = area_detail::decompose_axis(modeY, y0 + 1, y1, height, rows);
  for (int j = 0; j < nr; ++j) {
    const auto& r = rows[j];
    for (int i = 0; i < nc; ++i) {
      const auto& k = columns[i];
      const double weight = static_cast<double>(k.weight) * static_cast<double>(r.weight);
      for (int c = 0; c < C; ++c) {
        double s = at(k.last, r.last)[c];
        if (k.first > 0) s -= at(k.first - 1, r.last)[c];
        if (r.first > 0) s -= at(k.last, r.first - 1)[c];
        if (k.first > 0 && r.first > 0) s += at(k.first - 1, r.first - 1)[c];
        out[c] += weight * s;
      }
    }
  }
  return count;
}

// The average of the source over the box that covers x0 .. x1 + 1 and y0 .. y1 + 1 in cell
// terms (source pixel (i, j) is the cell i .. i + 1, j .. j + 1), written to out[0 .. C-1]:
// whole cells from the table, the partly covered edge columns and rows weighted by their
// coverage, the four corner pixels read from the source itself, divided by the box area
// (1 + x1 - x0) * (1 + y1 - y0), outside cells included. Colour of a source with alpha is
// premultiplied, as in the table. Then clamped from above: integer sources every channel to
// max, float sources alpha to 1.
template <class Src>
void sample_area(EdgeMode modeX, EdgeMode modeY, const Src& source, const AreaTableOf<Src>& table, double x0,
                 double x1, double y0, double y1, double* out) {
  using P = typename Src::Pixel;
  constexpr int C = P::kElements;
  const std::int32_t w = table.width;
  const std::int32_t h = table.height;
  const auto ix0 = static_cast<std::int32_t>(std::floor(x0));
  const auto ix1 = static_cast<std::int32_t>(std::floor(x1));
  const auto iy0 = static_cast<std::int32_t>(std::floor(y0));
  const auto iy1 = static_cast<std::int32_t>(std::floor(y1));
  const double wx0 = 1.0 - (x0 - ix0);
  const double wx1 = x1 - ix1;
  const double wy0 = 1.0 - (y0 - iy0);
  const double wy1 = y1 - iy1;

  double sums[C];
  const double n0 =
      static_cast<double>(sum_area_rect<C>(table, sums, modeX, modeY, ix0, ix1, iy0, iy1, w, h));
  for (int c = 0; c < C; ++c) out[c] = sums[c];
  const auto strip = [&](std::int32_t a, std::int32_t b, std::int32_t c0, std::int32_t d, double weight) {
    const double n = static_cast<double>(sum_area_rect<C>(table, sums, modeX, modeY, a, b, c0, d, w, h));
    for (int c = 0; c < C; ++c) out[c] = sums[c] * weight + out[c];
    return n;
  };
  const double n1 = strip(ix0 - 1, ix0, iy0, iy1, wx0);
  const double n2 = strip(ix1, ix1 + 1, iy0, iy1, wx1);
  const double n3 = strip(ix0, ix1, iy0 - 1, iy0, wy0);
  const double n4 = strip(ix0, ix1, iy1, iy1 + 1, wy1);

  const auto maps = [](EdgeMode mode) {
    return mode == edge_mode::kBorder || mode == edge_mode::kMirror || mode == edge_mode::kRepeat;
  };
  const auto corner = [&](std::int32_t cx, std::int32_t cy, double weight) {
    if (w <= 0 || h <= 0) return;  // an empty source has no pixel to stand for an outside one
    const bool insideX = MapEdgeCoordinate(cx, modeX, w) || maps(modeX);
    const bool insideY = MapEdgeCoordinate(cy, modeY, h) || maps(modeY);
    if (!insideX || !insideY) return;
    double v[C];
    area_detail::pixel_values(source, source.pixel_address(cx, cy), v);
    for (int c = 0; c < C; ++c) out[c] = weight * v[c] + out[c];
  };
  corner(ix0, iy0, wy0 * wx0);
  corner(ix1 + 1, iy0, wy0 * wx1);
  corner(ix0, iy1 + 1, wy1 * wx0);
  corner(ix1 + 1, iy1 + 1, wy1 * wx1);

  const double totalWeight =
      n0 + n1 * wx0 + n2 * wx1 + n3 * wy0 + n4 * wy1 + wy0 * wx0 + wy0 * wx1 + wy1 * wx0 + wy1 * wx1;
  if (totalWeight != 0.0) {
    const double inverse = 1.0 / totalWeight;
    for (int c = 0; c < C; ++c) out[c] *= inverse;
  }
  if (source_is_float(source)) {
    if constexpr (P::kHasAlpha) out[P::kColors] = std::min(out[P::kColors], 1.0);
  } else {
    for (int c = 0; c < C; ++c) out[c] = std::min(out[c], source_max(source));
  }
}
