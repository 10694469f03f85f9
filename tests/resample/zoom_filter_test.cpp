#include "resample/zoom_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/pixel_codec.h"
#include "tests/resample/box_reference.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_checks.h"
#include "tests/support/test_image.h"

using namespace edge_mode;

namespace {

// The box of destination pixel (x, y): centre dst / 2 onto src / 2, scale source pixels per
// destination pixel, widened to scale + 1 by the sampler.
struct Box {
  double x0, x1, y0, y1;
};
Box box_of(int x, int y, int srcW, int srcH, int dstW, int dstH, double scaleX, double scaleY) {
  const double x0 = (x - dstW / 2.0 - 0.5) * scaleX + srcW / 2.0;
  const double y0 = (y - dstH / 2.0 - 0.5) * scaleY + srcH / 2.0;
  return Box{x0, x0 + scaleX, y0, y0 + scaleY};
}

// The expected gray of a host pixel average: colour straightened for a straight destination,
// clamped, weighted to gray, times alpha / max for coloured pixels with alpha.
template <class P>
double expected_gray(std::vector<double> avg, bool straight) {
  constexpr double kMax = P::kMaxValue;
  double a = P::kHasAlpha ? avg[P::kColors] : kMax;
  if (P::kHasAlpha && straight && a > 0) {
    for (int c = 0; c < P::kColors; ++c) avg[c] = avg[c] * kMax / a;
  }
  a = std::clamp(a, 0.0, kMax);
  if (!P::kIsFloat) {
    for (int c = 0; c < P::kColors; ++c) avg[c] = std::clamp(avg[c], 0.0, kMax);
  }
  double g = avg[0];
  if (P::kColors == 2) g = 0.292687786 * avg[0] + 0.552149646 * avg[1];
  if (P::kColors == 3) g = 0.292687786 * avg[0] + 0.552149646 * avg[1] + 0.155162568 * avg[2];
  if (P::kColors > 1 && P::kHasAlpha) g = g * a / kMax;
  return g;
}

// An integer store truncates: the result is the integer part of the expected value, allowing
// for the rounding of single-precision table sums when that value lies next to an integer.
void expect_stored(double got, double expected, bool isFloat, double tolerance, const std::string& where) {
  if (isFloat) {
    EXPECT_NEAR(got, expected, tolerance) << where;
  } else {
    EXPECT_TRUE(got == std::floor(expected - tolerance) || got == std::floor(expected + tolerance))
        << where << ": got " << got << ", expected about " << expected;
  }
}

const struct Resize {
  int dstW, dstH;
  double scale;
} kResizes[] = {{7, 5, 1.0}, {11, 9, 0.6}, {3, 2, 2.5}, {2, 3, 3.0}};

}  // namespace

template <class T>
class ZoomEveryFormat : public ::testing::Test {};
TYPED_TEST_SUITE(ZoomEveryFormat, AllFormats);

// Host image to its gray copy, read and written through the format's codec as the module does
// (the zoom compiled once per work layout), for a few scale factors and every edge mode, against
// the directly summed box average.
TYPED_TEST(ZoomEveryFormat, HostToGrayAgreesWithTheDirectBoxAverage) {
  constexpr PixelFormat K = TypeParam::value;
  using P = HostPixelOf<K>;
  const PixelCodec& codec = pixel_codec<P>();
  TestImage<HostArray<K>> source(7, 5);
  fill_pattern(source);
  for (const bool premultipliedOut : {false, true}) {
    for (const Resize& r : kResizes) {
      for (EdgeMode mode : {kBorder, kMirror, kRepeat, kColor}) {
        FakeHost host(3);
        TestImage<GrayCopyArray<K>> destination(r.dstW, r.dstH);
        ZoomFilter<CodecImage<work_layout_of(K)>, CodecGrayBlock> zoom(&host);
        zoom.source = CodecImage<work_layout_of(K)>(codec, view_of(source.array));
        zoom.destination = CodecGrayBlock(codec, destination.array.data, r.dstW, r.dstH);
        zoom.destination.view.rowBytes = destination.array.rowBytes;  // the test image's padded rows
        zoom.destination.premultiplied = premultipliedOut;
        zoom.scaleX = zoom.scaleY = r.scale;
        zoom.edgeModeX = zoom.edgeModeY = mode;
        ASSERT_EQ(zoom.execute(0, 1), status::kNoError);
        EXPECT_TRUE(left_clean(host));
        EXPECT_TRUE(destination.only_pixels_written());
        for (int y = 0; y < r.dstH; ++y) {
          for (int x = 0; x < r.dstW; ++x) {
            const Box b = box_of(x, y, 7, 5, r.dstW, r.dstH, r.scale, r.scale);
            const double expected = expected_gray<P>(
                box_average(source.array, mode, mode, b.x0, b.x1, b.y0, b.y1), !premultipliedOut);
            expect_stored(destination.get(x, y, 0), expected, P::kIsFloat, P::kIsFloat ? 1e-5 : 1e-3,
                          "mode " + std::to_string(mode) + " scale " + std::to_string(r.scale) + " at " +
                              std::to_string(x) + "," + std::to_string(y));
          }
        }
      }
    }
  }
}

