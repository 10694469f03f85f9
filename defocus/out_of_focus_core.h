// OutOfFocusCore: the uniform blur's effect for every host format, compiled once. It reaches the
// host's pixels only through the format's codec; the blur, the iris view and the refraction pass
// run in the form of the format's work layout (one of six), chosen at run time.
//
// By params.show (UniformView):
//   kBlur  a plain copy when radius is not above 0 (zero, negative, NaN); otherwise
//      OutOfFocusConvolution with the one-channel kernel, or with the work layout's channels
//      when the selection has data and iris_color is set. Then, only when refractionSource has
//      data, the refraction pass (below).
//   kIris  the iris kernel image at the destination's size (a host block of W x H work
//      pixels, cleared, drawn by draw_iris_kernel), copied to the destination (integer formats
//      clamped and truncated). Progress steps 0, 1, 2 of 3.
//   other  the highlight view (show_weight selects the gray weight); formats with alpha then
//      set every alpha to max, reporting 100 of 100 per row.
// Refraction pass: an InfoBuffer from the blurred destination's alpha (FillInfoBufferFilter),
// the refraction source displaced along it (RefractFilter) into a work image, and the blurred
// destination composited over that image. The two filters read float copies of the blurred
// destination and of the refraction source, so that they compile once per work layout; the
// pass holds four blocks (the InfoBuffer, the refracted image and the two copies), and any
// refusal gives the out-of-memory status with the blurred result kept. Its progress runs as
// steps 0 (the blur) to 3 (the compositing rows) of 4, so it never passes its total.
//
// Every status other than no error ends the render and is returned unchanged; every block is
// freed on every path. The effect runs on the calling thread; its filters use the pool.
#pragma once

#include "effect/settings.h"
#include "imaging/filter.h"
#include "imaging/pixel.h"
#include "imaging/pixel_codec.h"

// The arrays of one uniform render: the host's source, destination and highlight source of one
// format, the selection, and the refraction source (no data: no refraction pass).
struct OutOfFocusArrays {
  PixelView source;
  PixelView destination;
  PixelView highlightSource;
  PixelView refractionSource;
  MaskArray selection;
};

class OutOfFocusCore : public TalvenmarkFilter {
 public:
  OutOfFocusCore(TalvenmarkHost* host_, const PixelCodec& codec_) : host(host_), codec(codec_) {}

  // The whole render; one progress bar, reported full once it is done.
  [[nodiscard]] StatusCode render_arrays(const OutOfFocusArrays& arrays);

  TalvenmarkHost* host;
  OutOfFocusParams params;

 private:
  [[nodiscard]] StatusCode show_highlights(const OutOfFocusArrays& arrays);

  const PixelCodec& codec;  // the format of every host array
};
