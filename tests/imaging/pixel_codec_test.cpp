// The per-format codec: the facts it gives each format, its loads and stores at any alignment,
// and the format-independent copies built on it, against the typed copy of each format.
#include "imaging/pixel_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/codec_copy.h"
#include "imaging/copy_image_filter.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_checks.h"
#include "tests/support/test_image.h"

namespace {

// Every format's facts, as the format list defines them: colours, alpha, bits per element,
// maximum, and the work layout shared by the three depths.
TEST(PixelCodec, FactsOfEveryFormat) {
  struct Facts {
    PixelFormat format;
    int colors;
    bool alpha;
    int depth;
    int maxValue;
    PixelFormat workLayout;  // the float format of the same channels
  };
  using enum PixelFormat;
  constexpr Facts kFacts[] = {
      {kGrayAlphaF32, 1, true, 32, 1, kGrayAlphaF32},
      {kTwoChannelAlphaF32, 2, true, 32, 1, kTwoChannelAlphaF32},
      {kRGBAlphaF32, 3, true, 32, 1, kRGBAlphaF32},
      {kGrayF32, 1, false, 32, 1, kGrayF32},
      {kTwoChannelF32, 2, false, 32, 1, kTwoChannelF32},
      {kRGBF32, 3, false, 32, 1, kRGBF32},
      {kGrayAlphaU16, 1, true, 16, 32768, kGrayAlphaF32},
      {kTwoChannelAlphaU16, 2, true, 16, 32768, kTwoChannelAlphaF32},
      {kRGBAlphaU16, 3, true, 16, 32768, kRGBAlphaF32},
      {kGrayU16, 1, false, 16, 32768, kGrayF32},
      {kTwoChannelU16, 2, false, 16, 32768, kTwoChannelF32},
      {kRGBU16, 3, false, 16, 32768, kRGBF32},
      {kGrayAlphaU8, 1, true, 8, 255, kGrayAlphaF32},
      {kTwoChannelAlphaU8, 2, true, 8, 255, kTwoChannelAlphaF32},
      {kRGBAlphaU8, 3, true, 8, 255, kRGBAlphaF32},
      {kGrayU8, 1, false, 8, 255, kGrayF32},
      {kTwoChannelU8, 2, false, 8, 255, kTwoChannelF32},
      {kRGBU8, 3, false, 8, 255, kRGBF32},
  };
  for (const Facts& f : kFacts) {
    const PixelCodec& c = pixel_codec(f.format);
    SCOPED_TRACE(format_index(f.format));
    EXPECT_EQ(c.format, f.format);
    EXPECT_EQ(c.colors, f.colors);
    EXPECT_EQ(c.alpha, f.alpha);
    EXPECT_EQ(c.elements, f.colors + (f.alpha ? 1 : 0));
    EXPECT_EQ(c.depth, f.depth);
    EXPECT_EQ(c.elementBytes, f.depth / 8);
    EXPECT_EQ(c.isFloat, f.depth == 32);
    EXPECT_EQ(c.maxValue, f.maxValue);
    EXPECT_EQ(c.inverseMax * f.maxValue, 1.0);
    EXPECT_EQ(c.workLayout, f.workLayout);
    // The gray of a format is the one-colour format without alpha of its depth.
    EXPECT_EQ(c.gray->colors, 1);
    EXPECT_FALSE(c.gray->alpha);
    EXPECT_EQ(c.gray->depth, f.depth);
  }
}

template <class T>
class CodecEveryFormat : public ::testing::Test {};
TYPED_TEST_SUITE(CodecEveryFormat, AllFormats);

// Loads give the elements exactly and stores write them back, at unaligned addresses with an
// unused plane, touching nothing beyond the elements; fill_alpha writes the maximum alpha only.
TYPED_TEST(CodecEveryFormat, LoadsAndStoresTheElementsExactly) {
  constexpr PixelFormat K = TypeParam::value;
  using P = HostPixelOf<K>;
  const PixelCodec& codec = pixel_codec<P>();
  TestImage<HostArray<K>> image(5, 1);
  fill_pattern(image);
  const PixelView view = view_of(image.array);
  std::vector<float> values(5 * P::kElements);
  codec.load(view.pixel_address(0, 0), view.pixelBytes, 5, values.data(), P::kElements);
  for (int x = 0; x < 5; ++x) {
    for (int e = 0; e < P::kElements; ++e) EXPECT_EQ(values[x * P::kElements + e], image.get(x, 0, e));
  }
  TestImage<HostArray<K>> stored(5, 1);
  codec.store(stored.array.pixel_address(0, 0), view.pixelBytes, 5, values.data(), P::kElements);
  std::vector<double> wide(values.begin(), values.end());
  TestImage<HostArray<K>> storedWide(5, 1);
  codec.store_wide(storedWide.array.pixel_address(0, 0), view.pixelBytes, 5, wide.data(), P::kElements);
  for (int x = 0; x < 5; ++x) {
    for (int e = 0; e < P::kElements; ++e) {
      EXPECT_EQ(stored.get(x, 0, e), image.get(x, 0, e));
      EXPECT_EQ(storedWide.get(x, 0, e), image.get(x, 0, e));
    }
  }
  EXPECT_TRUE(stored.only_pixels_written());
  codec.fill_alpha(image.array.pixel_address(0, 0), view.pixelBytes, 5);
  for (int x = 0; x < 5; ++x) {
    for (int e = 0; e < P::kElements; ++e) {
      const bool alpha = P::kHasAlpha && e == P::kAlphaIndex;
      EXPECT_EQ(image.get(x, 0, e), alpha ? double(P::kMaxValue) : stored.get(x, 0, e));
    }
  }
}

// The three copies through the codec give the typed copy's elements exactly: image to image,
// the float work image (out of range on both sides) to the image, and the image to its gray
// block; a destination wider and higher than the source gets colour 0 and alpha 1 beyond it.
TYPED_TEST(CodecEveryFormat, CopiesGiveTheTypedCopysElements) {
  constexpr PixelFormat K = TypeParam::value;
  using P = HostPixelOf<K>;
  using T = typename P::Element;
  const PixelCodec& codec = pixel_codec<P>();
  constexpr int W = 70;  // more than one run of pixels per row
  constexpr int H = 3;
  for (const bool premultiplied : {false, true}) {
    SCOPED_TRACE(premultiplied);
    TestImage<HostArray<K>> source(W, H);
    source.randomise(11 + format_index(K));
    source.array.premultiplied = premultiplied;
    FakeHost host(3);

    // Image to image, into a destination one pixel larger each way.
    TestImage<HostArray<K>> typed(W + 1, H + 1);
    TestImage<HostArray<K>> viaCodec(W + 1, H + 1);
    CopyImageFilter<HostArray<K>, HostArray<K>> copy(&host, source.array, typed.array);
    ASSERT_EQ(copy.execute(0, 1, -1), status::kNoError);
    ASSERT_EQ(copy_through_codec(&host, codec, CopyDirection::kImage, view_of(source.array),
                                 view_of(viaCodec.array)),
              status::kNoError);
    for (int y = 0; y < H + 1; ++y) {
      for (int x = 0; x < W + 1; ++x) {
        for (int e = 0; e < P::kElements; ++e) ASSERT_EQ(viaCodec.get(x, y, e), typed.get(x, y, e));
      }
    }
    EXPECT_TRUE(viaCodec.only_pixels_written());

    // Work to image: values below 0 and above the maximum.
    std::vector<float> work(std::size_t(W) * H * P::kElements);
    for (std::size_t i = 0; i < work.size(); ++i)
      work[i] = float(int(i % 37) - 5) * float(P::kMaxValue) / 27.0f;
    const WorkArray<K> workArray(work.data(), W, H, W * P::kElements * 4, 0, 0, premultiplied, 1.0);
    TestImage<HostArray<K>> typedFromWork(W, H);
    TestImage<HostArray<K>> codecFromWork(W, H);
    CopyImageFilter<WorkArray<K>, HostArray<K>> fromWork(&host, workArray, typedFromWork.array);
    ASSERT_EQ(fromWork.execute(0, 1, -1), status::kNoError);
    ASSERT_EQ(
        copy_through_codec(&host, codec, CopyDirection::kFromWork,
                           packed_float_view(work.data(), W, H, P::kElements), view_of(codecFromWork.array)),
        status::kNoError);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        for (int e = 0; e < P::kElements; ++e)
          ASSERT_EQ(codecFromWork.get(x, y, e), typedFromWork.get(x, y, e));
      }
    }

    // Image to gray.
    std::vector<T> typedGray(std::size_t(W) * H);
    std::vector<T> codecGray(std::size_t(W) * H);
    const GrayCopyArray<K> grayArray(typedGray.data(), W, H, W * int(sizeof(T)), 0, 0, premultiplied, 1.0);
    CopyImageFilter<HostArray<K>, GrayCopyArray<K>> toGray(&host, source.array, grayArray);
    ASSERT_EQ(toGray.execute(0, 1, -1), status::kNoError);
    ASSERT_EQ(copy_through_codec(&host, codec, CopyDirection::kToGray, view_of(source.array),
                                 packed_gray_view(codec, codecGray.data(), W, H)),
              status::kNoError);
    EXPECT_EQ(std::memcmp(typedGray.data(), codecGray.data(), typedGray.size() * sizeof(T)), 0);
    EXPECT_TRUE(left_clean(host));
  }
}

}  // namespace
