// Small test images in any pixel array type: odd sizes, padded rows, and for host arrays more
// planes than the layout uses. Every byte starts as kSentinel, so a test can check that only
// the layout's elements of each pixel were written (only_pixels_written); pixels hold the
// sentinel's bytes too until a test fills them.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "imaging/pixel.h"

inline constexpr std::byte kSentinel{0xA5};

template <class Array>
struct TestImage {
  using Pixel = typename Array::Pixel;
  using Element = typename Pixel::Element;
  static constexpr int kElements = Pixel::kElements;
  static constexpr double kMax = Pixel::kMaxValue;

  // Host arrays get one unused plane and 3 bytes of row padding (so 16-bit and float elements
  // are unaligned); packed arrays two elements of padding, keeping their rows aligned.
  TestImage(int width, int height) {
    const int pixelBytes = Array::kStrided ? static_cast<int>((Pixel::kElements + 1) * sizeof(Element))
                                           : static_cast<int>(sizeof(Pixel));
    const int pad = Array::kStrided ? 3 : static_cast<int>(2 * sizeof(float));
    const int rowBytes = width * pixelBytes + pad;
    bytes.assign(static_cast<std::size_t>(rowBytes) * (height > 0 ? height : 1) + sizeof(float), kSentinel);
    // Packed float rows must start 4-byte aligned; vector storage already is.
    if constexpr (Array::kStrided) {
      array = Array(bytes.data(), width, height, rowBytes, pixelBytes);
    } else {
      array = Array(bytes.data(), width, height, rowBytes, 0, 0, false, 1.0);
    }
  }
  // A copy views its own bytes.
  TestImage(const TestImage& other) : bytes(other.bytes), array(other.array) { array.data = bytes.data(); }
  TestImage& operator=(const TestImage& other) {
    bytes = other.bytes;
    array = other.array;
    array.data = bytes.data();
    return *this;
  }

  std::byte* element_address(int x, int y, int i) const {
    return array.pixel_address(x, y) + i * sizeof(Element);
  }
  double get(int x, int y, int i) const {
    return static_cast<double>(load_element<Element>(element_address(x, y, i)));
  }
  void set(int x, int y, int i, double value) const {
    store_element<Element>(element_address(x, y, i), static_cast<Element>(value));
  }

  // Colour channel c (layout order) and alpha.
  double colour(int x, int y, int c) const { return get(x, y, Pixel::Layout::kColorIndex[c]); }
  void set_colour(int x, int y, int c, double v) const { set(x, y, Pixel::Layout::kColorIndex[c], v); }
  double alpha(int x, int y) const {
    if constexpr (Pixel::kHasAlpha) {
      return get(x, y, Pixel::kAlphaIndex);
    } else {
      return Pixel::kMaxValue;
    }
  }
  void set_alpha(int x, int y, double v) const {
    if constexpr (Pixel::kHasAlpha) set(x, y, Pixel::kAlphaIndex, v);
  }

  // Every pixel := `elements` (one value per element, in layout order).
  void fill(const std::vector<double>& elements) const {
    for (int y = 0; y < array.height; ++y)
      for (int x = 0; x < array.width; ++x)
        for (int i = 0; i < kElements; ++i) set(x, y, i, elements[i]);
  }
  // Every pixel's colour channels := colour[c] x max and its alpha := alpha x max.
  void fill_scaled(const double* colour, double alpha) const {
    for (int y = 0; y < array.height; ++y) {
      for (int x = 0; x < array.width; ++x) {
        for (int c = 0; c < Pixel::kColors; ++c) set_colour(x, y, c, colour[c] * kMax);
        set_alpha(x, y, alpha * kMax);
      }
    }
  }
  // Seeded uniform values in 0 .. max (whole numbers for integer formats); `opaque` sets alpha
  // to the maximum.
  void randomise(unsigned seed, bool opaque = false) const {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(0, kMax);
    for (int y = 0; y < array.height; ++y)
      for (int x = 0; x < array.width; ++x)
        for (int i = 0; i < kElements; ++i) {
          double v = Pixel::kIsFloat ? dist(rng) : double(int(dist(rng)));
          if (opaque && Pixel::kHasAlpha && i == Pixel::kAlphaIndex) v = kMax;
          set(x, y, i, v);
        }
  }

  // Every byte outside the layout's elements of the width x height pixels still holds kSentinel.
  bool only_pixels_written() const {
    std::vector<bool> owned(bytes.size(), false);
    for (int y = 0; y < array.height; ++y) {
      for (int x = 0; x < array.width; ++x) {
        const std::size_t at = static_cast<std::size_t>(array.pixel_address(x, y) - bytes.data());
        for (std::size_t b = 0; b < Pixel::kElements * sizeof(Element); ++b) owned[at + b] = true;
      }
    }
    for (std::size_t b = 0; b < bytes.size(); ++b) {
      if (!owned[b] && bytes[b] != kSentinel) return false;
    }
    return true;
  }

  mutable std::vector<std::byte> bytes;
  Array array;
};

// A host image of format K whose pixels start at 0 (the padding and the unused plane
// hold the sentinel); a class of its own, so that K can be deduced from it.
template <PixelFormat K>
struct HostImage : TestImage<HostArray<K>> {
  HostImage(int width, int height) : TestImage<HostArray<K>>(width, height) {
    this->fill(std::vector<double>(HostPixelOf<K>::kElements, 0.0));
  }
};

// A deterministic value in 0 .. max for pixel (x, y), element i (integers exact, floats in 1/64ths).
template <class Pixel>
double pattern_value(int x, int y, int i) {
  const int step = (x * 7 + y * 13 + i * 29 + 5) % 61;
  if constexpr (Pixel::kIsFloat) {
    return step / 64.0;
  } else {
    return static_cast<double>((step * Pixel::kMaxValue) / 60);
  }
}

template <class Image>
void fill_pattern(const Image& image) {
  for (int y = 0; y < image.array.height; ++y) {
    for (int x = 0; x < image.array.width; ++x) {
      for (int i = 0; i < Image::Pixel::kElements; ++i)
        image.set(x, y, i, pattern_value<typename Image::Pixel>(x, y, i));
    }
  }
}

// The 18 formats as types for typed tests, in format order (the test's number is the format's).
template <PixelFormat K>
using FormatTag = std::integral_constant<PixelFormat, K>;
template <std::size_t... I>
::testing::Types<FormatTag<kPixelFormats[I]>...> format_tags(std::index_sequence<I...>);
using AllFormats = decltype(format_tags(std::make_index_sequence<kFormatCount>{}));
