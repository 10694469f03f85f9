// CodecCopyFilter: CopyImageFilter's three directions for a host format known only at run time,
// through the format's codec, compiled once:
//   kImage     host array to a host array of the same format: every element as it is;
//   kFromWork  packed float work array (the format's elements, in its range) to the host array;
//              integer formats clamp alpha and colour to [0, max], then truncate;
//   kToGray    host array to a packed one-element gray block of its element type and maximum:
//              gray as it is, kGrayRed c0 + kGrayGreen c1 (two channels) or kGrayRed R +
//              kGrayGreen G + kGrayBlue B (RGB), the last two multiplied by A / max where the
//              source has alpha; integers clamped to the element's range and truncated.
// The destination keeps the source's premultiplied flag, so no colour is straightened or
// premultiplied (CopyImageFilter's mode 0, offsets 0). Views that hold no pixels copy nothing.
// Beyond the source extent a pixel has colour 0 and alpha 1. One destination row per part on the
// pool; after each row Progress(step H + y, total H).
#pragma once

#include <cstdint>

#include "imaging/filter.h"
#include "imaging/pixel_codec.h"

enum class CopyDirection { kImage, kFromWork, kToGray };

class CodecCopyFilter : public TalvenmarkFilter {
 public:
  // `source` and `destination` describe the two sides; for a packed side (the work array of
  // kFromWork, the gray block of kToGray) pixelBytes is its pixel's size.
  CodecCopyFilter(TalvenmarkHost* host_, const PixelCodec& codec_, CopyDirection direction_,
                  const PixelView& source_, const PixelView& destination_)
      : host(host_), codec(codec_), direction(direction_), source(source_), destination(destination_) {}

  [[nodiscard]] StatusCode execute(int step_, int total_);
  [[nodiscard]] StatusCode process_part(int index, int count, int threadIndex);

 private:
  TalvenmarkHost* host;
  const PixelCodec& codec;
  CopyDirection direction;
  PixelView source;
  PixelView destination;
  std::int32_t step = 0;
  std::int32_t total = 0;
};

// A packed work view: w x h float pixels of `floats` elements, rows w x floats x 4 bytes.
PixelView packed_float_view(void* data, std::int32_t w, std::int32_t h, int floats);
// The packed gray block of a format's element type: w x h elements, rows w elements long.
PixelView packed_gray_view(const PixelCodec& codec, void* data, std::int32_t w, std::int32_t h);

// The copies as one call: source to destination in `direction`, as step `step` of `total`.
[[nodiscard]] StatusCode copy_through_codec(TalvenmarkHost* host, const PixelCodec& codec,
                                            CopyDirection direction, const PixelView& source,
                                            const PixelView& destination, int step = 0, int total = 1);
