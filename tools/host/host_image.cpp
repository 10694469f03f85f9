/*
 * Allocates zeroed, packed images and converts single samples between stored bytes and double.
 * HostImage::sample and set_sample find the address and pass the image's depth to load_sample and
 * store_sample, which hold the value rules for each depth. make_image sizes the block through
 * image_bytes and reports both a size beyond the vector's limit and a failed allocation as
 * ImageTooLarge, so callers catch one type for both.
 */
#include "tools/host/host_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace dvhost {

double load_sample(const std::uint8_t* address, int bits) {
  if (bits == 8) return *address;
  if (bits == 16) {
    std::uint16_t value;
    std::memcpy(&value, address, sizeof value);
    return value;
  }
  float value;
  std::memcpy(&value, address, sizeof value);
  return value;
}

void store_sample(std::uint8_t* address, int bits, double value) {
  if (bits == 32) {
    const float stored = static_cast<float>(value);
    std::memcpy(address, &stored, sizeof stored);
    return;
  }
  // Integer samples reach this point; floats were stored above as they came, without a clamp. At
  // 16 bits 40000 becomes 32768 and -3 becomes 0.
  const double top = bits == 8 ? 255.0 : 32768.0;
  const double clamped = std::clamp(std::nearbyint(value), 0.0, top);
  if (bits == 8) {
    *address = static_cast<std::uint8_t>(clamped);
  } else {
    const auto stored = static_cast<std::uint16_t>(clamped);
    std::memcpy(address, &stored, sizeof stored);
  }
}

double HostImage::sample(int x, int y, int channel) const {
  return load_sample(sample_address(x, y, channel), bits);
}

void HostImage::set_sample(int x, int y, int channel, double value) {
  store_sample(sample_address(x, y, channel), bits, value);
}

std::uint64_t image_bytes(int width, int height, int channels, int bits) {
  if (width <= 0 || height <= 0 || channels <= 0 || bits <= 0) return 0;
  // At most 30000-odd x 30000-odd x 4 x 4 in practice, and below 2^31 x 2^31 x 2^4 in any case.
  return std::uint64_t(width) * std::uint64_t(height) * std::uint64_t(channels) * std::uint64_t(bits / 8);
}

ImageTooLarge::ImageTooLarge(int width, int height, int channels, int bits)
    : message_("the image is too large for this " + std::to_string(sizeof(void*) * 8) +
               "-bit host: " + std::to_string(width) + " x " + std::to_string(height) + " x " +
               std::to_string(channels * (bits / 8)) + " bytes") {}

HostImage make_image(int width, int height, int channels, int bits) {
  HostImage image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.bits = bits;
  const std::uint64_t bytes = image_bytes(width, height, channels, bits);
  // Compared in 64 bits before the cast to size_t, which in a 32-bit process would turn 2^32 + 10
  // bytes into 10.
  if (bytes > image.data.max_size()) throw ImageTooLarge(width, height, channels, bits);
  try {
    image.data.assign(static_cast<std::size_t>(bytes), 0);
  } catch (const std::bad_alloc&) {
    throw ImageTooLarge(width, height, channels, bits);
  }
  return image;
}

}  // namespace dvhost
