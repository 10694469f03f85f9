// The uniform blur's row load and store for every work layout.
#include "defocus/uniform_rows.h"

#include <algorithm>
#include <cstdint>

#include "effect/rec709.h"

namespace {

// Pixels converted per codec call.
constexpr int kRun = 64;

// The alpha below which a float format's convolved pixel is cleared: a share of coverage too
// small to divide the colour by.
constexpr double kSmallestFloatAlpha = 0.00001;

// Modes 1 to 3 map every coordinate inside; any other mode stands for the outside colour.
bool is_color(EdgeMode mode) { return mode < edge_mode::kBorder || mode > edge_mode::kRepeat; }

}  // namespace

// The row is written left to right. Columns inside the image are loaded in runs of up to kRun,
// margin columns one at a time, and both go through `convert`, so the arithmetic is the same on
// either path.
template <int Colors, bool Alpha, bool Extra, bool Float>
void load_uniform_row(const UniformLoadPass& pass, const PixelCodec& codec, const PixelView& source,
                      const PixelView& highlightSource, int y, float* out) {
  // Elements per host pixel, then floats per buffer pixel. With 3 colours, Alpha and Extra these
  // are 4 and 5, and p lands in o[4].
  constexpr int kCi = Colors + (Alpha ? 1 : 0);
  constexpr int kFloats = kCi + (Extra ? 1 : 0);
  constexpr bool isFloat = Float;
  const double max = codec.maxValue;
  const double invMax = codec.inverseMax;
  const int w = pass.width;
  const int h = pass.height;
  std::int32_t sy = y - pass.marginY;
  const bool insideY = MapEdgeCoordinate(sy, pass.modeY, h);
  // In such a row the test for image columns below fails for every x, so the null sourceRow is
  // never read.
  const bool outsideRow = !insideY && is_color(pass.modeY);
  const std::byte* sourceRow = outsideRow ? nullptr : source.row(sy);
  // The highlight source's row, when it covers this one.
  const int dx = source.originX - highlightSource.originX;
  // Source and highlight source may start at different origins: with originY 5 and 2, source row
  // 10 is highlight row 13.
  const int hy = sy + source.originY - highlightSource.originY;
  const bool highlightRow = pass.highlights && !outsideRow && hy >= 0 && hy < highlightSource.height;

  // One buffer pixel from its source elements `v` (null: the outside colour) and the colours of
  // its highlight-source pixel (null: none there).
  const auto convert = [&](const float* elements, const float* colours, float* o) {
    double v[kCi];
    double p = 1.0;
    double b = 1.0;
    if (elements == nullptr) {
      for (int c = 0; c < kCi; ++c) v[c] = pass.outside[c];
    } else {
      for (int c = 0; c < kCi; ++c) v[c] = elements[c];
      if (colours != nullptr) {
        // The weight comes from the highlight source's colours as loaded, while the boost is
        // applied to the source's own pixel.
        const double weight = hsl_weight_of_elements<Colors>(*pass.ranges, colours, isFloat, invMax);
        if (weight > 0) {
          // Weight 0.5, amount 2 and additive 1 give p = 2 and b = 2.5. The outside colour keeps 1
          // for both.
          p = 1 + weight * pass.highlightAmount;
          b = p + weight * pass.highlightAdditive;
        }
      }
    }
    double a = 1.0;
    if constexpr (Alpha) {
      a = v[Colors] * invMax;
      if (!source.premultiplied) {
        // Straight colours are premultiplied before the curve is decoded. The store runs the
        // reverse order, encoding first and dividing by alpha last, so the two must change
        // together.
        for (int c = 0; c < Colors; ++c) v[c] *= a;
      }
    }
    for (int c = 0; c < Colors; ++c) {
      if constexpr (isFloat) {
        if (pass.gammaCorrection) v[c] = decode_rec709(v[c]);
      } else {
        // The clamp keeps the table index within 0 .. 32767.
        const double clamped = std::clamp(v[c], 0.0, max);
        v[c] =
            pass.gammaCorrection ? double(pass.decodeTable[table_index(clamped, invMax)]) : clamped * invMax;
      }
      o[c] = static_cast<float>(v[c] * b);
    }
    // Alpha takes the same factor as the colours, so a highlight weighs more in the convolution
    // without changing its own colour.
    if constexpr (Alpha) o[Colors] = static_cast<float>(a * b);
    if constexpr (Extra) o[kCi] = static_cast<float>(p);
  };

  float elements[kRun * kCi];
  float colours[kRun * Colors];
  int x = 0;
  while (x < pass.bufferWidth) {
    const int sx = x - pass.marginX;
    if (!outsideRow && sx >= 0 && sx < w) {
      // A run of image columns: loaded in one call each, the source and the highlight source.
      const int n = std::min({kRun, w - sx, pass.bufferWidth - x});
      codec.load(sourceRow + std::ptrdiff_t(sx) * source.pixelBytes, source.pixelBytes, n, elements, kCi);
      int first = 0;
      int end = 0;
      if (highlightRow) {
        // The part of the run that the highlight source covers. With sx = 0, dx = -10, n = 64 and
        // a highlight width of 40, first is 10 and end is 50. Taking `first` as the lower bound of
        // `end` keeps an empty overlap from becoming negative.
        first = std::clamp(-(sx + dx), 0, n);
        end = std::clamp(highlightSource.width - (sx + dx), first, n);
        if (first < end) {
          // Stored from index `first` on, so that colours and elements share the index i.
          codec.load_highlight(highlightSource.pixel_address(sx + dx + first, hy), highlightSource.pixelBytes,
                               end - first, highlightSource.premultiplied, colours + first * Colors, Colors);
        }
      }
      for (int i = 0; i < n; ++i, out += kFloats) {
        convert(elements + i * kCi, i >= first && i < end ? colours + i * Colors : nullptr, out);
      }
      // n is at least 1 here, since sx < w and x < bufferWidth, so the loop advances.
      x += n;
      continue;
    }
    // A margin column: mapped by the edge mode, or the outside colour.
    std::int32_t mx = sx;
    const bool insideX = MapEdgeCoordinate(mx, pass.modeX, w);
    if (outsideRow || (!insideX && is_color(pass.modeX))) {
      convert(nullptr, nullptr, out);
    } else {
      codec.load(sourceRow + std::ptrdiff_t(mx) * source.pixelBytes, 0, 1, elements, kCi);
      // Uses the mapped column, so a mirrored or repeated pixel is boosted like the pixel it
      // copies.
      const int hx = mx + dx;
      const bool hasColours = highlightRow && hx >= 0 && hx < highlightSource.width;
      if (hasColours) {
        codec.load_highlight(highlightSource.pixel_address(hx, hy), 0, 1, highlightSource.premultiplied,
                             colours, Colors);
      }
      convert(elements, hasColours ? colours : nullptr, out);
    }
    out += kFloats;
    ++x;
  }
}

