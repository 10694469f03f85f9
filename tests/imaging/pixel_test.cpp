#include "imaging/pixel.h"

#include <gtest/gtest.h>

// The format index k = D + A + (c - 1) names the element type, the channels and the alpha.
TEST(PixelModel, FormatIndexNamesDepthChannelsAndAlpha) {
  static_assert(sizeof(HostPixelOf<0>) == 8 && HostPixelOf<0>::kHasAlpha);            // GrayA f32
  static_assert(sizeof(HostPixelOf<5>) == 12 && !HostPixelOf<5>::kHasAlpha);          // RGB f32
  static_assert(sizeof(HostPixelOf<8>) == 8 && HostPixelOf<8>::kMaxValue == 32768);   // RGBA u16
  static_assert(sizeof(HostPixelOf<14>) == 4 && HostPixelOf<14>::kAlphaIndex == 3);   // RGBA u8
  static_assert(sizeof(HostPixelOf<16>) == 2 && HostPixelOf<16>::kAlphaIndex == -1);  // 2Ch u8
  static_assert(std::is_same_v<HostPixelOf<15>, MaskPixel>);
  // The float work pixel depends on the layout alone: 2Ch u8, u16 and f32 share one.
  static_assert(sizeof(WorkPixel<HostPixelOf<16>>) == 8 &&
                std::is_same_v<WorkPixel<HostPixelOf<16>>, WorkPixel<HostPixelOf<4>>> &&
                std::is_same_v<WorkPixel<HostPixelOf<10>>, WorkPixel<HostPixelOf<4>>>);
  static_assert(sizeof(WorkPixelOf<HostPixelOf<12>, 1>::type) == 12);  // gray, alpha, extra
  static_assert(sizeof(PixelRGB<LayoutEmptyPixel, float, false, 3, 1>) == 12);
  SUCCEED();
}

TEST(PixelModel, StridedArraysStepByTheHostPlaneCount) {
  unsigned char buffer[2 * 10] = {};
  // An RGB 8-bit image delivered with four planes and padded rows.
  HostArray<17> image(buffer, 2, 2, 10, 4);
  EXPECT_TRUE(image.valid);
  EXPECT_EQ(image.pixel_address(1, 1) - reinterpret_cast<std::byte*>(buffer), 14);
  MaskArray mask(nullptr, 2, 2, 2, false, 1);
  EXPECT_FALSE(mask.valid);
  PixelArray<WorkPixel<HostPixelOf<17>>, false> work(buffer, 1, 1, 12, 3, 4, false, 0.5);
  EXPECT_EQ(work.pixelBytes, 12);
  EXPECT_EQ(work.originX, 3);
  EXPECT_DOUBLE_EQ(work.scale, 0.5);
}
