/*
 * Pins the arithmetic of the per-pixel colour helpers to values worked out by hand: HSL
 * conversion, premultiplying, luminance, channel selection, storing and gamma lookup. Most helpers
 * are templates over a host pixel layout and take raw bytes, so the tests cast small typed arrays
 * to std::byte pointers. Two rules recur: integer results are truncated, and the 16-bit maximum is
 * 32768, not 65535.
 */
#include "imaging/color.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(Color, RgbToHsl) {
  // Hue counts sixths of the circle: red 0, green 2, blue 4, and gray gives 0. For 0.2, 0.1, 0.1
  // the lightness is 0.3 / 2 = 0.15 and the saturation 0.1 / 0.3 = 1/3. Above lightness 0.5 the
  // divisor changes: 1, 0.5, 0.5 gives 0.5 / (2 - 1.5) = 1.
  const struct {
    double r, g, b, lightness, saturation, hue;
  } cases[] = {
      {1, 0, 0, 0.5, 1, 0},       {0, 1, 0, 0.5, 1, 2},
      {0, 0, 1, 0.5, 1, 4},       {1, 0, 1, 0.5, 1, 5},
      {0.5, 0.5, 0.5, 0.5, 0, 0}, {1, 1, 0, 0.5, 1, 1},  // red and green tie
      {1, 0.5, 0.5, 0.75, 1, 0},  {0.2, 0.1, 0.1, 0.15, 1.0 / 3.0, 0},
  };
  for (const auto& c : cases) {
    double l, s, h;
    RgbToHsl(c.r, c.g, c.b, l, s, h);
    EXPECT_DOUBLE_EQ(l, c.lightness) << c.r << " " << c.g << " " << c.b;
    EXPECT_DOUBLE_EQ(s, c.saturation) << c.r << " " << c.g << " " << c.b;
    EXPECT_DOUBLE_EQ(h, c.hue) << c.r << " " << c.g << " " << c.b;
  }
}

TEST(Color, PremultiplyAndLuminanceOfIntegerRgba) {
  using Rgba8 = HostPixelOf<PixelFormat::kRGBAlphaU8>;
  using Rgba16 = HostPixelOf<PixelFormat::kRGBAlphaU16>;
  // Each colour becomes colour * alpha / 255, truncated: 200 * 128 / 255 = 100.4 gives 100. Alpha
  // itself stays 128.
  std::uint8_t p8[4] = {200, 100, 50, 128};
  premultiply_rgb<Rgba8>(reinterpret_cast<std::byte*>(p8));
  EXPECT_EQ(p8[0], 100);
  EXPECT_EQ(p8[1], 50);
  EXPECT_EQ(p8[2], 25);
  EXPECT_EQ(p8[3], 128);
  // Alpha 16384 is exactly half of 32768, so each colour is halved.
  std::uint16_t p16[4] = {32768, 1000, 3, 16384};
  premultiply_rgb<Rgba16>(reinterpret_cast<std::byte*>(p16));
  EXPECT_EQ(p16[0], 16384);
  EXPECT_EQ(p16[1], 500);
  EXPECT_EQ(p16[2], 1);  // 1.5 truncated
  EXPECT_EQ(p16[3], 16384);

  const std::uint8_t white[4] = {255, 255, 255, 255};
  EXPECT_DOUBLE_EQ(luminance_times_alpha<Rgba8>(reinterpret_cast<const std::byte*>(white)), 255.0);
  const std::uint16_t half[4] = {32768, 0, 0, 16384};
  // Red is at the maximum, so dividing by 32768 cancels it and leaves the red weight times alpha.
  EXPECT_DOUBLE_EQ(luminance_times_alpha<Rgba16>(reinterpret_cast<const std::byte*>(half)),
                   0.292687786 * 16384);
}

// sel 0 alpha (max without), 1 and 2 the first two colours, others the third (0 where missing).
TEST(Color, ChannelValueAndStorePixel) {
  const std::uint8_t rgb[3] = {10, 20, 30};
  const std::uint8_t twoAlpha[3] = {10, 20, 99};
  const std::uint16_t gray[1] = {1234};
  const auto bytes = [](const auto* p) { return reinterpret_cast<const std::byte*>(p); };
  EXPECT_EQ(channel_value<HostPixelOf<PixelFormat::kRGBU8>>(0, bytes(rgb)), 255);
  EXPECT_EQ(channel_value<HostPixelOf<PixelFormat::kRGBU8>>(2, bytes(rgb)), 20);
  EXPECT_EQ(channel_value<HostPixelOf<PixelFormat::kRGBU8>>(5, bytes(rgb)), 30);
  EXPECT_EQ(channel_value<HostPixelOf<PixelFormat::kTwoChannelAlphaU8>>(0, bytes(twoAlpha)), 99);
  // A missing third colour reads as 0; the alpha byte 99 that sits in third place must not be
  // taken for it.
  EXPECT_EQ(channel_value<HostPixelOf<PixelFormat::kTwoChannelAlphaU8>>(5, bytes(twoAlpha)), 0);
  EXPECT_EQ(channel_value<HostPixelOf<PixelFormat::kGrayU16>>(0, bytes(gray)), 32768);
  EXPECT_EQ(channel_value<HostPixelOf<PixelFormat::kGrayU16>>(1, bytes(gray)), 1234);
  EXPECT_EQ(channel_value<HostPixelOf<PixelFormat::kGrayU16>>(2, bytes(gray)), 0);
  const float grayF[1] = {0.5f};
  EXPECT_EQ(channel_value<HostPixelOf<PixelFormat::kGrayF32>>(0, bytes(grayF)), 1.0f);

  std::uint8_t out[5] = {7, 7, 7, 7, 7};  // RGBA u8 plus a byte that must stay
  // The fractions sit close to the next integer, so rounding instead of truncating would turn
  // 254.99 into 255 and fail.
  const double values[4] = {1.9, 254.99, 0.5, 128.7};
  store_pixel<HostPixelOf<PixelFormat::kRGBAlphaU8>>(values, reinterpret_cast<std::byte*>(out));
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 254);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 128);
  EXPECT_EQ(out[4], 7);
  std::uint16_t out16[3] = {9, 9, 9};  // 2Ch u16 stores two values only
  const double two[2] = {32767.9, 3.2};
  store_pixel<HostPixelOf<PixelFormat::kTwoChannelU16>>(two, reinterpret_cast<std::byte*>(out16));
  EXPECT_EQ(out16[0], 32767);
  EXPECT_EQ(out16[1], 3);
  EXPECT_EQ(out16[2], 9);
}

TEST(Color, GammaTableLookupScalesBy32766) {
  // Entry i holds i, so each output shows the index that was read. Input 1.0 lands on 32766, one
  // short of the last entry, and 0.5 on 16383.
  std::vector<float> table(32768);
  for (int i = 0; i < 32768; ++i) table[i] = static_cast<float>(i);
  const float in[3] = {0.0f, 0.5f, 1.0f};
  float out[3];
  apply_gamma_table_rgb(table.data(), in, out);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 16383.0f);
  EXPECT_EQ(out[2], 32766.0f);
}
