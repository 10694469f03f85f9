// The codecs of the 18 host formats: the only code of the image effects compiled once per format.
#include "imaging/pixel_codec.h"

#include <limits>
#include <type_traits>

#include "imaging/formats.h"

namespace {

// Everything here is static: a codec has no object state, and the rest of the program reaches
// these functions only through the pointers in kCodec.
template <PixelFormat K>
struct Codec {
  using Pixel = HostPixelOf<K>;
  using T = typename Pixel::Element;
  static constexpr int kElements = Pixel::kElements;
  // The loops below use e both as the element's place in memory and as its channel in `values`, so
  // a format with alpha first would have its channels swapped without this check.
  static_assert(Pixel::Layout::kColorIndex[0] == 0 &&
                    (!Pixel::kHasAlpha || Pixel::kAlphaIndex == Pixel::kColors),
                "host pixels keep their channels in carried order");

  static void load(const std::byte* pixel, std::ptrdiff_t step, std::int32_t n, float* values,
                   std::ptrdiff_t stride) {
    for (std::int32_t i = 0; i < n; ++i, pixel += step, values += stride) {
      for (int e = 0; e < kElements; ++e)
        values[e] = static_cast<float>(load_element<T>(pixel + e * sizeof(T)));
    }
  }

  static void load_highlight(const std::byte* pixel, std::ptrdiff_t step, std::int32_t n, bool premultiplied,
                             float* values, std::ptrdiff_t stride) {
    for (std::int32_t i = 0; i < n; ++i, pixel += step, values += stride) {
      // The colours pass through T before they widen, so what an integer format truncates is
      // already lost in the floats.
      T colours[Pixel::kColors];
      highlight_colours<Pixel>(pixel, premultiplied, colours);
      // Only the colour slots are written; in a format with alpha, that slot of `values` keeps its
      // old content.
      for (int c = 0; c < Pixel::kColors; ++c) values[c] = static_cast<float>(colours[c]);
    }
  }

  static void store(std::byte* pixel, std::ptrdiff_t step, std::int32_t n, const float* values,
                    std::ptrdiff_t stride) {
    for (std::int32_t i = 0; i < n; ++i, pixel += step, values += stride) {
      // For integer elements the cast drops the fraction and does not clamp: 254.9 stores 254.
      // Callers must add any rounding and bring values into T's range first, since casting one
      // outside it is undefined.
      for (int e = 0; e < kElements; ++e) store_element<T>(pixel + e * sizeof(T), static_cast<T>(values[e]));
    }
  }

  static void store_wide(std::byte* pixel, std::ptrdiff_t step, std::int32_t n, const double* values,
                         std::ptrdiff_t stride) {
    for (std::int32_t i = 0; i < n; ++i, pixel += step, values += stride) {
      // Converts straight from double: by way of float, 254.99999999 would round up to 255 instead
      // of truncating to 254.
      for (int e = 0; e < kElements; ++e) store_element<T>(pixel + e * sizeof(T), static_cast<T>(values[e]));
    }
  }

  static void fill_alpha(std::byte* pixel, std::ptrdiff_t step, std::int32_t n) {
    // Without alpha the body is empty, so the call is valid for every format and leaves the pixels
    // alone.
    if constexpr (Pixel::kHasAlpha) {
      for (std::int32_t i = 0; i < n; ++i, pixel += step) {
        store_element<T>(pixel + Pixel::kAlphaIndex * sizeof(T), static_cast<T>(Pixel::kMaxValue));
      }
    }
  }

  static const PixelCodec kCodec;
};

// The gray format of format k's element type: its depth's block (0, 6 or 12) plus 3, one colour.
constexpr PixelFormat gray_format_of(PixelFormat k) {
  // The integer division finds the block's start: index 14 gives 14 / 6 * 6 = 12, then 12 + 3 =
  // 15.
  return static_cast<PixelFormat>(format_index(k) / 6 * 6 + format_index(PixelFormat::kGrayF32));
}

template <PixelFormat K>
const PixelCodec Codec<K>::kCodec = [] {
  PixelCodec c;
  c.format = K;
  c.colors = Pixel::kColors;
  c.alpha = Pixel::kHasAlpha;
  c.elements = Pixel::kElements;
  c.isFloat = Pixel::kIsFloat;
  c.maxValue = Pixel::kMaxValue;
  c.inverseMax = Pixel::kIsFloat ? 1.0 : (Pixel::kMaxValue == 32768 ? kInverse32768 : kInverse255);
  // Differs from maxValue at 16 bits, where the type reaches 65535 but full intensity is 32768.
  c.elementTop = Pixel::kIsFloat ? 1.0 : static_cast<double>(std::numeric_limits<T>::max());
  c.elementBytes = sizeof(T);
  c.depth = HostFormatOf<K>::kDepth;
  c.workLayout = work_layout_of(K);
  // A gray format without alpha maps to itself (9 gives 6 + 3), so its pointer leads back to its
  // own codec. Only the address is taken, so initialisation order does not matter.
  c.gray = &Codec<gray_format_of(K)>::kCodec;
  c.load = &load;
  c.load_highlight = &load_highlight;
  c.store = &store;
  c.store_wide = &store_wide;
  c.fill_alpha = &fill_alpha;
  return c;
}();

}  // namespace

template <class Pixel>
const PixelCodec& pixel_codec() {
  constexpr PixelFormat k = [] {
    int found = -1;
    for_each_format([&]<PixelFormat F>() {
      if (std::is_same_v<Pixel, HostPixelOf<F>>) found = format_index(F);
    });
    return static_cast<PixelFormat>(found);
  }();
  static_assert(format_index(k) >= 0, "one of the host formats");
  return Codec<k>::kCodec;
}

const PixelCodec& pixel_codec(PixelFormat format) {
  // Built at compile time, so the first call needs no guard lock. The lookup does not check its
  // index.
  static constexpr auto kCodecs = format_table([]<PixelFormat F>() { return &Codec<F>::kCodec; });
  return *kCodecs[static_cast<std::size_t>(format_index(format))];
}

#define DV_DEFINE_PIXEL_CODEC(K) template const PixelCodec& pixel_codec<HostPixelOf<K>>();
// The template's body is visible only in this file, so callers elsewhere link against these
// instantiations.
DV_FOR_EACH_FORMAT(DV_DEFINE_PIXEL_CODEC)
