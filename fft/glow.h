// GlowFilter: softens a float work image with a separable tent blur of fractional radius,
// evaluated with running sums so that a sample costs the same whatever the radius.
//
// Each pass blurs a line channel by channel: with r the pass's radius, n = trunc(r), f = r - n,
//   out(x) = sum_k w(k) s(x + k) / Z,   w(k) = r + 0.5 - |k| for |k| <= n,  f / 2 for |k| = n + 1,
//   Z = (n + 1)^2 + (2n + 1)(f - 0.5) + f,
// so r = 0 returns the line, r = 0.5 weighs (0.25, 1, 0.25) / 1.5 and a constant line stays
// constant. The horizontal pass reads `image` into `temp`, mirroring outside the row; the
// vertical pass reads `temp` into `destination` (or back into `image` when destination has no
// data), mapping rows outside by `edgeMode` (1 to 3; with any other mode nothing lies outside)
// and writing 0 for negative results.
//
// The user sets image, radiusX, radiusY (pixels of the full image), scaleX and scaleY (full
// pixels per pixel of image; execute divides the radii by them in place), and optionally temp
// (width x height pixels, packed), destination and edgeMode (2 from the constructor). Without
// a temp, execute allocates one through the host and frees it before returning.
// Progress: rows as 2 x step x H + row of 2 x total x H, then columns as
// (2 x step + 1) x W + column of 2 x total x W. A failing row pass leaves the image unchanged.
#pragma once

#include <cstddef>

#include "imaging/edge_mode.h"
#include "imaging/filter.h"
#include "imaging/host_memory.h"
#include "imaging/pixel.h"

// Blurs `length` positions of one line: position i has `lanes` consecutive floats at
// src + i x srcStep (floats), each an independent lane, and the result goes to
// dst + i x dstStep. Positions outside the line map by `mode` (kMirror for rows); with a mode
// that maps nothing they count as 0. clampNegative writes 0 for results below 0.
// lanes <= kGlowMaxLanes. The running sums start 2n + 4 positions before the line, so a radius
// counts up to kGlowMaxRadius (a line then costs at most some 130000 steps; beyond it a
// radius would overflow the positions); NaN and negative radii count as 0.
inline constexpr int kGlowMaxLanes = 64;
inline constexpr double kGlowMaxRadius = 65536.0;
void glow_line(const float* src, std::ptrdiff_t srcStep, float* dst, std::ptrdiff_t dstStep, int length,
               int lanes, double radius, EdgeMode mode, bool clampNegative);

template <class Array>
class GlowFilter : public TalvenmarkFilter {
  using Pixel = typename Array::Pixel;
  static_assert(!Array::kStrided && Pixel::kIsFloat && Pixel::kExtraFloats == 0, "a float work image");
  static constexpr int kFloats = Pixel::kElements;
  // Columns blurred together by one vertical part (adjacent in a row, so one load serves all).
  static constexpr int kColumnGroup = kGlowMaxLanes / 4 / kFloats;

 public:
  explicit GlowFilter(TalvenmarkHost* host_) : host(host_) {
    temp.pixelBytes = static_cast<std::int32_t>(Pixel::kBytes);
    temp.valid = true;
  }

  [[nodiscard]] StatusCode execute(int step_, int total_) {
    step = step_;
    total = total_;
    HostBlock owned;
    if (temp.data == nullptr) {
      owned = HostBlock(host, checked_bytes(image.width, image.height, Pixel::kBytes));
      if (!owned) return host->GetOutOfMemoryCode();
      temp = Array(owned.get(), image.width, image.height,
                   static_cast<std::int32_t>(image.width * Pixel::kBytes), image.originX, image.originY, true,
                   1.0);
    }
    passSource = image;
    passDestination = temp;
    radiusX = radiusX / scaleX;
    radiusY = radiusY / scaleY;
    StatusCode status = run_parts<&GlowFilter::glow_rows>(host, this, image.height, -1);
    if (status == host->GetNoErrorCode()) {
      passSource = temp;
      passDestination = destination.data != nullptr ? destination : image;
      const int groups = (image.width + kColumnGroup - 1) / kColumnGroup;
      status = run_parts<&GlowFilter::glow_columns>(host, this, groups, -1);
    }
    if (owned) temp = Array{};
    return status;
  }

  StatusCode glow_rows(int row, int, int threadIndex) {
    glow_line(reinterpret_cast<const float*>(passSource.row(row)), kFloats,
              reinterpret_cast<float*>(passDestination.row(row)), kFloats, passSource.width, kFloats, radiusX,
              edge_mode::kMirror, false);
    return host->Progress(2 * step * passSource.height + row, 2 * total * passSource.height, threadIndex);
  }

  // Part `group` blurs the columns group x kColumnGroup onwards and reports once per column.
  StatusCode glow_columns(int group, int, int threadIndex) {
    const int first = group * kColumnGroup;
    const int count =
        passDestination.width - first < kColumnGroup ? passDestination.width - first : kColumnGroup;
    glow_line(reinterpret_cast<const float*>(passSource.pixel_address(first, 0)), passSource.rowBytes / 4,
              reinterpret_cast<float*>(passDestination.pixel_address(first, 0)), passDestination.rowBytes / 4,
              passDestination.height, count * kFloats, radiusY, edgeMode, true);
    StatusCode status = host->GetNoErrorCode();
    const int W = passDestination.width;
    for (int c = first; c < first + count && status == host->GetNoErrorCode(); ++c) {
      status = host->Progress((2 * step + 1) * W + c, 2 * total * W, threadIndex);
    }
    return status;
  }

  TalvenmarkHost* host;
  Array image;
  Array temp;
  Array destination;
  double radiusX = 0.0;
  double radiusY = 0.0;
  EdgeMode edgeMode = edge_mode::kMirror;
  double scaleX = 1.0;
  double scaleY = 1.0;
  Array passSource;
  Array passDestination;
  int step = 0;
  int total = 0;
};
