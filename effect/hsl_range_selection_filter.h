// HslRangeSelectionFilter: the highlight-selection views. Every destination pixel shows the source
// colour times its highlight weight, or with show_weight the weight itself (times the format's
// maximum) in every colour channel. One destination row per part, on the worker pool. The three
// arrays share one host format, read and written through its codec; the filter is compiled once.
#pragma once

#include <cstdint>

#include "effect/highlight_weight.h"
#include "effect/settings.h"
#include "imaging/filter.h"
#include "imaging/pixel_codec.h"

class HslRangeSelectionFilter : public TalvenmarkFilter {
 public:
  HslRangeSelectionFilter(TalvenmarkHost* host_, const PixelCodec& codec_, const PixelView& source_,
                          const PixelView& destination_, const PixelView& highlightSource_,
                          const HighlightSelectionParams& params_)
      : host(host_),
        codec(codec_),
        source(source_),
        destination(destination_),
        highlightSource(highlightSource_),
        params(params_) {}

  // Runs every destination row as one part on the worker pool and returns the run's status.
  // Row y reports Progress(step x H + y, total x H, threadIndex), H the destination height.
  [[nodiscard]] StatusCode execute(int step_, int total_);

  // Writes destination row `row`: the weight comes from the highlight source at the same image
  // position (through the origins; 0 outside it), the colour from the source at the destination's
  // own indices (0 outside it), every element of the colour multiplied by the alpha factor
  // f = alpha / max in formats with alpha.
  [[nodiscard]] StatusCode process_part(int row, int count, int threadIndex);

  TalvenmarkHost* host;
  const PixelCodec& codec;
  PixelView source;
  PixelView destination;
  PixelView highlightSource;
  HighlightSelectionParams params;
  std::int32_t step = 0;
  std::int32_t total = 0;
};