// The mask into every float work type: v * max / 255 in each colour channel, max in alpha.
TYPED_TEST(ZoomEveryFormat, MaskSpreadsIntoTheWorkImage) {
  constexpr PixelFormat K = TypeParam::value;
  using W = WorkPixel<HostPixelOf<K>>;
  constexpr double kMax = HostPixelOf<K>::kMaxValue;  // the range of the format's work image
  TestImage<MaskArray> mask(6, 4);
  fill_pattern(mask);
  FakeHost host(2);
  TestImage<WorkArray<K>> destination(4, 3);
  ZoomFilter<MaskArray, WorkArray<K>> zoom(&host);
  zoom.source = mask.array;
  zoom.destination = destination.array;
  zoom.destinationMax = kMax;
  zoom.scaleX = zoom.scaleY = 1.5;
  zoom.edgeModeX = zoom.edgeModeY = kColor;
  ASSERT_EQ(zoom.execute(0, 1), status::kNoError);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const Box b = box_of(x, y, 6, 4, 4, 3, 1.5, 1.5);
      const double v = box_average(mask.array, kColor, kColor, b.x0, b.x1, b.y0, b.y1)[0];
      for (int c = 0; c < W::kColors; ++c)
        EXPECT_NEAR(destination.colour(x, y, c), v * kMax / 255, kMax * 1e-6);
      if (W::kHasAlpha) {
        EXPECT_EQ(destination.alpha(x, y), kMax);
      }
    }
  }
  EXPECT_TRUE(destination.only_pixels_written());
}

// A mask average of 255 fills 32768, one of 51 a fifth of it.
TEST(ZoomFilter, MaskLevelsScaleToTheWorkMaximum) {
  FakeHost host(1);
  for (const double level : {255.0, 51.0}) {
    TestImage<MaskArray> mask(3, 3);
    for (int i = 0; i < 9; ++i) mask.set(i % 3, i / 3, 0, level);
    TestImage<WorkArray<PixelFormat::kRGBAlphaU16>> destination(3, 3);
    ZoomFilter<MaskArray, WorkArray<PixelFormat::kRGBAlphaU16>> zoom(&host);
    zoom.source = mask.array;
    zoom.destination = destination.array;
    zoom.destinationMax = 32768.0;
    zoom.scaleX = zoom.scaleY = 1.0;
    zoom.edgeModeX = zoom.edgeModeY = kBorder;
    ASSERT_EQ(zoom.execute(0, 1), status::kNoError);
    EXPECT_NEAR(destination.colour(1, 1, 0), 32768.0 * level / 255, 1e-3);
    EXPECT_EQ(destination.alpha(1, 1), 32768.0);
  }
}

