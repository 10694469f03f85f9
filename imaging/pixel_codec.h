// The per-format part of image code: a host array without its pixel type, and a small table that
// loads and stores its pixels. Everything else (the kernel passes, the tables, the tiles, the
// views, the uniform blur's phases) is compiled once, or once per work layout, and reaches pixels
// only through a codec, one call per row or run of pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostsvc/talvenmark_host.h"
#include "imaging/pixel.h"

// A strided host array with its pixel type erased: the fields of every PixelArray<Pixel, true>.
struct PixelView {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t rowBytes = 0;
  std::int32_t pixelBytes = 0;
  std::int32_t originX = 0;
  std::int32_t originY = 0;
  double scale = 1.0;
  void* data = nullptr;
  bool valid = false;
  bool premultiplied = false;

  std::byte* row(int y) const { return static_cast<std::byte*>(data) + std::ptrdiff_t(y) * rowBytes; }
  std::byte* pixel_address(int x, int y) const { return row(y) + std::ptrdiff_t(x) * pixelBytes; }
};

template <class Pixel>
PixelView view_of(const PixelArray<Pixel, true>& a) {
  PixelView v;
  v.width = a.width;
  v.height = a.height;
  v.rowBytes = a.rowBytes;
  v.pixelBytes = a.pixelBytes;
  v.originX = a.originX;
  v.originY = a.originY;
  v.scale = a.scale;
  v.data = a.data;
  v.valid = a.valid;
  v.premultiplied = a.premultiplied;
  return v;
}

// One host format's pixels. The host formats keep their channels in carried order (colour
// elements, then alpha), so element e of a pixel is carried channel e.
//
// Every load and store handles `n` pixels `step` bytes apart, starting at `pixel` (any
// alignment), and `n` groups of values `stride` values apart, starting at `values`. Loads give
// the elements exactly (every element type widens to float without rounding); stores convert
// with static_cast to the element type, as a pixel written element by element would be.
struct PixelCodec {
  PixelFormat format = PixelFormat::kGrayU8;
  int colors = 1;      // 1, 2 or 3
  bool alpha = false;  // alpha is the last element
  int elements = 1;    // colors + alpha
  bool isFloat = false;
  int maxValue = 255;               // full intensity: 1, 32768 or 255
  double inverseMax = kInverse255;  // 1 / maxValue as the formats form it (1 for float)
  double elementTop = 255.0;        // the element type's largest value (integers; float: its maximum)
  int elementBytes = 1;
  int depth = 8;  // bits per element: 32 (float), 16 or 8, which tells the element type
  // The float format whose channels this format has: its work layout (WorkArray<workLayout>).
  PixelFormat workLayout = PixelFormat::kGrayAlphaF32;
  // The format of one colour element of this element type and maximum, without alpha (the
  // packed gray copies).
  const PixelCodec* gray = nullptr;

  void (*load)(const std::byte* pixel, std::ptrdiff_t step, std::int32_t n, float* values,
               std::ptrdiff_t stride) = nullptr;
  // The colour elements as the highlight weight reads them: premultiplied in single precision by
  // alpha when `premultiplied` is false (integer formats truncate back to the element type).
  void (*load_highlight)(const std::byte* pixel, std::ptrdiff_t step, std::int32_t n, bool premultiplied,
                         float* values, std::ptrdiff_t stride) = nullptr;
  void (*store)(std::byte* pixel, std::ptrdiff_t step, std::int32_t n, const float* values,
                std::ptrdiff_t stride) = nullptr;
  void (*store_wide)(std::byte* pixel, std::ptrdiff_t step, std::int32_t n, const double* values,
                     std::ptrdiff_t stride) = nullptr;
  // Sets the alpha element of n pixels to full opacity (formats with alpha).
  void (*fill_alpha)(std::byte* pixel, std::ptrdiff_t step, std::int32_t n) = nullptr;
};

// The codec of one of the 18 host pixel types (HostPixelOf<format>), defined in pixel_codec.cpp.
template <class Pixel>
const PixelCodec& pixel_codec();
// The codec of a format by its number, for callers that hold the format as a value: the tests,
// whose tables of cases name formats (the module takes its codecs by pixel type).
const PixelCodec& pixel_codec(PixelFormat format);
