// ClearImageFilter and FillImageFilter: prepare a packed float work image, one row per part.
// Both write width * (pixel size) bytes of each row and nothing beyond (row padding survives),
// and report progress step * height + row of total * height after each row.
#pragma once

#include <cstdint>

#include "imaging/filter.h"
#include "imaging/formats.h"
#include "imaging/pixel.h"

// Sets every element of every pixel, alpha included, to 0.0 (transparent black).
template <class Img>
class ClearImageFilter : public TalvenmarkFilter {
 public:
  using Pixel = typename Img::Pixel;
  static_assert(!Img::kStrided && Pixel::kIsFloat, "clears packed float work images");

  ClearImageFilter(TalvenmarkHost* host_, Img image_) : host(host_), image(image_) {}

  // Clears every row on the worker pool.
  [[nodiscard]] StatusCode execute(int step_, int total_) {
    step = step_;
    total = total_;
    return run_parts<&ClearImageFilter::process_part>(host, this, image.height, -1);
  }

  // Clears row `index` (count unused) and returns the row's Progress status.
  [[nodiscard]] StatusCode process_part(int index, int count, int threadIndex) {
    (void)count;
    float* out = reinterpret_cast<float*>(image.row(index));
    constexpr int kFloats = static_cast<int>(Pixel::kBytes / sizeof(float));
    for (int i = 0; i < image.width * kFloats; ++i) out[i] = 0.0f;
    return host->Progress(step * image.height + index, total * image.height, threadIndex);
  }

  TalvenmarkHost* host;
  Img image;
  std::int32_t step = 0;
  std::int32_t total = 0;
};

// Writes fillPixel, element by element and unscaled, into every pixel of a work image with
// alpha (opaque black is colour 0 and alpha max: {0, max} for gray with alpha, max being the
// range the image holds).
template <class Img>
class FillImageFilter : public TalvenmarkFilter {
 public:
  using Pixel = typename Img::Pixel;
  static_assert(!Img::kStrided && Pixel::kIsFloat && Pixel::kHasAlpha,
                "fills packed float work images with alpha");

  FillImageFilter(TalvenmarkHost* host_, Img image_, Pixel fillPixel_)
      : host(host_), image(image_), fillPixel(fillPixel_) {}

  // Fills every row through RunParallel(height, threads). A user may instead set step and total
  // and hand process_part to RunParallel itself.
  [[nodiscard]] StatusCode execute(int step_, int total_, int threads) {
    step = step_;
    total = total_;
    return run_parts<&FillImageFilter::process_part>(host, this, image.height, threads);
  }

  // Fills row `index` (count unused) and returns the row's Progress status.
  [[nodiscard]] StatusCode process_part(int index, int count, int threadIndex) {
    (void)count;
    Pixel* out = reinterpret_cast<Pixel*>(image.row(index));
    for (int x = 0; x < image.width; ++x) out[x] = fillPixel;
    return host->Progress(step * image.height + index, total * image.height, threadIndex);
  }

  TalvenmarkHost* host;
  Img image;
  Pixel fillPixel;
  std::int32_t step = 0;
  std::int32_t total = 0;
};

// The catalogue: a clear filter for every work layout, a fill filter for the three with alpha.
#define DV_DECLARE_CLEAR_FILTER(K) extern template class ClearImageFilter<WorkArray<K>>;
DV_FOR_EACH_WORK_LAYOUT(DV_DECLARE_CLEAR_FILTER)
#undef DV_DECLARE_CLEAR_FILTER
extern template class FillImageFilter<WorkArray<PixelFormat::kGrayAlphaF32>>;
extern template class FillImageFilter<WorkArray<PixelFormat::kTwoChannelAlphaF32>>;
extern template class FillImageFilter<WorkArray<PixelFormat::kRGBAlphaF32>>;
