#include "imaging/copy_image_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/codec_copy.h"
#include "imaging/pixel_codec.h"
#include "tests/support/fake_host.h"
#include "tests/support/test_image.h"

template <class T>
class CopyEveryFormat : public ::testing::Test {};
TYPED_TEST_SUITE(CopyEveryFormat, AllFormats);

// Host to host: every element arrives unchanged, the destination takes the source's
// premultiplied flag, and the unused plane and the row padding of the destination survive.
TYPED_TEST(CopyEveryFormat, HostToHostCopiesUnchangedAndLeavesPaddingAlone) {
  constexpr PixelFormat K = TypeParam::value;
  using Pixel = HostPixelOf<K>;
  for (const bool premultiplied : {false, true}) {
    FakeHost host(4);
    TestImage<HostArray<K>> source(5, 3);
    TestImage<HostArray<K>> destination(5, 3);
    fill_pattern(source);
    source.array.premultiplied = premultiplied && Pixel::kHasAlpha;
    CopyImageFilter<HostArray<K>, HostArray<K>> copy(&host, source.array, destination.array);
    ASSERT_EQ(copy.execute(0, 1, -1), status::kNoError);
    EXPECT_EQ(copy.destination.premultiplied, source.array.premultiplied);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        for (int i = 0; i < Pixel::kElements; ++i) {
          ASSERT_EQ(destination.get(x, y, i), source.get(x, y, i)) << x << "," << y << " element " << i;
        }
      }
    }
    EXPECT_TRUE(destination.only_pixels_written());
    EXPECT_EQ(host.progress_reports(), 3);
    EXPECT_TRUE(host.progress_in_range());
  }
}

// Work to host: the float work values come back as the host's elements, integers clamped to
// [0, max] and truncated.
TYPED_TEST(CopyEveryFormat, WorkToHostTruncatesAndClampsIntoTheHostRange) {
  constexpr PixelFormat K = TypeParam::value;
  using Pixel = HostPixelOf<K>;
  constexpr double kMax = Pixel::kMaxValue;
  FakeHost host(3);
  TestImage<WorkArray<K>> work(7, 3);
  TestImage<HostArray<K>> destination(7, 3);
  // Row 0 in range with a fraction, row 1 above the maximum, row 2 below 0.
  for (int x = 0; x < 7; ++x) {
    for (int i = 0; i < Pixel::kElements; ++i) {
      work.set(x, 0, i, pattern_value<Pixel>(x, 0, i) * 0.5 + (Pixel::kIsFloat ? 0.0 : 0.75));
      work.set(x, 1, i, kMax * 1.5);
      work.set(x, 2, i, -kMax * 0.25);
    }
  }
  CopyImageFilter<WorkArray<K>, HostArray<K>> copy(&host, work.array, destination.array);
  ASSERT_EQ(copy.execute(0, 1, -1), status::kNoError);
  for (int x = 0; x < 7; ++x) {
    for (int i = 0; i < Pixel::kElements; ++i) {
      const double in = work.get(x, 0, i);
      EXPECT_EQ(destination.get(x, 0, i), Pixel::kIsFloat ? in : std::floor(in));
      EXPECT_EQ(destination.get(x, 1, i), Pixel::kIsFloat ? static_cast<float>(kMax * 1.5) : kMax);
      EXPECT_EQ(destination.get(x, 2, i), Pixel::kIsFloat ? static_cast<float>(-kMax * 0.25) : 0.0);
    }
  }
  EXPECT_TRUE(destination.only_pixels_written());
}

// Host to gray: gray pixels keep their value; two-channel and RGB pixels take the weighted sum,
// multiplied by alpha / max where they carry alpha.
TYPED_TEST(CopyEveryFormat, HostToGrayWeightsTheColourChannels) {
  constexpr PixelFormat K = TypeParam::value;
  using Pixel = HostPixelOf<K>;
  constexpr double kMax = Pixel::kMaxValue;
  FakeHost host(2);
  TestImage<HostArray<K>> source(5, 3);
  TestImage<GrayCopyArray<K>> gray(5, 3);
  fill_pattern(source);
  CopyImageFilter<HostArray<K>, GrayCopyArray<K>> copy(&host, source.array, gray.array);
  ASSERT_EQ(copy.execute(0, 1, -1), status::kNoError);
  const double weights[3][3] = {
      {1.0, 0.0, 0.0}, {0.292687786, 0.552149646, 0.0}, {0.292687786, 0.552149646, 0.155162568}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      double g = 0.0;
      for (int c = 0; c < Pixel::kColors; ++c) g += weights[Pixel::kColors - 1][c] * source.colour(x, y, c);
      if (Pixel::kColors > 1) g *= source.alpha(x, y) / kMax;
      const double got = gray.get(x, y, 0);
      if (Pixel::kIsFloat) {
        EXPECT_NEAR(got, g, 1e-6) << x << "," << y;
      } else {  // truncated: the integer part of g, whichever way the last bit of g rounds
        EXPECT_TRUE(got == std::floor(g - 1e-6) || got == std::floor(g + 1e-6))
            << x << "," << y << ": " << got;
      }
    }
  }
  EXPECT_TRUE(gray.only_pixels_written());
}

