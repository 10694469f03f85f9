#include "imaging/pixel.h"

#include <gtest/gtest.h>

// Each format names its element type, its channels and whether it has alpha.
TEST(PixelModel, FormatIndexNamesDepthChannelsAndAlpha) {
  using enum PixelFormat;
  static_assert(sizeof(HostPixelOf<kGrayAlphaF32>) == 8 && HostPixelOf<kGrayAlphaF32>::kHasAlpha);
  static_assert(sizeof(HostPixelOf<kRGBF32>) == 12 && !HostPixelOf<kRGBF32>::kHasAlpha);
  static_assert(sizeof(HostPixelOf<kRGBAlphaU16>) == 8 && HostPixelOf<kRGBAlphaU16>::kMaxValue == 32768);
  static_assert(sizeof(HostPixelOf<kRGBAlphaU8>) == 4 && HostPixelOf<kRGBAlphaU8>::kAlphaIndex == 3);
  static_assert(sizeof(HostPixelOf<kTwoChannelU8>) == 2 && HostPixelOf<kTwoChannelU8>::kAlphaIndex == -1);
  static_assert(std::is_same_v<HostPixelOf<kGrayU8>, MaskPixel>);
  // The float work pixel depends on the layout alone: 2Ch u8, u16 and f32 share one.
  static_assert(sizeof(WorkPixel<HostPixelOf<kTwoChannelU8>>) == 8);
  static_assert(
      std::is_same_v<WorkPixel<HostPixelOf<kTwoChannelU8>>, WorkPixel<HostPixelOf<kTwoChannelF32>>>);
  static_assert(
      std::is_same_v<WorkPixel<HostPixelOf<kTwoChannelU16>>, WorkPixel<HostPixelOf<kTwoChannelF32>>>);
  static_assert(sizeof(WorkPixelOf<HostPixelOf<kGrayAlphaU8>, 1>::type) == 12);  // gray, alpha, extra
  static_assert(sizeof(PixelRGB<LayoutEmptyPixel, float, false, 3, 1>) == 12);
  SUCCEED();
}

TEST(PixelModel, StridedArraysStepByTheHostPlaneCount) {
  unsigned char buffer[2 * 10] = {};
  // An RGB 8-bit image delivered with four planes and padded rows.
  HostArray<PixelFormat::kRGBU8> image(buffer, 2, 2, 10, 4);
  EXPECT_TRUE(image.valid);
  EXPECT_EQ(image.pixel_address(1, 1) - reinterpret_cast<std::byte*>(buffer), 14);
  MaskArray mask(nullptr, 2, 2, 2, false, 1);
  EXPECT_FALSE(mask.valid);
  PixelArray<WorkPixel<HostPixelOf<PixelFormat::kRGBU8>>, false> work(buffer, 1, 1, 12, 3, 4, false, 0.5);
  EXPECT_EQ(work.pixelBytes, 12);
  EXPECT_EQ(work.originX, 3);
  EXPECT_DOUBLE_EQ(work.scale, 0.5);
}