// Reads destination.width buffer pixels from `in` and hands them to the codec in runs of up to
// kRun. `in` advances by kFloats, so the extra float is stepped over and never stored.
template <int Colors, bool Alpha, bool Extra, bool Float>
void store_uniform_row(const UniformStorePass& pass, const PixelCodec& codec, const float* in,
                       const PixelView& destination, int y) {
  constexpr int kCi = Colors + (Alpha ? 1 : 0);
  constexpr int kFloats = kCi + (Extra ? 1 : 0);
  constexpr bool isFloat = Float;
  const double max = codec.maxValue;
  const double invMax = codec.inverseMax;
  const bool straight = !destination.premultiplied;
  double values[kRun * kCi];
  for (int x0 = 0; x0 < destination.width; x0 += kRun) {
    const int n = std::min(kRun, destination.width - x0);
    for (int i = 0; i < n; ++i, in += kFloats) {
      double* v = values + i * kCi;
      float s[kCi];
      for (int c = 0; c < kCi; ++c) s[c] = pass.scale[c];
      if constexpr (Extra) {
        const double weight = in[kCi];
        if (weight > 0) {
          // Divides by the convolved highlight factor instead of by the kernel sum.
          const double t = pass.transformArea / (2 * weight) * pass.weightSum;
          for (int c = 0; c < kCi; ++c) s[c] = static_cast<float>(s[c] * t);
        }
      }
      for (int c = 0; c < kCi; ++c) v[c] = s[c] * static_cast<double>(in[c]);
      if constexpr (isFloat) {
        double a = 1.0;
        if constexpr (Alpha) {
          a = std::clamp(v[Colors], 0.0, 1.0);
          v[Colors] = a;
        }
        // Only negative colours are cut off; float values above 1 are kept.
        for (int c = 0; c < Colors; ++c) v[c] = v[c] < 0 ? 0 : v[c];
        if (Alpha && a < kSmallestFloatAlpha) {
          for (int c = 0; c < kCi; ++c) v[c] = 0;
          // A zero alpha also skips the division below.
          a = 0;
        }
        for (int c = 0; c < Colors; ++c) {
          if (pass.gammaCorrection) v[c] = encode_rec709(v[c]);
          if (Alpha && straight && a > 0) v[c] *= 1 / a;
        }
      } else {
        for (int c = 0; c < kCi; ++c) v[c] = std::clamp(v[c], 0.0, max);
        const double a = Alpha ? v[kCi - 1] : max;
        for (int c = 0; c < Colors; ++c) {
          // The integer path does not look at gammaCorrection: the table alone sets the curve, and
          // its entries must already be in 0 .. max because nothing scales them afterwards.
          double e = pass.encodeTable[table_index(v[c], invMax)];
          // With max 255 and alpha 51 the colour is multiplied by 5. Results above max are caught
          // by the clamp below.
          if (Alpha && straight && a > 0) e *= max / a;
          v[c] = e;
        }
        // The half makes a truncating conversion round to nearest: 99.6 becomes 100.1, then 100.
        // The clamp holds 255.5 at 255.
        for (int c = 0; c < kCi; ++c) v[c] = std::clamp(v[c] + 0.5, 0.0, max);
      }
    }
    codec.store_wide(destination.pixel_address(x0, y), destination.pixelBytes, n, values, kCi);
  }
}

