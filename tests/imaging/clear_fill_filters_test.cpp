/*
 * Checks the filters that overwrite a whole image with one value: zeros for the clear, a given
 * pixel for the fill. Typed tests repeat the same body over lists of pixel formats, and a plain
 * test covers empty sizes and cancelling. A test builds an image and a fake host, runs execute,
 * then reads back the elements, the bytes outside the pixels and the progress reports the host has
 * seen.
 */
#include "imaging/clear_fill_filters.h"

#include <gtest/gtest.h>

#include "tests/support/fake_host.h"
#include "tests/support/test_image.h"

// The fixture holds no state. It exists because a typed suite needs a class template; the format
// travels in the type parameter as TypeParam::value.
template <class T>
class ClearEveryFormat : public ::testing::Test {};
TYPED_TEST_SUITE(ClearEveryFormat, AllFormats);

// Every element, alpha included, becomes 0.0; the row padding survives.
TYPED_TEST(ClearEveryFormat, ClearsEveryElementAndNothingElse) {
  constexpr PixelFormat K = TypeParam::value;
  FakeHost host(4);
  TestImage<WorkArray<K>> image(5, 3);
  // Without a pattern in place first, a zero read back could be left over from setup and not come
  // from the filter.
  fill_pattern(image);
  ClearImageFilter<WorkArray<K>> clear(&host, image.array);
  ASSERT_EQ(clear.execute(0, 1), status::kNoError);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      for (int i = 0; i < WorkPixel<HostPixelOf<K>>::kElements; ++i) ASSERT_EQ(image.get(x, y, i), 0.0);
    }
  }
  EXPECT_TRUE(image.only_pixels_written());
  // One report per row: height 3 gives 3, whatever the width of 5.
  EXPECT_EQ(host.progress_reports(), 3);
}

// A separate suite limited to formats with alpha, because the test body indexes kAlphaIndex and
// reads image.alpha.
template <class T>
class FillAlphaFormat : public ::testing::Test {};
using AlphaFormats =
    ::testing::Types<FormatTag<PixelFormat::kGrayAlphaF32>, FormatTag<PixelFormat::kTwoChannelAlphaF32>,
                     FormatTag<PixelFormat::kRGBAlphaF32>, FormatTag<PixelFormat::kGrayAlphaU16>,
                     FormatTag<PixelFormat::kTwoChannelAlphaU16>, FormatTag<PixelFormat::kRGBAlphaU16>,
                     FormatTag<PixelFormat::kGrayAlphaU8>, FormatTag<PixelFormat::kTwoChannelAlphaU8>,
                     FormatTag<PixelFormat::kRGBAlphaU8>>;
TYPED_TEST_SUITE(FillAlphaFormat, AlphaFormats);

// The fill pixel is written unscaled: opaque black is colour 0 and alpha max, whatever max is.
TYPED_TEST(FillAlphaFormat, WritesTheFillPixelUnscaled) {
  constexpr PixelFormat K = TypeParam::value;
  using Pixel = WorkPixel<HostPixelOf<K>>;
  FakeHost host(4);
  TestImage<WorkArray<K>> image(5, 3);
  Pixel black{};
  // Colours are 0, 0.25 and 0.5: different per channel, so a mix-up shows, and exact in binary, so
  // ASSERT_EQ needs no tolerance. The work elements are floats, so the fractions survive in the
  // integer formats too.
  for (int c = 0; c < Pixel::kColors; ++c) black.elements[c] = 0.25f * static_cast<float>(c);
  constexpr double kMax = HostPixelOf<K>::kMaxValue;  // the range of the format's work image
  black.elements[Pixel::kAlphaIndex] = static_cast<float>(kMax);
  FillImageFilter<WorkArray<K>> fill(&host, image.array, black);
  ASSERT_EQ(fill.execute(1, 2, -1), status::kNoError);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      for (int c = 0; c < Pixel::kColors; ++c) ASSERT_EQ(image.colour(x, y, c), 0.25 * c);
      ASSERT_EQ(image.alpha(x, y), kMax);
    }
  }
  EXPECT_TRUE(image.only_pixels_written());
  EXPECT_TRUE(host.progress_in_range());
}

// Height 0 runs nothing; width 0 still reports each row; a cancel comes back unchanged.
TEST(ClearImageFilter, EmptyImagesAndCancellation) {
  {
    FakeHost host(2);
    TestImage<WorkArray<PixelFormat::kRGBAlphaF32>> image(4, 0);
    ClearImageFilter<WorkArray<PixelFormat::kRGBAlphaF32>> clear(&host, image.array);
    EXPECT_EQ(clear.execute(0, 1), status::kNoError);
    EXPECT_EQ(host.progress_reports(), 0);
  }
  {
    FakeHost host(2);
    TestImage<WorkArray<PixelFormat::kRGBAlphaF32>> image(0, 5);
    ClearImageFilter<WorkArray<PixelFormat::kRGBAlphaF32>> clear(&host, image.array);
    EXPECT_EQ(clear.execute(0, 1), status::kNoError);
    EXPECT_EQ(host.progress_reports(), 5);
  }
  {
    FakeHost host(2);
    host.cancel_at_progress(1);
    TestImage<WorkArray<PixelFormat::kRGBAlphaU8>> image(3, 6);
    WorkPixel<HostPixelOf<PixelFormat::kRGBAlphaU8>> white{};
    for (float& e : white.elements) e = 255.0f;
    FillImageFilter<WorkArray<PixelFormat::kRGBAlphaU8>> fill(&host, image.array, white);
    EXPECT_EQ(fill.execute(0, 1, 0), status::kCancelled);
    // Row 0 is complete although its report was the one that cancelled, so a row is reported after
    // its pixels are written.
    EXPECT_EQ(image.get(0, 0, 0), 255.0);
    // Offset rowBytes is the first byte of row 1. The check relies on rows running in order; in
    // parallel, row 1 could start before the cancel is seen.
    EXPECT_EQ(image.bytes[static_cast<std::size_t>(image.array.rowBytes)], kSentinel);  // row 1 never ran
  }
}
