// The typed filters of the 18 host formats.
#include "dof_kernel/format_filters.h"

#include <utility>

#include "effect/hsl_range_selection_filter.h"
#include "imaging/formats.h"
#include "resample/zoom_filter.h"

namespace {

// Binds one format number to its pixel types at compile time. The static functions have the plain
// signatures of FormatFilters, so callers need no typed code.
template <int K>
struct Filters {
  using Pixel = HostPixelOf<K>;
  using Gray = PixelArray<GrayPixel<Pixel>, false>;

  static StatusCode zoom_to_gray(TalvenmarkHost* host, const PixelView& source, void* gray, std::int32_t w,
                                 std::int32_t h, double scale) {
    ZoomFilter<PixelArray<Pixel, true>, Gray> zoom(host);
    zoom.source = array_of<Pixel>(source);
    // The stride is in bytes and has no padding: w = 100 with two-byte elements gives 200. The
    // block at gray must therefore hold h such rows.
    zoom.destination =
        Gray(gray, w, h, static_cast<std::int32_t>(w * sizeof(typename Pixel::Element)), 0, 0, false, 1.0);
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

  static constexpr FormatFilters kFilters = {&zoom_to_gray, &select_highlights};
};

template <int... K>
const FormatFilters& filters_by_number(int k, std::integer_sequence<int, K...>) {
  static const FormatFilters* const kTable[] = {&Filters<K>::kFilters...};
  return *kTable[k];
}

}  // namespace

// Goes through the codec's format number, so lookup by type and by number return the same object.
template <class Pixel>
const FormatFilters& format_filters() {
  return format_filters(pixel_codec<Pixel>().format);
}

const FormatFilters& format_filters(PixelFormat format) {
  return filters_by_number(format_index(format), std::make_integer_sequence<int, kFormatCount>{});
}

// The template's body is visible only here, so other units link against these instantiations.
#define DV_DEFINE_FORMAT_FILTERS(K) template const FormatFilters& format_filters<HostPixelOf<K>>();
DV_FOR_EACH_FORMAT(DV_DEFINE_FORMAT_FILTERS)