// The worked values of the copies to gray and from the work image, one row per case, through the
// codec copy that the module runs for every format.
TEST(CopyImageFilter, WorkedValues) {
  struct Case {
    const char* what;
    PixelFormat format;
    CopyDirection direction;
    std::vector<double> in;  // the source's elements, pixel after pixel
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"8-bit RGBA to gray: opaque white, half-transparent white",
       PixelFormat::kRGBAlphaU8,
       CopyDirection::kToGray,
       {255, 255, 255, 255, 255, 255, 255, 128},
       {255, 128}},
      {"gray with alpha keeps its gray", PixelFormat::kGrayAlphaU8, CopyDirection::kToGray, {200, 0}, {200}},
      {"two 8-bit channels at full value",
       PixelFormat::kTwoChannelAlphaU8,
       CopyDirection::kToGray,
       {255, 255, 255},
       {215}},
      {"two float channels at 1",
       PixelFormat::kTwoChannelF32,
       CopyDirection::kToGray,
       {1.0, 1.0},
       {static_cast<float>(0.844837432)}},
      {"work to 8-bit: clamped and truncated",
       PixelFormat::kGrayU8,
       CopyDirection::kFromWork,
       {-3.0, 254.9, 300.0, 99.99},
       {0, 254, 255, 99}},
      {"work to 16-bit: clamped to 32768",
       PixelFormat::kGrayU16,
       CopyDirection::kFromWork,
       {40000.0},
       {32768}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeHost host(1);
    const PixelCodec& codec = pixel_codec(c.format);
    const PixelCodec& out = c.direction == CopyDirection::kToGray ? *codec.gray : codec;
    const int n = static_cast<int>(c.in.size()) / codec.elements;
    ASSERT_EQ(c.expected.size(), std::size_t(n));
    std::vector<std::byte> source(std::size_t(n) * 16);
    std::vector<float> work(c.in.begin(), c.in.end());
    std::vector<std::byte> destination(std::size_t(n) * 16);
    PixelView from;
    if (c.direction == CopyDirection::kFromWork) {
      from = packed_float_view(work.data(), n, 1, codec.elements);
    } else {
      codec.store_wide(source.data(), codec.elements * codec.elementBytes, n, c.in.data(), codec.elements);
      from = packed_gray_view(codec, source.data(), n, 1);  // the row's address and extent
      from.pixelBytes = codec.elements * codec.elementBytes;
    }
    PixelView to = packed_gray_view(out, destination.data(), n, 1);
    to.pixelBytes = out.elements * out.elementBytes;
    ASSERT_EQ(copy_through_codec(&host, codec, c.direction, from, to), status::kNoError);
    std::vector<float> result(std::size_t(n) * out.elements);
    out.load(destination.data(), to.pixelBytes, n, result.data(), out.elements);
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(result[std::size_t(i) * out.elements], c.expected[i]) << "pixel " << i;
  }
}

// Mode 1 premultiplies a straight source, mode 2 straightens a premultiplied one and leaves
// alpha 0 alone, mode 0 keeps the values.
TEST(CopyImageFilter, ModesPremultiplyAndStraighten) {
  FakeHost host(1);
  const struct {
    int mode;
    bool sourcePremultiplied;
    double colour, alpha, expected;
    bool destinationPremultiplied;
  } cases[] = {
      {1, false, 200, 128, 100, true},  // 200 * 128 / 255 = 100.4
      {2, true, 100, 128, 199, false},  // 100 * 255 / 128 = 199.2
      {2, true, 77, 0, 77, false},      // alpha 0 keeps its colour
      {0, true, 77, 100, 77, true},     // the flag follows the source, the values stay
      {0, false, 77, 100, 77, false},
  };
  for (const auto& c : cases) {
    TestImage<HostArray<PixelFormat::kRGBAlphaU8>> source(1, 1);
    TestImage<HostArray<PixelFormat::kRGBAlphaU8>> destination(1, 1);
    for (int i = 0; i < 3; ++i) source.set_colour(0, 0, i, c.colour);
    source.set_alpha(0, 0, c.alpha);
    source.array.premultiplied = c.sourcePremultiplied;
    CopyImageFilter<HostArray<PixelFormat::kRGBAlphaU8>, HostArray<PixelFormat::kRGBAlphaU8>> copy(
        &host, source.array, destination.array);
    copy.mode = c.mode;
    ASSERT_EQ(copy.execute(0, 1, 0), status::kNoError);
    EXPECT_EQ(copy.destination.premultiplied, c.destinationPremultiplied) << "mode " << c.mode;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(destination.colour(0, 0, i), c.expected) << "mode " << c.mode;
    EXPECT_EQ(destination.alpha(0, 0), c.alpha);
  }
  // Float: 0.5 at alpha 0.5 premultiplies to 0.25.
  TestImage<HostArray<PixelFormat::kGrayAlphaF32>> source(1, 1);
  TestImage<HostArray<PixelFormat::kGrayAlphaF32>> destination(1, 1);
  source.set(0, 0, 0, 0.5);
  source.set(0, 0, 1, 0.5);
  CopyImageFilter<HostArray<PixelFormat::kGrayAlphaF32>, HostArray<PixelFormat::kGrayAlphaF32>> copy(
      &host, source.array, destination.array);
  copy.mode = 1;
  ASSERT_EQ(copy.execute(0, 1, 0), status::kNoError);
  EXPECT_EQ(destination.get(0, 0, 0), 0.25);
}

