// CopyImageFilter: copies one image into another, one destination row per part.
//
// Three directions, told apart by the arrays' kinds:
//   image to image  host array to a host array of the same format;
//   work to image   packed float work array to the host array of the format it serves; integer
//                   destinations clamp alpha, then colour, to [0, max];
//   image to gray   host array to the packed one-channel gray array of its element type:
//                     gray             gray (not multiplied by alpha)
//                     two channels     kGrayRed c0 + kGrayGreen c1
//                     RGB              kGrayRed R + kGrayGreen G + kGrayBlue B
//                   two-channel and RGB pixels with alpha multiply that by A / max.
// Per pixel, in double: source column = x + offsetX, row = y + offsetY; outside the source the
// colour is 0 and A is 1.0 (element value 1 in the integer formats); a source without alpha has
// A = max. When the premultiplied flags of source and destination differ, colour (or gray) is
// multiplied by max / A (A > 0 only) to straighten, or by A / max to premultiply. Integer
// elements are stored truncated toward zero, float elements rounded to single precision; the
// destination's alpha, where it has one, receives A. Elements beyond the layout's (host planes
// the format does not use, row padding) are never written.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "imaging/color.h"
#include "imaging/filter.h"
#include "imaging/formats.h"
#include "imaging/pixel.h"

template <class Src, class Dst>
class CopyImageFilter : public TalvenmarkFilter {
 public:
  using SrcPixel = typename Src::Pixel;
  using DstPixel = typename Dst::Pixel;

  static constexpr bool kToGray = Src::kStrided && !Dst::kStrided;
  static constexpr bool kFromWork = !Src::kStrided && Dst::kStrided;
  // The format's maximum: a float work image holds the host's range and carries none itself.
  static constexpr int kMaxValue = kFromWork ? DstPixel::kMaxValue : SrcPixel::kMaxValue;
  static_assert(kFromWork || SrcPixel::kMaxValue == DstPixel::kMaxValue, "both sides serve one format");
  static_assert(kToGray
                    ? (DstPixel::kColors == 1 && !DstPixel::kHasAlpha)
                    : (SrcPixel::kColors == DstPixel::kColors && SrcPixel::kHasAlpha == DstPixel::kHasAlpha),
                "a copy keeps the channels, or reduces them to one gray element");

  CopyImageFilter(TalvenmarkHost* host_, Src source_, Dst destination_)
      : host(host_), source(source_), destination(destination_) {}

  // Sets destination.premultiplied by `mode` (0 the source's flag, 1 true, 2 false, other values
  // unchanged), then copies every destination row as one part of RunParallel(height, threads).
  // Progress per row: step * height + row of total * height.
  [[nodiscard]] StatusCode execute(int step_, int total_, int threads) {
    step = step_;
    total = total_;
    if (mode == 0) destination.premultiplied = source.premultiplied;
    if (mode == 1) destination.premultiplied = true;
    if (mode == 2) destination.premultiplied = false;
    return run_parts<&CopyImageFilter::process_part>(host, this, destination.height, threads);
  }

  // Copies destination row `index`; `count` is unused. With no pixel data on either side the
  // part returns the no-error status at once, without a progress report.
  [[nodiscard]] StatusCode process_part(int index, int count, int threadIndex);

  TalvenmarkHost* host;
  Src source;
  Dst destination;
  std::int32_t mode = 0;
  std::int32_t offsetX = 0;
  std::int32_t offsetY = 0;
  std::int32_t step = 0;
  std::int32_t total = 0;
};

template <class Src, class Dst>
StatusCode CopyImageFilter<Src, Dst>::process_part(int index, int count, int threadIndex) {
  (void)count;
  const StatusCode ok = host->GetNoErrorCode();
  if (source.data == nullptr || destination.data == nullptr) return ok;

  using SrcT = typename SrcPixel::Element;
  using DstT = typename DstPixel::Element;
  constexpr int kColors = SrcPixel::kColors;
  constexpr double kMax = kMaxValue;
  constexpr bool kIntegerMax = kMaxValue != 1;
  // A / max, with 1/max formed once as a double; for maximum 1 the factor is A itself.
  const auto alpha_share = [](double a) {
    if constexpr (kIntegerMax) {
      return a * (1.0 / kMax);
    } else {
      return a;
    }
  };

  const int y = index;
  const int sy = y + offsetY;
  std::byte* out = destination.row(y);
  for (int x = 0; x < destination.width; ++x, out += destination.pixel_step()) {
    const int sx = x + offsetX;
    double colour[3] = {0.0, 0.0, 0.0};
    double a = 1.0;
    if (sx >= 0 && sx < source.width && sy >= 0 && sy < source.height) {
      const std::byte* in = source.pixel_address(sx, sy);
      for (int c = 0; c < kColors; ++c) {
        colour[c] =
            static_cast<double>(load_element<SrcT>(in + SrcPixel::Layout::kColorIndex[c] * sizeof(SrcT)));
      }
      if constexpr (SrcPixel::kHasAlpha) {
        a = static_cast<double>(load_element<SrcT>(in + SrcPixel::kAlphaIndex * sizeof(SrcT)));
      } else {
        a = kMax;
      }
    }

    if constexpr (kFromWork && !DstPixel::kIsFloat) {
      a = std::clamp(a, 0.0, kMax);
      for (int c = 0; c < kColors; ++c) colour[c] = std::clamp(colour[c], 0.0, kMax);
    }

    int colours = kColors;
    if constexpr (kToGray) {
      double gray = colour[0];
      if constexpr (kColors == 2) gray = kGrayRed * colour[0] + kGrayGreen * colour[1];
      if constexpr (kColors == 3)
        gray = kGrayRed * colour[0] + kGrayGreen * colour[1] + kGrayBlue * colour[2];
      if constexpr (kColors > 1 && SrcPixel::kHasAlpha) gray *= alpha_share(a);
      colour[0] = gray;
      colours = 1;
    }

    // A pixel without alpha is never premultiplied or straightened (A = max would change nothing).
    if (SrcPixel::kHasAlpha && source.premultiplied != destination.premultiplied) {
      if (source.premultiplied) {
        if (a > 0.0) {
          const double straighten = kMax / a;
          for (int c = 0; c < colours; ++c) colour[c] *= straighten;
        }
      } else {
        const double share = alpha_share(a);
        for (int c = 0; c < colours; ++c) colour[c] *= share;
      }
    }

    // Integer stores truncate toward zero. Only inconsistent premultiplied data can leave the
    // element's range; such values saturate instead of wrapping.
    const auto store = [](std::byte* at, double value) {
      if constexpr (DstPixel::kIsFloat) {
        store_element<DstT>(at, static_cast<DstT>(value));
      } else {
        constexpr double kTop = std::numeric_limits<DstT>::max();
        store_element<DstT>(at, static_cast<DstT>(std::clamp(value, 0.0, kTop)));
      }
    };
    for (int c = 0; c < colours; ++c) store(out + DstPixel::Layout::kColorIndex[c] * sizeof(DstT), colour[c]);
    if constexpr (DstPixel::kHasAlpha) store(out + DstPixel::kAlphaIndex * sizeof(DstT), a);
  }
  return host->Progress(step * destination.height + y, total * destination.height, threadIndex);
}
