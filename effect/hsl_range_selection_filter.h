// HslRangeSelectionFilter: the highlight-selection views. Every destination pixel shows the source
// colour times its highlight weight, or with show_weight the weight itself (times the format's
// maximum) in every colour channel. One destination row per part, on the worker pool.
#pragma once

#include "effect/highlight_weight.h"
#include "effect/settings.h"
#include "imaging/filter.h"
#include "imaging/pixel.h"

template <class Image>
class HslRangeSelectionFilter : public TalvenmarkFilter {
 public:
  using Pixel = typename Image::Pixel;
  using T = typename Pixel::Element;

  HslRangeSelectionFilter(TalvenmarkHost* host_, Image source_, Image destination_, Image highlightSource_,
                          const HighlightSelectionParams& params_)
      : host(host_),
        source(source_),
        destination(destination_),
        highlightSource(highlightSource_),
        params(params_) {}

  // Runs every destination row as one part on the worker pool and returns the run's status.
  // Row y reports Progress(step x H + y, total x H, threadIndex), H the destination height.
  [[nodiscard]] StatusCode execute(int step_, int total_) {
    step = step_;
    total = total_;
    return run_parts<&HslRangeSelectionFilter::process_part>(host, this, destination.height, -1);
  }

  // Writes destination row `row`: the weight comes from the highlight source at the same image
  // position (through the origins; 0 outside it), the colour from the source at the destination's
  // own indices (0 outside it), every element of the colour multiplied by the alpha factor
  // f = alpha / max in formats with alpha.
  [[nodiscard]] StatusCode process_part(int row, int count, int threadIndex) {
    (void)count;
    HslRanges ranges;
    prepare_hsl_ranges(params, ranges, !Pixel::kIsFloat);
    constexpr double kMax = Pixel::kMaxValue;
    constexpr int kElements = Pixel::kElements;
    std::byte* out = destination.row(row);
    for (int x = 0; x < destination.width; ++x, out += destination.pixel_step()) {
      double colour[kElements] = {};
      double alpha = 0.0;
      const bool inSource = x < source.width && row < source.height;
      if (inSource) {
        const std::byte* in = source.pixel_address(x, row);
        for (int e = 0; e < kElements; ++e)
          colour[e] = static_cast<double>(load_element<T>(in + e * sizeof(T)));
        if constexpr (Pixel::kHasAlpha) {
          const double a = colour[Pixel::kAlphaIndex];
          double f = a;
          if constexpr (Pixel::kMaxValue == 32768) f = (a * 9.313225746154785e-10) * 32768.0;
          if constexpr (Pixel::kMaxValue == 255) f = (a * 1.5378700499807765e-05) * 255.0;
          for (int e = 0; e < kElements; ++e) colour[e] *= f;
          alpha = colour[Pixel::kAlphaIndex];
        }
      }
      double value[kElements];
      if (params.enabled) {
        double w = 0.0;
        const int hx = x + destination.originX - highlightSource.originX;
        const int hy = row + destination.originY - highlightSource.originY;
        if (highlightSource.data != nullptr && hx >= 0 && hx < highlightSource.width && hy >= 0 &&
            hy < highlightSource.height) {
          T colours[Pixel::kColors];
          highlight_colours<Pixel>(highlightSource.pixel_address(hx, hy), highlightSource.premultiplied,
                                   colours);
          w = hsl_highlight_weight<T, Pixel::kColors, Pixel::kMaxValue>(ranges, colours);
        }
        for (int e = 0; e < kElements; ++e) value[e] = colour[e] * w;
        if (params.show_weight) {
          for (int c = 0; c < Pixel::kColors; ++c) value[Pixel::Layout::kColorIndex[c]] = w * kMax;
          if constexpr (Pixel::kHasAlpha) value[Pixel::kAlphaIndex] = alpha;
        }
      } else {
        for (int e = 0; e < kElements; ++e) value[e] = inSource && params.show_weight ? kMax : colour[e];
      }
      for (int e = 0; e < kElements; ++e) store_element<T>(out + e * sizeof(T), static_cast<T>(value[e]));
    }
    return host->Progress(step * destination.height + row, total * destination.height, threadIndex);
  }

  TalvenmarkHost* host;
  Image source;
  Image destination;
  Image highlightSource;
  HighlightSelectionParams params;
  std::int32_t step = 0;
  std::int32_t total = 0;
};
