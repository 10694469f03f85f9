// The uniform blur's row load and store: one host row into the transform buffer, one buffer row
// into the host image. The host's pixels come and go through the format's codec; the arithmetic
// (edge mapping, the highlight boost, premultiplying, the curves, normalising) depends only on the
// work layout, and is compiled once per layout and buffer form (uniform_rows.cpp).
#pragma once

#include "effect/highlight_weight.h"
#include "imaging/edge_mode.h"
#include "imaging/pixel_codec.h"

// What the load of a row reads besides the host arrays; fixed for one load pass.
struct UniformLoadPass {
  int width = 0;  // the image: the destination's size, which the source shares
  int height = 0;
  int bufferWidth = 0;  // N + 2 pixels of the buffer row written
  int marginX = 0;      // buffer column and row of image pixel (0, 0)
  int marginY = 0;
  EdgeMode modeX = edge_mode::kMirror;
  EdgeMode modeY = edge_mode::kMirror;
  bool gammaCorrection = false;
  bool highlights = false;  // the highlight boost is on (additive or preservative)
  double highlightAmount = 0.0;
  double highlightAdditive = 0.0;
  const float* decodeTable = nullptr;
  const HslRanges* ranges = nullptr;
  const double* outside = nullptr;  // the outside colour in the host's range, colours then alpha
};

// Buffer row y (below the image extent the caller writes zeros instead): for x = 0 .. N + 1 the
// source pixel at the edge-mapped (x - marginX, y - marginY), or the outside colour, normalised
// to 0..1, premultiplied, linearised and multiplied by the highlight boost b; with Extra the
// preservative boost p follows as one more float. `out` is the row's first float. The codec is
// the source's, whose layout has Colors colours and Alpha, with float elements when Float.
template <int Colors, bool Alpha, bool Extra, bool Float>
void load_uniform_row(const UniformLoadPass& pass, const PixelCodec& codec, const PixelView& source,
                      const PixelView& highlightSource, int y, float* out);

// What the store of a row reads besides the arrays; fixed for one store pass.
struct UniformStorePass {
  bool gammaCorrection = false;
  const float* encodeTable = nullptr;
  // Per image channel the factor 2 max / (N S_c H) that undoes the transform's gain and the
  // kernel's sum (float formats: max 1).
  float scale[4] = {};
  // With Extra: the sum of the kernel that the preservative boost was convolved with, and N x H.
  double weightSum = 0.0;
  double transformArea = 0.0;
};

// Destination row y from the buffer pixels starting at `in` (buffer pixel (marginX, marginY + y)):
// normalised, clamped, encoded, un-premultiplied, rounded (integers) and stored.
template <int Colors, bool Alpha, bool Extra, bool Float>
void store_uniform_row(const UniformStorePass& pass, const PixelCodec& codec, const float* in,
                       const PixelView& destination, int y);
