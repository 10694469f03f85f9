// The uniform blur's row load and store for every format.
#include "defocus/uniform_rows.h"

#include <algorithm>
#include <cstdint>

#include "effect/rec709.h"

namespace {

// What the load and the store know of a host format: its channels and maximum, and
// the floats of a work pixel (the channels, then with Extra the highlight factor).
template <class HostPixel, bool Extra>
struct RowFormat {
  static constexpr bool kFloat = HostPixel::kIsFloat;
  static constexpr bool kAlpha = HostPixel::kHasAlpha;
  static constexpr int kColors = HostPixel::kColors;
  static constexpr int kCi = HostPixel::kElements;
  static constexpr int kFloats = kCi + (Extra ? 1 : 0);
  static constexpr double kMax = HostPixel::kMaxValue;
  // 1 / max as the formats form it: 1 for float, else the reciprocal written out.
  static constexpr double kInvMax =
      kFloat ? 1.0 : (HostPixel::kMaxValue == 32768 ? 3.0517578125e-05 : kInverse255);
};

}  // namespace

template <class Src, bool Extra>
void load_uniform_row(const UniformLoadPass& pass, const Src& source, const Src& highlightSource, int y,
                      float* out) {
  using HostPixel = typename Src::Pixel;
  using Element = typename HostPixel::Element;
  using F = RowFormat<HostPixel, Extra>;
  const int w = pass.width;
  const int h = pass.height;
  const EdgeMode modeX = pass.modeX;
  const EdgeMode modeY = pass.modeY;
  const double* outside = pass.outside;
  std::int32_t sy = y - pass.marginY;
  const bool insideY = MapEdgeCoordinate(sy, modeY, h);
  // Modes 1 to 3 map every coordinate inside; any other mode stands for the outside colour.
  const auto isColor = [](EdgeMode mode) { return mode < edge_mode::kBorder || mode > edge_mode::kRepeat; };
  const bool outsideRow = !insideY && isColor(modeY);
  const std::byte* sourceRow = outsideRow ? nullptr : source.row(sy);
  for (int x = 0; x < pass.bufferWidth; ++x, out += F::kFloats) {
    std::int32_t sx = x - pass.marginX;
    const bool insideX = MapEdgeCoordinate(sx, modeX, w);
    double v[F::kCi];
    double p = 1.0;
    double b = 1.0;
    if (outsideRow || (!insideX && isColor(modeX))) {
      for (int c = 0; c < F::kCi; ++c) v[c] = outside[c];
    } else {
      const std::byte* pixel = sourceRow + static_cast<std::ptrdiff_t>(sx) * source.pixelBytes;
      for (int c = 0; c < F::kColors; ++c)
        v[c] = load_channel<HostPixel>(pixel, HostPixel::Layout::kColorIndex[c]);
      if constexpr (F::kAlpha) v[F::kColors] = load_channel<HostPixel>(pixel, HostPixel::kAlphaIndex);
      if (pass.highlights) {
        const int hx = sx + source.originX - highlightSource.originX;
        const int hy = sy + source.originY - highlightSource.originY;
        if (hx >= 0 && hy >= 0 && hx < highlightSource.width && hy < highlightSource.height) {
          Element colours[F::kColors];
          highlight_colours<HostPixel>(highlightSource.pixel_address(hx, hy), highlightSource.premultiplied,
                                       colours);
          const double weight =
              hsl_highlight_weight<Element, F::kColors, HostPixel::kMaxValue>(*pass.ranges, colours);
          if (weight > 0) {
            p = 1 + weight * pass.highlightAmount;
            b = p + weight * pass.highlightAdditive;
          }
        }
      }
    }
    double a = 1.0;
    if constexpr (F::kAlpha) {
      a = v[F::kColors] * F::kInvMax;
      if (!source.premultiplied) {
        for (int c = 0; c < F::kColors; ++c) v[c] *= a;
      }
    }
    for (int c = 0; c < F::kColors; ++c) {
      if constexpr (F::kFloat) {
        if (pass.gammaCorrection) v[c] = decode_rec709(v[c]);
      } else {
        // The clamp keeps the table index within 0 .. 32767.
        const double clamped = std::clamp(v[c], 0.0, F::kMax);
        v[c] = pass.gammaCorrection ? double(pass.decodeTable[table_index(clamped, F::kInvMax)])
                                    : clamped * F::kInvMax;
      }
      out[c] = static_cast<float>(v[c] * b);
    }
    if constexpr (F::kAlpha) out[F::kColors] = static_cast<float>(a * b);
    if constexpr (Extra) out[F::kCi] = static_cast<float>(p);
  }
}

