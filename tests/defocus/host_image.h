// A host image for the tests: any of the 18 formats, rows padded with a marker byte pattern so
// that a write beyond a row's pixels shows, channels read and written as doubles.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/pixel.h"

inline constexpr std::uint8_t kPaddingMarker = 0xA5;
inline constexpr int kPaddingBytes = 7;

template <int K>
struct HostImage {
  using Pixel = HostPixelOf<K>;
  using T = typename Pixel::Element;
  static constexpr int kElements = Pixel::kElements;
  static constexpr double kMax = Pixel::kMaxValue;

  int width, height, rowBytes;
  std::vector<std::uint8_t> bytes;

  HostImage(int w, int h)
      : width(w),
        height(h),
        rowBytes(int(w * sizeof(T) * kElements) + kPaddingBytes),
        bytes(size_t(rowBytes) * h) {
    std::memset(bytes.data(), kPaddingMarker, bytes.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < kElements; ++c) set(x, y, c, 0);
  }

  HostArray<K> array() {
    return HostArray<K>(bytes.data(), width, height, rowBytes, int(sizeof(T) * kElements));
  }

  // Element c in layout order (colours, then alpha).
  double get(int x, int y, int c) const {
    T v;
    std::memcpy(&v, &bytes[size_t(y) * rowBytes + (size_t(x) * kElements + c) * sizeof(T)], sizeof(T));
    return double(v);
  }
  void set(int x, int y, int c, double value) {
    const T v = static_cast<T>(value);
    std::memcpy(&bytes[size_t(y) * rowBytes + (size_t(x) * kElements + c) * sizeof(T)], &v, sizeof(T));
  }
  void fill(const std::vector<double>& pixel) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < kElements; ++c) set(x, y, c, pixel[c]);
  }
  void randomise(unsigned seed, bool opaque = false) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(0, kMax);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < kElements; ++c) {
          double v = Pixel::kIsFloat ? dist(rng) : double(int(dist(rng)));
          if (opaque && Pixel::kHasAlpha && c == Pixel::kColors) v = kMax;
          set(x, y, c, v);
        }
  }
  bool padding_intact() const {
    for (int y = 0; y < height; ++y)
      for (int p = int(width * sizeof(T) * kElements); p < rowBytes; ++p)
        if (bytes[size_t(y) * rowBytes + p] != kPaddingMarker) return false;
    return true;
  }
};

// The format list for typed tests.
template <int K>
struct Format {
  static constexpr int k = K;
};