// At equal sizes the box is two source pixels wide: a single bright pixel spreads with the
// weights 1, 2, 1 by 1, 2, 1 over 16.
TEST(ZoomFilter, EqualSizesSoftenByOneTwoOne) {
  FakeHost host(2);
  TestImage<GrayArrayF32> source(5, 5);
  TestImage<GrayArrayF32> destination(5, 5);
  for (int i = 0; i < 25; ++i) source.set(i % 5, i / 5, 0, i == 12 ? 16.0 : 0.0);
  ZoomFilter<GrayArrayF32, GrayArrayF32> zoom(&host);
  zoom.source = source.array;
  zoom.destination = destination.array;
  zoom.scaleX = zoom.scaleY = 1.0;
  zoom.edgeModeX = zoom.edgeModeY = kColor;
  ASSERT_EQ(zoom.execute(0, 1), status::kNoError);
  const double weights[3] = {1, 2, 1};
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      const bool near = std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1;
      EXPECT_NEAR(destination.get(x, y, 0), near ? weights[x - 1] * weights[y - 1] : 0.0, 1e-6)
          << x << "," << y;
    }
  }
}

// A float gray-with-alpha box of premultiplied gray 0.25 and alpha 0.5 is 0.5 straight and
// 0.25 premultiplied; an 8-bit average of 127.9 stores 127.
TEST(ZoomFilter, StraightensAndTruncates) {
  FakeHost host(1);
  TestImage<HostArray<PixelFormat::kGrayAlphaF32>> grayAlpha(4, 4);
  for (int i = 0; i < 16; ++i) {
    grayAlpha.set(i % 4, i / 4, 0, 0.25);
    grayAlpha.set(i % 4, i / 4, 1, 0.5);
  }
  grayAlpha.array.premultiplied = true;
  for (const bool premultiplied : {false, true}) {
    TestImage<GrayCopyArray<PixelFormat::kGrayAlphaF32>> out(2, 2);
    ZoomFilter<HostArray<PixelFormat::kGrayAlphaF32>, GrayCopyArray<PixelFormat::kGrayAlphaF32>> zoom(&host);
    zoom.source = grayAlpha.array;
    zoom.destination = out.array;
    zoom.destination.premultiplied = premultiplied;
    zoom.scaleX = zoom.scaleY = 2.0;
    zoom.edgeModeX = zoom.edgeModeY = kBorder;
    ASSERT_EQ(zoom.execute(0, 1), status::kNoError);
    EXPECT_FLOAT_EQ(out.get(0, 0, 0), premultiplied ? 0.25f : 0.5f);
  }
  // Columns of 127 and 128 in the ratio 1 : 9 average 127.9: an 18 x 2 source into one pixel at
  // scales 9 and 1 has the box covering columns 0 to 9 and both rows.
  TestImage<GrayArrayU8> source(18, 2);
  for (int x = 0; x < 18; ++x) {
    for (int y = 0; y < 2; ++y) source.set(x, y, 0, x == 0 ? 127 : 128);
  }
  TestImage<GrayArrayU8> one(1, 1);
  ZoomFilter<GrayArrayU8, GrayArrayU8> zoom(&host);
  zoom.source = source.array;
  zoom.destination = one.array;
  zoom.scaleX = 9.0;
  zoom.scaleY = 1.0;
  zoom.edgeModeX = zoom.edgeModeY = kColor;
  ASSERT_EQ(zoom.execute(0, 1), status::kNoError);
  EXPECT_EQ(one.get(0, 0, 0), 127);
}