// The templates are defined in this .cpp, so other sources can link only to the forms instantiated
// here.
#define DV_DEFINE_UNIFORM_ROW_FORMS(C, A, E, F)                                                           \
  template void load_uniform_row<C, A, E, F>(const UniformLoadPass&, const PixelCodec&, const PixelView&, \
                                             const PixelView&, int, float*);                              \
  template void store_uniform_row<C, A, E, F>(const UniformStorePass&, const PixelCodec&, const float*,   \
                                              const PixelView&, int);
#define DV_DEFINE_UNIFORM_ROWS(C, A)              \
  DV_DEFINE_UNIFORM_ROW_FORMS(C, A, false, false) \
  DV_DEFINE_UNIFORM_ROW_FORMS(C, A, false, true)  \
  DV_DEFINE_UNIFORM_ROW_FORMS(C, A, true, false)  \
  DV_DEFINE_UNIFORM_ROW_FORMS(C, A, true, true)
// Six layouts with four forms each. A new layout needs its own line, or its callers fail to link.
DV_DEFINE_UNIFORM_ROWS(1, true)
DV_DEFINE_UNIFORM_ROWS(2, true)
DV_DEFINE_UNIFORM_ROWS(3, true)
DV_DEFINE_UNIFORM_ROWS(1, false)
DV_DEFINE_UNIFORM_ROWS(2, false)
DV_DEFINE_UNIFORM_ROWS(3, false)
