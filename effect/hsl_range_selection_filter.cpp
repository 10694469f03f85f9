// The highlight-selection views for every host format.
#include "effect/hsl_range_selection_filter.h"

namespace {

// The alpha factor's divisors, 1 / max^2, as the factor f = (a / max^2) max forms them: exactly
// 2^-30 for the 16-bit formats, 1 / 65025 rounded for the 8-bit ones.
constexpr double kInverse32768Squared = 9.313225746154785e-10;
constexpr double kInverse255Squared = 1.5378700499807765e-05;

}  // namespace

StatusCode HslRangeSelectionFilter::execute(int step_, int total_) {
  // Set before the parts start, because process_part reads both on the worker threads to place its
  // row in the overall progress.
  step = step_;
  total = total_;
  return run_parts<&HslRangeSelectionFilter::process_part>(host, this, destination.height, -1);
}

StatusCode HslRangeSelectionFilter::process_part(int row, int count, int threadIndex) {
  (void)count;
  HslRanges ranges;
  prepare_hsl_ranges(params, ranges, !codec.isFloat);
  const double max = codec.maxValue;
  const int colors = codec.colors;
  const int elements = codec.elements;
  const bool alpha = codec.alpha;
  std::byte* out = destination.row(row);
  for (int x = 0; x < destination.width; ++x, out += destination.pixelBytes) {
    double colour[4] = {};
    double alphaValue = 0.0;
    // Source and destination are matched by index, without their origins; past the edges of a
    // smaller source, colour and alphaValue stay 0.
    const bool inSource = x < source.width && row < source.height;
    if (inSource) {
      float loaded[4];
      codec.load(source.pixel_address(x, row), 0, 1, loaded, elements);
      for (int e = 0; e < elements; ++e) colour[e] = loaded[e];
      if (alpha) {
        const double a = colour[colors];
        double f = a;
        if (codec.maxValue == 32768) f = (a * kInverse32768Squared) * 32768.0;
        if (codec.maxValue == 255) f = (a * kInverse255Squared) * 255.0;
        // The alpha element is scaled by f too, so it ends as a * a / max: an 8-bit alpha of 128
        // gives f of about 0.502 and becomes about 64.25.
        for (int e = 0; e < elements; ++e) colour[e] *= f;
        alphaValue = colour[colors];
      }
    }
    double value[4];
    if (params.enabled) {
      double w = 0.0;
      // Unlike the source, the highlight array is addressed by image position: with destination
      // origin 100 and highlight origin 90, column 5 reads column 15. Outside the array w stays 0.
      const int hx = x + destination.originX - highlightSource.originX;
      const int hy = row + destination.originY - highlightSource.originY;
      if (highlightSource.data != nullptr && hx >= 0 && hx < highlightSource.width && hy >= 0 &&
          hy < highlightSource.height) {
        float colours[3];
        codec.load_highlight(highlightSource.pixel_address(hx, hy), 0, 1, highlightSource.premultiplied,
                             colours, colors);
        w = colors == 1   ? hsl_weight_of_elements<1>(ranges, colours, codec.isFloat, codec.inverseMax)
            : colors == 2 ? hsl_weight_of_elements<2>(ranges, colours, codec.isFloat, codec.inverseMax)
                          : hsl_weight_of_elements<3>(ranges, colours, codec.isFloat, codec.inverseMax);
      }
      for (int e = 0; e < elements; ++e) value[e] = colour[e] * w;
      // The gray replaces the weighted colour, while alpha goes back to its unweighted value.
      if (params.show_weight) {
        for (int c = 0; c < colors; ++c) value[c] = w * max;
        if (alpha) value[colors] = alphaValue;
      }
    } else {
      // With the selection off no weight is applied: the colour passes through with its alpha
      // factor, or show_weight writes the maximum into every element, alpha included. Pixels
      // outside the source stay 0.
      for (int e = 0; e < elements; ++e) value[e] = inSource && params.show_weight ? max : colour[e];
    }
    codec.store_wide(out, 0, 1, value, elements);
  }
  return host->Progress(step * destination.height + row, total * destination.height, threadIndex);
}
