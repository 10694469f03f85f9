// Pass 7 of the tile kernel, per kernel form: every tile pixel gets its composite colour plus the
// gathered fill of its uncovered share, is encoded, made straight and written (Show 1), or shows
// its coverage (Show 6: the uncovered share in the first channel, the excess in the second). The
// pixels of a row are written with one call of the destination's codec.
#pragma once

#include <algorithm>

#include "dof_kernel/kernel.h"
#include "dof_kernel/pixel_channels.h"
#include "effect/rec709.h"
#include "effect/settings.h"
#include "imaging/pixel.h"
#include "imaging/pixel_codec.h"

struct OutputInputs {
  const PixelCodec* codec = nullptr;  // the destination's format
  PixelView destination;
  const float* encodeTable = nullptr;  // integer formats
  ShowMode show = depth_view::kBlur;
  bool encode = false;  // gamma correction
};

namespace output_detail {

// Limits every channel to 0..max.
template <int C>
inline void clamp_all(float* v, float max) {
  for (int c = 0; c < C; ++c) v[c] = v[c] < 0.0f ? 0.0f : (v[c] > max ? max : v[c]);
}

// The fill of a pixel's uncovered share: the colour its records gathered, normalised by their
// weight and clamped like the composite.
template <class Form, class Record>
inline void gathered_fill(const Record& record, float max, float* fill) {
  constexpr int C = Form::kCount;
  for (int k = 0; k < C; ++k) fill[k] = record.gatheredColour[k];
  const double weight = record.gatheredWeight;
  if (weight > kNoGatheredWeight) {
    const double q = 1.0 / weight;
    for (int k = 0; k < C; ++k) fill[k] = static_cast<float>(fill[k] * q);
  }
  if constexpr (!Form::kFloat) {
    clamp_all<C>(fill, max);
  } else if constexpr (Form::kAlpha) {
    fill[C - 1] = std::clamp(fill[C - 1], 0.0f, 1.0f);
  }
}

// The blurred colour of a pixel (Show 1), in the format's range: the composite plus the fill
// scaled by the uncovered share (and the highlight factor), encoded and made straight.
template <class Form, bool Highlights>
inline void blurred_colour(const float* composite, float* fill, double deficit, float highlightFactor,
                           const OutputInputs& in, float max, bool eightBit, float* v) {
  constexpr int C = Form::kCount;
  for (int k = 0; k < C; ++k) fill[k] = deficit < 0.0 ? static_cast<float>(fill[k] * -deficit) : 0.0f;
  if constexpr (Highlights) {
    if (highlightFactor < 1.0f) {
      for (int k = 0; k < C; ++k) fill[k] = static_cast<float>(double(fill[k]) * double(highlightFactor));
    }
  }
  for (int k = 0; k < C; ++k) v[k] = composite[k] + fill[k];
  if constexpr (!Form::kFloat && Form::kAlpha) v[C - 1] += 0.5f;  // alpha is rounded, colour truncated
  if (in.encode) {
    if constexpr (Form::kFloat) {
      for (int k = 0; k < Form::kColors; ++k)
        v[k] = static_cast<float>(encode_rec709(static_cast<double>(v[k])));
    } else {
      clamp_all<C>(v, max);
      for (int k = 0; k < Form::kColors; ++k) {
        const double unit =
            eightBit ? v[k] * kInverse255 : static_cast<double>(v[k] * static_cast<float>(kInverse32768));
        v[k] = in.encodeTable[static_cast<int>(unit * static_cast<double>(kTableLast))];
      }
    }
  }
  if constexpr (Form::kAlpha) {
    const float alpha = v[C - 1];
    if (!in.destination.premultiplied && alpha > 0.0f) {
      const float k = max / alpha;
      for (int j = 0; j < Form::kColors; ++j) v[j] *= k;
    }
  }
  if constexpr (!Form::kFloat) clamp_all<C>(v, max);
}

// The coverage view of a pixel (Show 6).
template <class Form>
inline void coverage_colour(double deficit, double max, float* v) {
  constexpr int C = Form::kCount;
  for (int k = 0; k < C; ++k) v[k] = 0.0f;
  v[0] = deficit < 0.0 ? static_cast<float>(-deficit * max) : 0.0f;
  if constexpr (Form::kColors >= 2)
    v[1] = deficit >= 0.0 ? static_cast<float>(std::min(deficit, 1.0) * max) : 0.0f;
  if constexpr (Form::kAlpha) v[C - 1] = static_cast<float>(max);
}

}  // namespace output_detail

template <class Form, bool Highlights>
[[nodiscard]] StatusCode output_pass(const TileGeometry& g, const OutputInputs& in, const ChunkScratch& s,
                                     KernelProgress& progress) {
  constexpr int C = Form::kCount;
  using Record = ScatterRecord<C>;
  const Record* const records = static_cast<const Record*>(s.records);
  const PixelCodec& codec = *in.codec;
  const auto max = static_cast<float>(codec.maxValue);
  const bool eightBit = codec.maxValue == 255;
  const bool writes = in.show == depth_view::kBlur || in.show == depth_view::kCoverage;

  for (std::int32_t r = 0; r < g.Hx; ++r) {
    const std::int32_t row = r - g.my;
    if (writes && row >= 0 && row < g.tileH) {
      const std::size_t first = std::size_t(r) * g.W + g.mx;
      // The row's first tile pixel in the composite and the highlight factors.
      const std::size_t firstOfTile = std::size_t(row) * g.tileW;
      // Each pixel's result replaces its composite, which nothing reads after it; the row is then
      // stored at once.
      for (std::size_t i = first, t = firstOfTile; i < first + g.tileW; ++i, ++t) {
        float fill[C];
        output_detail::gathered_fill<Form>(records[i], max, fill);
        const double deficit = s.coverage[i];
        float* const composite = s.compositeColour + t * C;
        float v[C];
        if (in.show == depth_view::kBlur) {
          const float factor = Highlights ? s.highlightFactor[t] : 1.0f;
          output_detail::blurred_colour<Form, Highlights>(composite, fill, deficit, factor, in, max, eightBit,
                                                          v);
        } else {
          output_detail::coverage_colour<Form>(deficit, codec.maxValue, v);
        }
        for (int k = 0; k < C; ++k) composite[k] = v[k];
      }
      codec.store(in.destination.pixel_address(g.x0, g.y0 + row), in.destination.pixelBytes, g.tileW,
                  s.compositeColour + firstOfTile * C, C);
    }
    const StatusCode status = progress.row(true);
    if (status != progress.host()->GetNoErrorCode()) return status;
  }
  return progress.host()->GetNoErrorCode();
}