// One table, many destinations: build_table once, resample per size, the table freed with the
// filter.
TEST(ZoomFilter, BuildTableOnceAndResampleManyTimes) {
  FakeHost host(4);
  TestImage<GrayArrayU16> source(9, 7);
  fill_pattern(source);
  {
    ZoomFilter<GrayArrayU16, GrayArrayU16> zoom(&host);
    zoom.source = source.array;
    zoom.edgeModeX = zoom.edgeModeY = kColor;
    ASSERT_EQ(zoom.build_table(), status::kNoError);
    ASSERT_TRUE(zoom.tableMemory);
    for (const Resize& r : kResizes) {
      TestImage<GrayArrayU16> destination(r.dstW, r.dstH);
      zoom.destination = destination.array;
      zoom.scaleX = zoom.scaleY = r.scale;
      ASSERT_EQ(zoom.resample(), status::kNoError);
      for (int y = 0; y < r.dstH; ++y) {
        for (int x = 0; x < r.dstW; ++x) {
          const Box b = box_of(x, y, 9, 7, r.dstW, r.dstH, r.scale, r.scale);
          const double expected = box_average(source.array, kColor, kColor, b.x0, b.x1, b.y0, b.y1)[0];
          expect_stored(destination.get(x, y, 0), expected, false, 1e-3, "resample");
        }
      }
    }
    EXPECT_EQ(host.live_blocks(), 1);
  }
  EXPECT_TRUE(left_clean(host));

  host.refuse_allocation(host.allocations() + 1);
  ZoomFilter<GrayArrayU16, GrayArrayU16> refused(&host);
  refused.source = source.array;
  EXPECT_EQ(refused.build_table(), status::kOutOfMemory);
  EXPECT_FALSE(refused.tableMemory);
}

// Bands of rows: 10 rows in 4 parts are 0-1, 2-3, 4-5 and 6-9, each row reported as sub-step
// 2 * step + 1. execute(1, 3) over 100 source rows and 50 destination rows reports the build as
// 200 + row of 600 and the resampling as 150 + y of 300.
TEST(ZoomFilter, BandsAndProgressPositions) {
  class Recorder : public FakeHost {
   public:
    using FakeHost::FakeHost;
    StatusCode Progress(int done, int total, int threadIndex) override {
      std::lock_guard<std::mutex> lock(m);
      calls.push_back({done, total});
      return FakeHost::Progress(done, total, threadIndex);
    }
    std::mutex m;
    std::vector<std::pair<int, int>> calls;
  };
  {
    Recorder host(1);
    TestImage<GrayArrayU8> source(3, 3);
    TestImage<GrayArrayU8> destination(2, 10);
    ZoomFilter<GrayArrayU8, GrayArrayU8> zoom(&host);
    zoom.source = source.array;
    zoom.destination = destination.array;
    zoom.scaleX = zoom.scaleY = 0.3;
    zoom.edgeModeX = zoom.edgeModeY = kColor;
    ASSERT_EQ(zoom.build_table(), status::kNoError);
    host.calls.clear();
    const int firstRows[4][2] = {{0, 2}, {2, 4}, {4, 6}, {6, 10}};
    for (int part = 0; part < 4; ++part) {
      host.calls.clear();
      ASSERT_EQ(zoom.process_part(part, 4, 0), status::kNoError);
      ASSERT_EQ(host.calls.size(), static_cast<std::size_t>(firstRows[part][1] - firstRows[part][0]));
      for (std::size_t i = 0; i < host.calls.size(); ++i) {
        EXPECT_EQ(host.calls[i].first,
                  10 + firstRows[part][0] + static_cast<int>(i));  // step 0: (0 + 1) x 10 + y
        EXPECT_EQ(host.calls[i].second, 0);
      }
    }
  }
  {
    Recorder host(4);
    TestImage<GrayArrayF32> source(20, 100);
    TestImage<GrayArrayF32> destination(10, 50);
    ZoomFilter<GrayArrayF32, GrayArrayF32> zoom(&host);
    zoom.source = source.array;
    zoom.destination = destination.array;
    zoom.scaleX = zoom.scaleY = 2.0;
    zoom.edgeModeX = zoom.edgeModeY = kColor;
    ASSERT_EQ(zoom.execute(1, 3), status::kNoError);
    ASSERT_EQ(host.calls.size(), 150u);
    for (int row = 0; row < 100; ++row) EXPECT_EQ(host.calls[row], std::make_pair(200 + row, 600));
    std::vector<int> resampled;
    for (std::size_t i = 100; i < 150; ++i) {
      EXPECT_EQ(host.calls[i].second, 300);
      resampled.push_back(host.calls[i].first);
    }
    std::sort(resampled.begin(), resampled.end());
    for (int y = 0; y < 50; ++y) EXPECT_EQ(resampled[y], 150 + y);
  }
  {  // A destination without rows: no part reports; without columns: every row still reports.
    Recorder host(3);
    TestImage<GrayArrayU8> source(3, 3);
    for (const auto& [w, h, reports] : {std::tuple{4, 0, 3}, std::tuple{0, 5, 8}}) {
      host.calls.clear();
      TestImage<GrayArrayU8> destination(w, h);
      ZoomFilter<GrayArrayU8, GrayArrayU8> zoom(&host);
      zoom.source = source.array;
      zoom.destination = destination.array;
      zoom.scaleX = zoom.scaleY = 1.0;
      zoom.edgeModeX = zoom.edgeModeY = kColor;
      ASSERT_EQ(zoom.execute(0, 1), status::kNoError);
      EXPECT_EQ(host.calls.size(), static_cast<std::size_t>(reports));  // 3 table rows + the destination rows
    }
  }
}

