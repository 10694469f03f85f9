// Reads a fuzz input as a stream of choices. Past its end every read gives zero, so any prefix
// of an input is itself an input.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t remaining() const { return size_ - position_; }

  std::uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }

  template <class T>
  T raw() {
    unsigned char bytes[sizeof(T)] = {};
    for (unsigned char& b : bytes) b = byte();
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }

  // An integer in lo..hi (inclusive) from one byte.
  int in_range(int lo, int hi) { return lo + byte() % (hi - lo + 1); }

  // Any int: mostly small ones near the useful range, sometimes the extremes or raw bits.
  int any_int() {
    const std::uint8_t choice = byte();
    if (choice < 192) return static_cast<int>(choice % 24) - 4;
    switch (choice % 4) {
      case 0:
        return std::numeric_limits<int>::max();
      case 1:
        return std::numeric_limits<int>::min();
      default:
        return raw<std::int32_t>();
    }
  }

  // Any double: a scaled small value, one of the troublesome values, or raw bits (NaN payloads,
  // infinities and subnormals included).
  double any_double() {
    static constexpr double kTroublesome[] = {
        0.0,
        -0.0,
        1.0,
        -1.0,
        0.5,
        255.0,
        256.0,
        1e-300,
        1e300,
        -1e300,
        DBL_MAX,
        -DBL_MAX,
        DBL_MIN,
        4.9e-324,
        FLT_MAX,
        1e7,
        -1e7,
        50.0,
        200.0,
        2147483648.0,
        0.75,
        -0.75,
        3.0,
        360.0,
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
    };
    constexpr std::uint8_t kTroublesomeCount = sizeof kTroublesome / sizeof kTroublesome[0];
    const std::uint8_t choice = byte();
    if (choice < 128) return (static_cast<double>(byte()) - 64.0) * std::ldexp(1.0, choice % 16 - 6);
    if (choice < 128 + kTroublesomeCount * 4) return kTroublesome[(choice - 128) % kTroublesomeCount];
    return raw<double>();
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};
