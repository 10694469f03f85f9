// The codecs of the 18 host formats: the only code of the depth-of-field renderer compiled once
// per format.
#include "dof_kernel/pixel_codec.h"

#include "effect/highlight_weight.h"
#include "effect/hsl_range_selection_filter.h"
#include "imaging/copy_image_filter.h"
#include "imaging/formats.h"
#include "resample/zoom_filter.h"

namespace {

// Static functions only, reached through the pointers in kCodec. In the row functions `step`
// counts bytes between pixels while `stride` counts floats or doubles between value groups;
// scatter_setup passes 0 for both when it reads a single pixel.
template <class Pixel>
struct Codec {
  using T = typename Pixel::Element;
  static constexpr int kElements = Pixel::kElements;
  using Gray = PixelArray<GrayPixel<Pixel>, false>;
  // load and both stores take element e as carried channel e with no index lookup, which holds
  // only if the colours come first and alpha directly follows them.
  static_assert(Pixel::Layout::kColorIndex[0] == 0 &&
                    (!Pixel::kHasAlpha || Pixel::kAlphaIndex == Pixel::kColors),
                "host pixels keep their channels in carried order");

  // Values keep the format's range, so an 8-bit 255 becomes 255.0f, not 1.0f. The stride may
  // exceed kElements: scatter_setup passes the size of a record in floats, and the floats in
  // between stay untouched.
  static void load(const std::byte* pixel, std::ptrdiff_t step, std::int32_t n, float* values,
                   std::ptrdiff_t stride) {
    for (std::int32_t i = 0; i < n; ++i, pixel += step, values += stride) {
      for (int e = 0; e < kElements; ++e)
        values[e] = static_cast<float>(load_element<T>(pixel + e * sizeof(T)));
    }
  }

  // Writes kColors floats per pixel and no alpha, so a buffer of just the colours is large enough.
  static void load_highlight(const std::byte* pixel, std::ptrdiff_t step, std::int32_t n, bool premultiplied,
                             float* values, std::ptrdiff_t stride) {
    for (std::int32_t i = 0; i < n; ++i, pixel += step, values += stride) {
      T colours[Pixel::kColors];
      highlight_colours<Pixel>(pixel, premultiplied, colours);
      for (int c = 0; c < Pixel::kColors; ++c) values[c] = static_cast<float>(colours[c]);
    }
  }

  // For integer elements the cast drops the fraction, so 254.9 is stored as 254. Values must
  // already lie within the range of T, because nothing is clamped here and an out-of-range
  // conversion is undefined.
  static void store(std::byte* pixel, std::ptrdiff_t step, std::int32_t n, const float* values,
                    std::ptrdiff_t stride) {
    for (std::int32_t i = 0; i < n; ++i, pixel += step, values += stride) {
      for (int e = 0; e < kElements; ++e) store_element<T>(pixel + e * sizeof(T), static_cast<T>(values[e]));
    }
  }

  // Taking doubles lets the cast see the unrounded value: 254.99999999 is stored as 254 in an
  // integer format, whereas as a float it would first round to 255.
  static void store_wide(std::byte* pixel, std::ptrdiff_t step, std::int32_t n, const double* values,
                         std::ptrdiff_t stride) {
    for (std::int32_t i = 0; i < n; ++i, pixel += step, values += stride) {
      for (int e = 0; e < kElements; ++e) store_element<T>(pixel + e * sizeof(T), static_cast<T>(values[e]));
    }
  }

  // Sets alpha to the format's maximum and leaves the colours alone. Without an alpha channel the
  // body compiles to nothing, so callers need not test for one.
  static void fill_alpha(std::byte* pixel, std::ptrdiff_t step, std::int32_t n) {
    if constexpr (Pixel::kHasAlpha) {
      for (std::int32_t i = 0; i < n; ++i, pixel += step) {
        store_element<T>(pixel + Pixel::kAlphaIndex * sizeof(T), static_cast<T>(Pixel::kMaxValue));
      }
    }
  }

  // The gray buffer holds elements of the pixel's own type in rows without padding: 100 columns of
  // 16-bit elements take 200 bytes a row.
  static Gray gray_of(void* gray, std::int32_t w, std::int32_t h) {
    return Gray(gray, w, h, static_cast<std::int32_t>(w * sizeof(T)), 0, 0, false, 1.0);
  }

  static StatusCode copy(TalvenmarkHost* host, const PixelView& source, const PixelView& destination) {
    using Image = PixelArray<Pixel, true>;
    CopyImageFilter<Image, Image> filter(host, array_of<Pixel>(source), array_of<Pixel>(destination));
    return filter.execute(0, 1, -1);
  }

  static StatusCode copy_to_gray(TalvenmarkHost* host, const PixelView& source, void* gray, std::int32_t w,
                                 std::int32_t h) {
    CopyImageFilter<PixelArray<Pixel, true>, Gray> filter(host, array_of<Pixel>(source), gray_of(gray, w, h));
    // Progress totals stay above 0 for the host's progress procedure.
    return filter.execute(0, 1, -1);
  }

  static StatusCode zoom_to_gray(TalvenmarkHost* host, const PixelView& source, void* gray, std::int32_t w,
                                 std::int32_t h, double scale) {
    // This filter is set up through its fields, so all of them must be assigned before execute.
    // The size w by h comes from the caller and is not derived from `scale`.
    ZoomFilter<PixelArray<Pixel, true>, Gray> zoom(host);
    zoom.source = array_of<Pixel>(source);
    zoom.destination = gray_of(gray, w, h);
    zoom.scaleX = scale;
    zoom.scaleY = scale;
    zoom.edgeModeX = edge_mode::kColor;
    zoom.edgeModeY = edge_mode::kColor;
    return zoom.execute(0, 1);
  }

  static StatusCode select_highlights(TalvenmarkHost* host, const PixelView& source,
                                      const PixelView& destination, const PixelView& highlightSource,
                                      const HighlightSelectionParams& params) {
    HslRangeSelectionFilter<PixelArray<Pixel, true>> filter(host, array_of<Pixel>(source),
                                                            array_of<Pixel>(destination),
                                                            array_of<Pixel>(highlightSource), params);
    return filter.execute(0, 1);
  }

  // Built at compile time, so the table is complete before any code runs and workers can read it
  // without locking.
  static constexpr PixelCodec kCodec = [] {
    PixelCodec c;
    c.colors = Pixel::kColors;
    c.alpha = Pixel::kHasAlpha;
    c.elements = Pixel::kElements;
    c.isFloat = Pixel::kIsFloat;
    c.maxValue = Pixel::kMaxValue;
    c.elementBytes = sizeof(T);
    c.load = &load;
    c.load_highlight = &load_highlight;
    c.store = &store;
    c.store_wide = &store_wide;
    c.fill_alpha = &fill_alpha;
    c.copy = &copy;
    c.copy_to_gray = &copy_to_gray;
    c.zoom_to_gray = &zoom_to_gray;
    c.select_highlights = &select_highlights;
    return c;
  }();
};

}  // namespace

// The reference is to a static constant, so callers may keep its address, as ScatterInputs does.
template <class Pixel>
const PixelCodec& pixel_codec() {
  return Codec<Pixel>::kCodec;
}

// The template's body is visible only in this file, so these instantiations are what other files
// link against. A format left out of the list fails at link time.
#define DV_DEFINE_PIXEL_CODEC(K) template const PixelCodec& pixel_codec<HostPixelOf<K>>();
DV_FOR_EACH_FORMAT(DV_DEFINE_PIXEL_CODEC)
