#include "ui/preview_pixels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "imaging/pixel.h"

namespace preview {
namespace {

// The most colour planes an image mode shows; 0 for the modes the preview refuses.
int ChannelCap(int imageMode) {
  switch (imageMode) {
    case 1:   // gray
    case 10:  // gray 16
    case 17:  // gray 32
      return 1;
    case 3:   // RGB
    case 7:   // multichannel
    case 11:  // RGB 48
    case 14:  // deep multichannel
    case 16:  // RGB 96
      return 3;
    default:
      return 0;
  }
}

struct Sample {
  float colour;    // 0..255 scale, before clamping
  double opacity;  // 0..1
};

// Element `index` of a pixel, in the byte scale and as an opacity. The host's buffers carry no
// alignment promise, so every element is copied out.
Sample ReadElement(const std::uint8_t* pixel, int index, int depth) {
  switch (depth) {
    case 32: {
      float v;
      std::memcpy(&v, pixel + 4 * index, sizeof v);
      const float scaled = v * 255.0f;
      return {scaled > 255.0f ? 255.0f : scaled, static_cast<double>(v)};
    }
    case 16: {
      std::uint16_t v;
      std::memcpy(&v, pixel + 2 * index, sizeof v);
      return {static_cast<float>(v * 0.007782101167315175), v * 3.051850947599719e-05};
    }
    default:
      return {static_cast<float>(pixel[index]), pixel[index] * kInverse255};
  }
}

int ElementBytes(int depth) { return depth == 32 ? 4 : depth == 16 ? 2 : 1; }

// Truncation toward zero clamped to a byte; a NaN becomes 0.
std::uint8_t ToByte(double value) {
  if (!(value > 0)) return 0;
  if (value >= 255) return 255;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

Conversion ConvertPreview(const RenderedImage& image, bool topDown, std::uint8_t* buffer, int bufferWidth) {
  const bool transparent = image.transparencyPlanes > 0 && image.planes >= image.layerPlanes + 1;
  int channels = image.layerPlanes;
  if (channels == 0 && !transparent) channels = image.nonLayerPlanes;
  if (channels == 0) channels = image.planes;
  const int cap = ChannelCap(image.imageMode);
  if (cap == 0) return Conversion::kInvalidMode;
  // Never read beyond the planes the host delivers.
  channels = std::min({channels, cap, image.planes});
  const int depth = image.depth == 0 ? 8 : image.depth;
  if (depth != 32 && depth != 16 && depth != 8) return Conversion::kDone;
  if (image.data == nullptr || buffer == nullptr || channels < 1) return Conversion::kDone;

  const int elementBytes = ElementBytes(depth);
  const double cellX = static_cast<double>(image.documentWidth) / image.width;
  const double cellY = static_cast<double>(image.documentHeight) / image.height;
  for (int y = 0; y < image.height; ++y) {
    const auto* row =
        static_cast<const std::uint8_t*>(image.data) + static_cast<std::ptrdiff_t>(y) * image.rowBytes;
    const int target = topDown ? y : image.height - 1 - y;
    std::uint8_t* out = buffer + static_cast<std::ptrdiff_t>(target) * bufferWidth * 3;
    const int cy = static_cast<int>(y * cellY);
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* pixel = row + static_cast<std::ptrdiff_t>(x) * image.planes * elementBytes;
      double c[3];
      if (channels == 1) {
        c[0] = c[1] = c[2] = ReadElement(pixel, 0, depth).colour;
      } else if (channels == 2) {
        c[0] = ReadElement(pixel, 1, depth).colour;
        c[1] = ReadElement(pixel, 0, depth).colour;
        c[2] = 0;
      } else {
        const double red = ReadElement(pixel, 0, depth).colour;
        const double blue = ReadElement(pixel, 2, depth).colour;
        c[0] = topDown ? red : blue;
        c[1] = ReadElement(pixel, 1, depth).colour;
        c[2] = topDown ? blue : red;
      }
      if (transparent) {
        // Squares of 16 document pixels whatever the host's reduction.
        const int cx = static_cast<int>(x * cellX);
        const double board = ((cx / 16) % 2 != 0) != ((cy / 16) % 2 != 0) ? 255.0 : 208.0;
        const double alpha = ReadElement(pixel, image.layerPlanes, depth).opacity;
        for (double& value : c) value = (std::clamp(value, 0.0, 255.0) - board) * alpha + board;
      }
      for (int k = 0; k < 3; ++k) out[3 * x + k] = ToByte(c[k]);
    }
  }
  return Conversion::kDone;
}

std::optional<BufferLayout> LayoutPreviewBuffer(int width, int height) {
  // In 64 bits the row and its bytes cannot overflow; the rows are multiplied in only after the
  // check.
  const std::int64_t rowPixels = (std::int64_t{std::max(width, 0)} / 32 + 1) * 32;
  const std::int64_t rowBytes = rowPixels * 3;
  const std::int64_t rows = std::max(height, 0);
  if (rowBytes > INT32_MAX || (rows != 0 && rowBytes > INT32_MAX / rows)) return std::nullopt;
  return BufferLayout{static_cast<int>(rowPixels), static_cast<int>(rows),
                      static_cast<std::size_t>(rowBytes * rows)};
}

}  // namespace preview
