// The tables, the depth sampling and iris spans from an image.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dof/depth_of_field_core.h"
#include "dof/iris_spans_image.h"
#include "dof_kernel/depth_sampling.h"
#include "effect/rec709.h"
#include "render/render.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_checks.h"

TEST(Rec709, EncodesWithoutClampAndTablesHoldTheFormatsRange) {
  float rgb[4] = {-0.1f, 0.5f, 1.5f, 7.0f};
  encode_rec709(rgb);
  EXPECT_NEAR(rgb[0], -0.45, 1e-6);
  EXPECT_NEAR(rgb[1], 0.705515, 1e-6);
  EXPECT_NEAR(rgb[2], 1.21998, 1e-5);
  EXPECT_EQ(rgb[3], 7.0f);  // a fourth float is not touched
  EXPECT_DOUBLE_EQ(encode_rec709(static_cast<double>(0.018f)), 0.018f * 4.5);  // just below 0.018

  FakeHost host;
  // The tables take their maximum as given.
  DepthOfFieldCore core(&host, pixel_codec<HostPixelOf<PixelFormat::kRGBU8>>());
  core.params.depth_curve = 1.0;
  ASSERT_EQ(core.init_tables(255.0), status::kNoError);
  EXPECT_EQ(core.decodeTable[32767], 255.0f);
  EXPECT_EQ(core.encodeTable[32767], 255.0f);
  EXPECT_FLOAT_EQ(core.encodeTable[1], 0.03501999f);
  EXPECT_FLOAT_EQ(core.depthCurveTable[16383], 0.49998474f);
  // The decode's two branches do not meet: the table keeps the step at 0.081.
  EXPECT_NEAR(core.decodeTable[2654] / 255.0, 0.0179991, 1e-6);
  EXPECT_NEAR(core.decodeTable[2655] / 255.0, 0.0179509, 1e-6);
  core.free_all();
  core.params.depth_curve = 0.0;
  ASSERT_EQ(core.init_tables(32768.0), status::kNoError);
  EXPECT_EQ(core.decodeTable[32767], 32768.0f);
  EXPECT_EQ(core.depthCurveTable[0], 1.0f);
  core.free_all();
  EXPECT_TRUE(left_clean(host));
}

// Byte b gives level b - 1 for 1..254 with the linear curve (the table's grid lies just below
// b / 255), b 0 and 255 give 0 and 255; inversion, positions outside and mode 2 as described.
TEST(DepthSampling, BytesBecomeLevels) {
  std::vector<float> curve(32768);
  for (int i = 0; i < 32768; ++i) curve[i] = static_cast<float>(i * kTableStep);
  std::vector<unsigned char> bytes = {0, 1, 128, 254, 255};
  const MaskArray map(bytes.data(), 5, 1, 5, true, 1);
  const struct {
    int x;
    bool invert;
    int mode;
    int level;
  } cases[] = {{0, false, 1, 0},   {1, false, 1, 0},  {2, false, 1, 127}, {3, false, 1, 253},
               {4, false, 1, 255}, {1, true, 1, 253}, {0, true, 1, 255},  {4, true, 1, 0},
               {-1, false, 1, 0},  {5, true, 1, 255}, {2, false, 2, 255}, {2, false, 7, 0},
               {2, false, 3, 127}};
  for (const auto& c : cases) {
    EXPECT_EQ(blur_level(sample_depth_amount(curve.data(), c.invert, map, c.x, 0, c.mode, 0.0, 1.0)), c.level)
        << "x " << c.x << " invert " << c.invert << " mode " << c.mode;
  }
  // A range that is not a number still reads a table entry.
  EXPECT_EQ(sample_depth_amount(curve.data(), false, map, 2, 0, 1, std::nan(""), std::nan("")), 0.0);
}

namespace {
using Gray8Kernel = PixelArray<PixelRGB<LayoutGrayPixel<-1>, std::uint8_t, false, 0, 255>, false>;
using Gray16Kernel = PixelArray<PixelRGB<LayoutGrayPixel<-1>, std::uint16_t, false, 0, 32768>, false>;
}  // namespace