// Offsets and a destination larger than the source: what lies outside becomes colour 0 with
// alpha 1.0, the element value 1 in the integer formats.
TEST(CopyImageFilter, OutsideTheSourceIsBlackWithAlphaOne) {
  FakeHost host(1);
  TestImage<HostArray<PixelFormat::kRGBAlphaU16>> source(2, 2);
  TestImage<HostArray<PixelFormat::kRGBAlphaU16>> destination(3, 2);
  fill_pattern(source);
  CopyImageFilter<HostArray<PixelFormat::kRGBAlphaU16>, HostArray<PixelFormat::kRGBAlphaU16>> copy(
      &host, source.array, destination.array);
  copy.offsetX = 1;
  copy.offsetY = -1;
  ASSERT_EQ(copy.execute(0, 1, 0), status::kNoError);
  for (int x = 0; x < 3; ++x) {
    for (int y = 0; y < 2; ++y) {
      const bool inside = x + 1 < 2 && y - 1 >= 0;
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(destination.colour(x, y, c), inside ? source.colour(x + 1, y - 1, c) : 0.0)
            << x << "," << y;
      }
      EXPECT_EQ(destination.alpha(x, y), inside ? source.alpha(x + 1, y - 1) : 1.0);
    }
  }
}

// No pixel data: no write and no progress. Width 0: a report per row. A cancel stops a serial
// run at that row: later rows stay unwritten.
TEST(CopyImageFilter, EmptyArraysAndCancellation) {
  {
    FakeHost host(1);
    TestImage<HostArray<PixelFormat::kRGBU8>> destination(3, 2);
    HostArray<PixelFormat::kRGBU8> none;
    none.width = 3;
    none.height = 2;
    CopyImageFilter<HostArray<PixelFormat::kRGBU8>, HostArray<PixelFormat::kRGBU8>> copy(&host, none,
                                                                                         destination.array);
    EXPECT_EQ(copy.execute(0, 1, 0), status::kNoError);
    EXPECT_EQ(host.progress_reports(), 0);
    EXPECT_TRUE(destination.only_pixels_written());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(destination.bytes[i], kSentinel);
  }
  {
    FakeHost host(1);
    TestImage<HostArray<PixelFormat::kRGBU8>> source(0, 4);
    TestImage<HostArray<PixelFormat::kRGBU8>> destination(0, 4);
    CopyImageFilter<HostArray<PixelFormat::kRGBU8>, HostArray<PixelFormat::kRGBU8>> copy(&host, source.array,
                                                                                         destination.array);
    EXPECT_EQ(copy.execute(0, 1, 0), status::kNoError);
    EXPECT_EQ(host.progress_reports(), 4);
  }
  {
    FakeHost host(1);
    host.cancel_at_progress(2);
    TestImage<HostArray<PixelFormat::kRGBU8>> source(3, 4);
    TestImage<HostArray<PixelFormat::kRGBU8>> destination(3, 4);
    fill_pattern(source);
    CopyImageFilter<HostArray<PixelFormat::kRGBU8>, HostArray<PixelFormat::kRGBU8>> copy(&host, source.array,
                                                                                         destination.array);
    EXPECT_EQ(copy.execute(0, 1, 0), status::kCancelled);
    EXPECT_EQ(destination.get(0, 1, 0), source.get(0, 1, 0));  // the cancelled row was written
    EXPECT_EQ(destination.bytes[static_cast<std::size_t>(destination.array.rowBytes) * 2], kSentinel);
    EXPECT_EQ(host.progress_reports(), 2);
  }
}
