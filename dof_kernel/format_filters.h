// The two filters that still read a host format's typed array: the area-averaging zoom of an
// image into the packed gray block of its element type and maximum (w x h, rows w elements
// long), and the highlight-selection view. One table per format, beside its codec.
#pragma once

#include <cstdint>

#include "effect/settings.h"
#include "hostsvc/talvenmark_host.h"
#include "imaging/pixel_codec.h"

struct FormatFilters {
  StatusCode (*zoom_to_gray)(TalvenmarkHost* host, const PixelView& source, void* gray, std::int32_t w,
                             std::int32_t h, double scale) = nullptr;
  StatusCode (*select_highlights)(TalvenmarkHost* host, const PixelView& source, const PixelView& destination,
                                  const PixelView& highlightSource,
                                  const HighlightSelectionParams& params) = nullptr;
};

// The filters of one of the 18 host pixel types (HostPixelOf<K>), defined in format_filters.cpp.
template <class Pixel>
const FormatFilters& format_filters();
// The filters of a format by its number.
const FormatFilters& format_filters(PixelFormat format);
