// The conversion of a rendered preview, in any of the host's pixel formats, into the 24-bit
// preview buffer that the preview window draws. No window code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace preview {

// The host's output buffer and what the filter record says about it.
struct RenderedImage {
  const void* data = nullptr;  // first pixel of the first row
  std::int32_t rowBytes = 0;
  int width = 0, height = 0;                  // the output rectangle
  int planes = 0;                             // elements per pixel
  int imageMode = 0;                          // the host's image mode
  int layerPlanes = 0;                        // colour planes of a layer
  int transparencyPlanes = 0;                 // transparency planes of a layer
  int nonLayerPlanes = 0;                     // planes of a flat image
  int depth = 8;                              // bits per channel: 32 float, 16, 8 (0 counts as 8)
  int documentWidth = 1, documentHeight = 1;  // the whole image, for the checkerboard
};

enum class Conversion {
  kDone,         // the buffer holds the picture
  kInvalidMode,  // an image mode the preview cannot show; the buffer is unchanged
};

// The preview buffer for a preview image of width x height pixels (a negative side counts as 0):
// `height` rows of `width` / 32 x 32 + 32 pixels (always more than the image's width), 3 bytes a
// pixel, the rows directly after each other.
struct BufferLayout {
  int width = 0;  // pixels a row
  int height = 0;
  std::size_t bytes = 0;
};
// Nothing when the buffer would take more than 2^31 - 1 bytes: no block that large fits a 32-bit
// process, and the bitmap header and the host's pixel map count rows and bytes in signed 32 bits.
std::optional<BufferLayout> LayoutPreviewBuffer(int width, int height);

// Writes image row y to buffer row y as red, green, blue (`topDown`, the order of a pixel map
// handed to the host's displayPixels), or to buffer row h - 1 - y as blue, green, red (a bottom-up
// device-independent bitmap). Rows of the buffer are `bufferWidth` pixels of 3 bytes; columns
// from w on are left alone. The colour of a pixel:
//   channels: one plane is gray; two give (second, first, 0) as the first, second and third
//     byte; three are RGB. The planes read are the layer planes, else (without transparency)
//     the non-layer planes, else all planes, at most 1 for gray modes and 3 for colour modes;
//   scale to bytes: float x 255, 16-bit x 2/257, 8-bit as is;
//   transparency (the plane after the layer planes, 0..1) composites the colour over a
//     checkerboard of 208 and 255 in squares of 16 document pixels, 208 at the top-left;
//   every byte is the result truncated toward zero and clamped to 0..255, so out-of-range float
//   samples (negative or above 1) cannot wrap.
// A depth other than 32, 16, 8 or 0 writes nothing and still counts as done.
Conversion ConvertPreview(const RenderedImage& image, bool topDown, std::uint8_t* buffer, int bufferWidth);

}  // namespace preview