// A kernel image becomes change points per row: only changes of more than 0.002 since the row's
// last point count, rows not ending at 0 are closed past the right edge, and the sum is the
// total weight of the kernel as encoded.
TEST(IrisSpansFromImage, EncodesRowsAsChangePoints) {
  FakeHost host;
  // 11 x 3: row 0 is 1 in columns 3..7, row 1 empty, row 2 is 1 up to its last column.
  std::vector<std::uint8_t> pixels(33, 0);
  for (int x = 3; x <= 7; ++x) pixels[x] = 255;
  for (int x = 4; x < 11; ++x) pixels[22 + x] = 255;
  const Gray8Kernel image(pixels.data(), 11, 3, 11, 0, 0, false, 1.0);
  IrisSpans spans;
  HostBlock block;
  ASSERT_EQ((build_iris_spans<std::uint8_t, 255>)(&host, image, &spans, &block), status::kNoError);
  EXPECT_EQ(spans.centreRow, 1);
  EXPECT_EQ(spans.firstRow, -1);
  EXPECT_EQ(spans.lastRow, 1);
  EXPECT_EQ(spans.rowCounts[0], 2);
  EXPECT_EQ(spans.rowCounts[1], 0);
  EXPECT_EQ(spans.rowCounts[2], 2);  // the closing point counts
  const SpanPoint* row0 = spans.points + spans.rowFirst[0];
  EXPECT_EQ(row0[0].dx, -2);
  EXPECT_EQ(row0[0].delta, 1.0f);
  EXPECT_EQ(row0[1].dx, 3);
  EXPECT_EQ(row0[1].delta, -1.0f);
  EXPECT_EQ(row0[2].dx, kSpanRowEnd);
  const SpanPoint* row2 = spans.points + spans.rowFirst[2];
  EXPECT_EQ(row2[1].dx, 11 - 5);  // one column right of the image
  EXPECT_EQ(row2[1].delta, -1.0f);
  EXPECT_EQ(row2[0].shapeDelta, row2[0].delta);
  EXPECT_DOUBLE_EQ(spans.sum, 5 + 7);
  EXPECT_DOUBLE_EQ(spans.inverseSum, 1.0 / 12);
  block.reset();

  // 16 bits: a drift of 65 levels makes no point, 66 do.
  std::vector<std::uint16_t> drift = {0, 65, 66, 66};
  IrisSpans faint;
  HostBlock faintBlock;
  ASSERT_EQ(
      (build_iris_spans<std::uint16_t, 32768>)(&host, Gray16Kernel(drift.data(), 2, 2, 4, 0, 0, false, 1.0),
                                               &faint, &faintBlock),
      status::kNoError);
  EXPECT_EQ(faint.rowCounts[0], 0);
  EXPECT_EQ(faint.rowCounts[1], 2);
  faintBlock.reset();

  // The most a row can hold, in a block that fits it exactly (the sanitizers see any write past
  // it): a point at every column, the closing point and the end marker.
  std::vector<std::uint8_t> comb(5 * 3);
  for (std::size_t i = 0; i < comb.size(); ++i) comb[i] = i % 2 == 0 ? 255 : 100;
  IrisSpans full;
  HostBlock fullBlock;
  ASSERT_EQ((build_iris_spans<std::uint8_t, 255>)(&host, Gray8Kernel(comb.data(), 5, 3, 5, 0, 0, false, 1.0),
                                                  &full, &fullBlock),
            status::kNoError);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(full.rowCounts[r], 5 + 1) << "row " << r;
    EXPECT_EQ(full.points[full.rowFirst[r] + 6].dx, kSpanRowEnd) << "row " << r;
  }
  fullBlock.reset();

  // Nothing at all: no rows, first row past the last, no weight.
  std::vector<std::uint8_t> zero(6, 0);
  IrisSpans none;
  HostBlock noneBlock;
  ASSERT_EQ((build_iris_spans<std::uint8_t, 255>)(&host, Gray8Kernel(zero.data(), 3, 2, 3, 0, 0, false, 1.0),
                                                  &none, &noneBlock),
            status::kNoError);
  EXPECT_GT(none.firstRow, none.lastRow);
  EXPECT_EQ(none.inverseSum, 0.0);
  noneBlock.reset();

  // A cancel returns its status; the block is still the caller's.
  host.cancel_at_progress(2);
  IrisSpans cancelled;
  HostBlock cancelledBlock;
  EXPECT_EQ((build_iris_spans<std::uint8_t, 255>)(&host, image, &cancelled, &cancelledBlock),
            status::kCancelled);
  EXPECT_TRUE(cancelledBlock);
  cancelledBlock.reset();
  host.refuse_allocation(host.allocations() + 1);
  IrisSpans refused;
  HostBlock refusedBlock;
  EXPECT_EQ((build_iris_spans<std::uint8_t, 255>)(&host, image, &refused, &refusedBlock),
            status::kOutOfMemory);
  EXPECT_FALSE(refusedBlock);
  EXPECT_TRUE(left_clean(host));
}
