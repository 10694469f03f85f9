// Pass 7 of the tile kernel, per pixel format: every tile pixel gets its composite colour plus the
// gathered fill of its uncovered share, is encoded, made straight and written (Show 1), or shows
// its coverage (Show 6: the uncovered share in the first channel, the excess in the second).
#pragma once

#include <algorithm>

#include "dof/rec709.h"
#include "dof_kernel/kernel.h"
#include "dof_kernel/pixel_channels.h"
#include "imaging/pixel.h"

template <class Pixel>
struct OutputInputs {
  PixelArray<Pixel, true> destination;
  const float* encodeTable = nullptr;  // integer formats
  int show = 1;
  bool encode = false;  // gamma correction
};

template <class Pixel, bool Highlights>
[[nodiscard]] StatusCode output_pass(const TileGeometry& g, const OutputInputs<Pixel>& in,
                                     const ChunkScratch& s, KernelProgress& progress) {
  using Channels = KernelChannels<Pixel>;
  using T = typename Pixel::Element;
  constexpr int C = Channels::kCount;
  constexpr bool kFloat = Pixel::kIsFloat;
  constexpr float kMax = static_cast<float>(Channels::kMax);
  using Record = ScatterRecord<C>;
  const Record* const records = static_cast<const Record*>(s.records);
  const auto clampAll = [](float* v) {
    for (int c = 0; c < C; ++c) v[c] = v[c] < 0.0f ? 0.0f : (v[c] > kMax ? kMax : v[c]);
  };

  for (std::int32_t r = 0; r < g.Hx; ++r) {
    const std::int32_t row = r - g.my;
    if (row >= 0 && row < g.tileH) {
      for (std::int32_t c = g.mx; c < g.mx + g.tileW; ++c) {
        const std::size_t i = std::size_t(r) * g.W + c;
        std::byte* const pixel = in.destination.pixel_address(g.x0 + c - g.mx, g.y0 + row);
        const Record& record = records[i];
        float fill[C];
        for (int k = 0; k < C; ++k) fill[k] = record.gathered[k];
        const double weight = record.gathered[C];
        if (weight > 0.0001) {
          const double q = 1.0 / weight;
          for (int k = 0; k < C; ++k) fill[k] = static_cast<float>(fill[k] * q);
        }
        if constexpr (!kFloat) {
          clampAll(fill);
        } else if constexpr (Channels::kAlpha) {
          fill[C - 1] = std::clamp(fill[C - 1], 0.0f, 1.0f);
        }
        const double deficit = s.coverage[i];
        float v[C];
        if (in.show == 1) {
          for (int k = 0; k < C; ++k) fill[k] = deficit < 0.0 ? static_cast<float>(fill[k] * -deficit) : 0.0f;
          if constexpr (Highlights) {
            const float factor = s.highlightFactor[i];
            if (factor < 1.0f) {
              for (int k = 0; k < C; ++k) fill[k] = static_cast<float>(double(fill[k]) * double(factor));
            }
          }
          const float* const composite = s.composite + i * C;
          for (int k = 0; k < C; ++k) v[k] = composite[k] + fill[k];
          if constexpr (!kFloat && Channels::kAlpha) v[C - 1] += 0.5f;  // alpha is rounded, colour truncated
          if (in.encode) {
            if constexpr (kFloat) {
              for (int k = 0; k < Channels::kColors; ++k) {
                v[k] = static_cast<float>(encode_rec709(static_cast<double>(v[k])));
              }
            } else {
              clampAll(v);
              for (int k = 0; k < Channels::kColors; ++k) {
                double unit;
                if constexpr (Pixel::kMaxValue == 255) {
                  unit = v[k] * kInverse255;
                } else {
                  unit = static_cast<double>(v[k] * 3.0517578125e-05f);
                }
                v[k] = in.encodeTable[static_cast<int>(unit * 32767.0)];
              }
            }
          }
          if constexpr (Channels::kAlpha) {
            const float alpha = v[C - 1];
            if (!in.destination.premultiplied && alpha > 0.0f) {
              const float k = kMax / alpha;
              for (int j = 0; j < Channels::kColors; ++j) v[j] *= k;
            }
          }
          if constexpr (!kFloat) clampAll(v);
        } else if (in.show == 6) {
          for (int k = 0; k < C; ++k) v[k] = 0.0f;
          v[0] = deficit < 0.0 ? static_cast<float>(-deficit * Channels::kMax) : 0.0f;
          if constexpr (Channels::kColors >= 2) {
            v[1] = deficit >= 0.0 ? static_cast<float>(std::min(deficit, 1.0) * Channels::kMax) : 0.0f;
          }
          if constexpr (Channels::kAlpha) v[C - 1] = kMax;
        } else {
          continue;
        }
        for (int k = 0; k < C; ++k) {
          store_element<T>(pixel + Channels::element(k) * sizeof(T), static_cast<T>(v[k]));
        }
      }
    }
    const StatusCode status = progress.row(true);
    if (status != progress.host()->GetNoErrorCode()) return status;
  }
  return progress.host()->GetNoErrorCode();
}
