// HostImage: a document as the host holds it, tightly packed and owned.
//
// Rows run top first with the channels of a pixel interleaved: gray, gray + alpha, RGB or RGBA
// (1 to 4 channels), transparency last and not premultiplied. Samples follow the filter
// interface's value ranges: 8 bits 0..255, 16 bits 0..32768, 32 bits float with 1.0 as white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace dvhost {

struct HostImage {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 gray, 2 gray + alpha, 3 RGB, 4 RGBA
  int bits = 8;      // 8, 16 or 32 (float)
  std::vector<std::uint8_t> data;

  bool empty() const { return width <= 0 || height <= 0 || channels <= 0; }
  bool has_alpha() const { return channels == 2 || channels == 4; }
  int colors() const { return has_alpha() ? channels - 1 : channels; }
  int sample_bytes() const { return bits / 8; }
  std::size_t pixel_bytes() const { return std::size_t(channels) * sample_bytes(); }
  std::size_t row_bytes() const { return std::size_t(width) * pixel_bytes(); }
  // Full intensity: 255, 32768 or 1.
  double max_value() const { return bits == 8 ? 255.0 : bits == 16 ? 32768.0 : 1.0; }

  std::uint8_t* sample_address(int x, int y, int channel) {
    return data.data() + std::size_t(y) * row_bytes() + std::size_t(x) * pixel_bytes() +
           std::size_t(channel) * sample_bytes();
  }
  const std::uint8_t* sample_address(int x, int y, int channel) const {
    return const_cast<HostImage*>(this)->sample_address(x, y, channel);
  }
  // A sample in the value range above; stores clamp to it and round integers to nearest.
  double sample(int x, int y, int channel) const;
  void set_sample(int x, int y, int channel, double value);

  friend bool operator==(const HostImage&, const HostImage&) = default;
};

// The bytes of a packed image, counted in 64 bits so that no size wraps in a 32-bit process;
// 0 for a negative extent.
std::uint64_t image_bytes(int width, int height, int channels, int bits);

// The longest side, in pixels, of an image this host reads or a document it filters: within the
// 16-bit fields of the record's rectangles (Rect, at most 32767) with room to spare.
inline constexpr int kLargestSide = 30000;

// An image whose bytes this process cannot address or allocate. what() is one line:
// "the image is too large for this 32-bit host: W x H x B bytes" (B bytes per pixel).
class ImageTooLarge : public std::exception {
 public:
  ImageTooLarge(int width, int height, int channels, int bits);
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A zero-filled image; bits must be 8, 16 or 32 and channels 1 to 4. Throws ImageTooLarge when
// its bytes exceed what a vector can hold here or the allocation fails.
HostImage make_image(int width, int height, int channels, int bits);

// Decodes one sample of `bits` bits from an unaligned address, and encodes one; the stored value
// is clamped to the range and rounded to nearest for integer samples.
double load_sample(const std::uint8_t* address, int bits);
void store_sample(std::uint8_t* address, int bits, double value);

}  // namespace dvhost
