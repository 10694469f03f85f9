// Small host images for the renderer's tests: padded rows and one unused plane per pixel, both
// filled with a marker so that tests can check that nothing outside the layout is written.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/pixel.h"

inline constexpr unsigned char kMarker = 0xA5;

template <class Pixel>
struct TestImage {
  using T = typename Pixel::Element;
  static constexpr int kPad = 3;
  int width;
  int height;
  int pixelBytes = static_cast<int>(sizeof(T) * (Pixel::kElements + 1));
  int rowBytes;
  std::vector<unsigned char> bytes;

  TestImage(int w, int h) : width(w), height(h), rowBytes(w * pixelBytes + kPad) {
    bytes.assign(std::size_t(rowBytes) * h + 1, kMarker);
  }
  PixelArray<Pixel, true> array() {
    return PixelArray<Pixel, true>(bytes.data(), width, height, rowBytes, pixelBytes);
  }
  std::byte* pixel(int x, int y) {
    return reinterpret_cast<std::byte*>(bytes.data()) + y * rowBytes + x * pixelBytes;
  }
  const std::byte* pixel(int x, int y) const {
    return reinterpret_cast<const std::byte*>(bytes.data()) + y * rowBytes + x * pixelBytes;
  }
  // Element e of pixel (x, y) as a double.
  double get(int x, int y, int e) const {
    return static_cast<double>(load_element<T>(pixel(x, y) + e * sizeof(T)));
  }
  void set(int x, int y, int e, double v) {
    store_element<T>(pixel(x, y) + e * sizeof(T), static_cast<T>(v));
  }
  // Sets the colour channels to `colour` x max (one value per colour channel) and alpha to `alpha` x max.
  void fill(const double* colour, double alpha) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        for (int c = 0; c < Pixel::kColors; ++c)
          set(x, y, Pixel::Layout::kColorIndex[c], colour[c] * Pixel::kMaxValue);
        if constexpr (Pixel::kHasAlpha) set(x, y, Pixel::kAlphaIndex, alpha * Pixel::kMaxValue);
      }
    }
  }
  // True when every byte outside the layout's elements still holds the marker.
  bool padding_intact() const {
    for (int y = 0; y < height; ++y) {
      const unsigned char* row = bytes.data() + std::size_t(y) * rowBytes;
      for (int x = 0; x < width; ++x) {
        for (int b = int(Pixel::kElements * sizeof(T)); b < pixelBytes; ++b) {
          if (row[x * pixelBytes + b] != kMarker) return false;
        }
      }
      for (int b = width * pixelBytes; b < rowBytes; ++b) {
        if (row[b] != kMarker) return false;
      }
    }
    return bytes.back() == kMarker;
  }
};

// A depth map of w x h bytes.
struct TestDepth {
  int width;
  int height;
  std::vector<unsigned char> bytes;
  TestDepth(int w, int h, unsigned char value = 0) : width(w), height(h), bytes(std::size_t(w) * h, value) {}
  MaskArray array() { return MaskArray(bytes.data(), width, height, width, true, 1); }
  unsigned char& at(int x, int y) { return bytes[std::size_t(y) * width + x]; }
};