template <class Dst, bool Extra>
void store_uniform_row(const UniformStorePass& pass, const float* in, const Dst& destination, int y) {
  using HostPixel = typename Dst::Pixel;
  using Element = typename HostPixel::Element;
  using F = RowFormat<HostPixel, Extra>;
  std::byte* outRow = destination.row(y);
  for (int x = 0; x < destination.width; ++x, in += F::kFloats) {
    double v[F::kCi];
    float s[F::kCi];
    for (int c = 0; c < F::kCi; ++c) s[c] = pass.scale[c];
    if constexpr (Extra) {
      const double weight = in[F::kCi];
      if (weight > 0) {
        // Divides by the convolved highlight factor instead of by the kernel sum.
        const double t = pass.transformArea / (2 * weight) * pass.weightSum;
        for (int c = 0; c < F::kCi; ++c) s[c] = static_cast<float>(s[c] * t);
      }
    }
    for (int c = 0; c < F::kCi; ++c) v[c] = s[c] * static_cast<double>(in[c]);
    std::byte* pixel = outRow + static_cast<std::ptrdiff_t>(x) * destination.pixelBytes;
    if constexpr (F::kFloat) {
      double a = 1.0;
      if constexpr (F::kAlpha) {
        a = std::clamp(v[F::kColors], 0.0, 1.0);
        v[F::kColors] = a;
      }
      for (int c = 0; c < F::kColors; ++c) v[c] = v[c] < 0 ? 0 : v[c];
      if (F::kAlpha && a < 0.00001) {
        for (double& value : v) value = 0;
        a = 0;
      }
      for (int c = 0; c < F::kColors; ++c) {
        if (pass.gammaCorrection) v[c] = encode_rec709(v[c]);
        if (F::kAlpha && !destination.premultiplied && a > 0) v[c] *= 1 / a;
        store_element<float>(pixel + HostPixel::Layout::kColorIndex[c] * sizeof(float),
                             static_cast<float>(v[c]));
      }
      if constexpr (F::kAlpha)
        store_element<float>(pixel + HostPixel::kAlphaIndex * sizeof(float), static_cast<float>(a));
    } else {
      for (double& value : v) value = std::clamp(value, 0.0, F::kMax);
      const double a = F::kAlpha ? v[F::kCi - 1] : F::kMax;
      for (int c = 0; c < F::kColors; ++c) {
        double e = pass.encodeTable[table_index(v[c], F::kInvMax)];
        if (F::kAlpha && !destination.premultiplied && a > 0) e *= F::kMax / a;
        v[c] = e;
      }
      for (int c = 0; c < F::kCi; ++c) {
        const double rounded = std::clamp(v[c] + 0.5, 0.0, F::kMax);
        const int index = c < F::kColors ? HostPixel::Layout::kColorIndex[c] : HostPixel::kAlphaIndex;
        store_element<Element>(pixel + index * sizeof(Element), static_cast<Element>(rounded));
      }
    }
  }
}

#define DV_DEFINE_UNIFORM_ROWS(K)                                                                  \
  template void load_uniform_row<HostArray<K>, false>(const UniformLoadPass&, const HostArray<K>&, \
                                                      const HostArray<K>&, int, float*);           \
  template void load_uniform_row<HostArray<K>, true>(const UniformLoadPass&, const HostArray<K>&,  \
                                                     const HostArray<K>&, int, float*);            \
  template void store_uniform_row<HostArray<K>, false>(const UniformStorePass&, const float*,      \
                                                       const HostArray<K>&, int);                  \
  template void store_uniform_row<HostArray<K>, true>(const UniformStorePass&, const float*,       \
                                                      const HostArray<K>&, int);
DV_FOR_EACH_FORMAT(DV_DEFINE_UNIFORM_ROWS)