// A refused table, a table too large to express, and a cancel at every progress report all come
// back as their status with nothing leaked; after a refusal nothing was written or reported.
TEST(ZoomFilter, RefusalsAndCancelsLeakNothing) {
  TestImage<HostArray<PixelFormat::kRGBAlphaU8>> source(6, 5);
  fill_pattern(source);
  const auto make = [&](FakeHost& host, TestImage<GrayCopyArray<PixelFormat::kRGBAlphaU8>>& destination) {
    ZoomFilter<HostArray<PixelFormat::kRGBAlphaU8>, GrayCopyArray<PixelFormat::kRGBAlphaU8>> zoom(&host);
    zoom.source = source.array;
    zoom.destination = destination.array;
    zoom.scaleX = zoom.scaleY = 1.5;
    zoom.edgeModeX = zoom.edgeModeY = kColor;
    return zoom;
  };
  {
    FakeHost host(2);
    host.refuse_allocation(1);
    TestImage<GrayCopyArray<PixelFormat::kRGBAlphaU8>> destination(4, 3);
    auto zoom = make(host, destination);
    EXPECT_EQ(zoom.execute(0, 1), status::kOutOfMemory);
    EXPECT_EQ(host.progress_reports(), 0);
    EXPECT_TRUE(left_clean(host));
    EXPECT_TRUE(destination.only_pixels_written());
    EXPECT_EQ(destination.bytes[0], kSentinel);
  }
  {
    FakeHost host(2);
    TestImage<GrayCopyArray<PixelFormat::kRGBAlphaU8>> destination(4, 3);
    auto zoom = make(host, destination);
    zoom.source.width = 30000;  // 30000 x 30000 x 16 bytes: more than a 32-bit module can ask for
    zoom.source.height = 30000;
    EXPECT_EQ(zoom.execute(0, 1), status::kOutOfMemory);
    EXPECT_EQ(host.allocations(), 0);
  }
  {  // An empty source gives an empty average, even where the edge modes would map onto it.
    FakeHost host(2);
    TestImage<GrayCopyArray<PixelFormat::kRGBAlphaU8>> destination(4, 3);
    auto zoom = make(host, destination);
    zoom.source.width = 0;
    zoom.edgeModeX = zoom.edgeModeY = kMirror;
    EXPECT_EQ(zoom.execute(0, 1), status::kNoError);
    EXPECT_EQ(destination.get(1, 1, 0), 0.0);
    EXPECT_TRUE(left_clean(host));
  }
  const int reports = 5 + 3;  // table rows, then destination rows
  for (int n = 1; n <= reports; ++n) {
    FakeHost host(2);
    host.cancel_at_progress(n);
    TestImage<GrayCopyArray<PixelFormat::kRGBAlphaU8>> destination(4, 3);
    auto zoom = make(host, destination);
    EXPECT_EQ(zoom.execute(0, 1), status::kCancelled) << "cancel at report " << n;
    EXPECT_TRUE(left_clean(host));
    if (n <= 5) {
      EXPECT_EQ(host.progress_reports(), n) << "no part runs after a cancelled build";
      EXPECT_EQ(destination.bytes[0], kSentinel);
    }
  }
}
