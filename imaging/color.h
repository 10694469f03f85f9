// Per-pixel colour routines: RGB to HSL, premultiplication, gray weighting, gamma lookup,
// channel selection and integer stores. Pixels are addressed by their first element, at any
// alignment (host rows are not aligned), and read through load_element/store_element.
#pragma once

#include <cstddef>
#include <type_traits>

#include "imaging/pixel.h"

// Gray = kGrayRed R + kGrayGreen G + kGrayBlue B. Two-channel pixels use the first two weights
// alone (they sum to 0.844837432, not 1).
inline constexpr double kGrayRed = 0.292687786;
inline constexpr double kGrayGreen = 0.552149646;
inline constexpr double kGrayBlue = 0.155162568;

// Lightness, saturation and hue of an RGB colour given in 0 .. 1. Hue is in sixths of the
// colour circle, 0 .. 6 (red 0, green 2, blue 4); on ties of the maximum red counts before
// green and green before blue. A gray colour has saturation 0 and hue 0.
void RgbToHsl(double r, double g, double b, double& lightness, double& saturation, double& hue);
// The largest and the smallest of r, g and b as RgbToHsl takes them: its lightness is
// (max + min) * 0.5.
void RgbMaxMin(double r, double g, double b, double& max, double& min);

// out[i] = table[(int)(in[i] * 32766)] for the three values; each in[i] lies in 0 .. 1, so 1.0
// reads entry 32766 of the 32768-entry table.
// No render calls this or the four routines below (the codecs and the effects do these steps in
// their own loops); kept, with their tests, as the library's per-pixel forms of them for filters
// that work pixel by pixel (ARCHITECTURE.md, "Code no render reaches").
void apply_gamma_table_rgb(const float* table, const float* in, float* out);

// Multiplies the colour of an integer RGBA pixel by its alpha in single precision:
// a = (float)alpha * (1/max as float), each colour = (float)colour * a truncated toward zero.
// No render calls it (see apply_gamma_table_rgb).
template <class Pixel>
void premultiply_rgb(std::byte* pixel) {
  using T = typename Pixel::Element;
  static_assert(Pixel::kColors == 3 && Pixel::kHasAlpha && !Pixel::kIsFloat, "integer RGBA pixels only");
  constexpr float k = 1.0f / static_cast<float>(Pixel::kMaxValue);
  const float a = static_cast<float>(load_element<T>(pixel + Pixel::kAlphaIndex * sizeof(T))) * k;
  for (int c = 0; c < 3; ++c) {
    std::byte* at = pixel + Pixel::Layout::kColorIndex[c] * sizeof(T);
    store_element<T>(at, static_cast<T>(static_cast<float>(load_element<T>(at)) * a));
  }
}

// The gray of an integer RGBA pixel weighted by its alpha share, in the pixel's own range:
// ((kGrayRed R + kGrayGreen G) + kGrayBlue B) * (A * (1 / max)).
// No render calls it (see apply_gamma_table_rgb).
template <class Pixel>
double luminance_times_alpha(const std::byte* pixel) {
  static_assert(Pixel::kColors == 3 && Pixel::kHasAlpha && !Pixel::kIsFloat, "integer RGBA pixels only");
  const auto at = [pixel](int i) { return static_cast<double>(load_channel<Pixel>(pixel, i)); };
  const double s = 1.0 / static_cast<double>(Pixel::kMaxValue);
  const int* index = Pixel::Layout::kColorIndex;
  return ((kGrayRed * at(index[0]) + kGrayGreen * at(index[1])) + kGrayBlue * at(index[2])) *
         (at(Pixel::kAlphaIndex) * s);
}

// Channel `sel` of a pixel: 0 alpha (the maximum where the pixel has none), 1 the first colour
// channel, 2 the second (0 where there is one), any other value the third (0 where there are
// fewer than three).
// No render calls it (see apply_gamma_table_rgb).
template <class Pixel>
typename Pixel::Element channel_value(int sel, const std::byte* pixel) {
  using T = typename Pixel::Element;
  const auto element = [pixel](int i) { return load_element<T>(pixel + i * sizeof(T)); };
  if (sel == 0) {
    if constexpr (Pixel::kHasAlpha) {
      return element(Pixel::kAlphaIndex);
    } else {
      return static_cast<T>(Pixel::kMaxValue);
    }
  }
  const int c = sel == 1 ? 0 : (sel == 2 ? 1 : 2);
  if (c >= Pixel::kColors) return T{};
  return element(Pixel::Layout::kColorIndex[c]);
}

// Stores values[0 .. kColors-1] into the colour channels and, where the pixel has alpha,
// values[kColors] into alpha, each truncated toward zero. No clamping: the caller keeps every
// value within 0 .. the format's maximum.
// No render calls it (see apply_gamma_table_rgb).
template <class Pixel>
void store_pixel(const double* values, std::byte* pixel) {
  using T = typename Pixel::Element;
  static_assert(!Pixel::kIsFloat, "integer pixels only");
  for (int c = 0; c < Pixel::kColors; ++c) {
    store_element<T>(pixel + Pixel::Layout::kColorIndex[c] * sizeof(T), static_cast<T>(values[c]));
  }
  if constexpr (Pixel::kHasAlpha) {
    store_element<T>(pixel + Pixel::kAlphaIndex * sizeof(T), static_cast<T>(values[Pixel::kColors]));
  }
}
