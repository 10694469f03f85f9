#include "tools/host/host_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

HostImage make_image(int width, int height, int channels, int bits) {
  HostImage image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.bits = bits;
  image.data.assign(image.row_bytes() * std::size_t(std::max(height, 0)), 0);
  return image;
}

}  // namespace dvhost
