/*
 * Checks the running-sum table and the two readers built on it, from the bottom up. Each test
 * fills a small source image, wraps a table around it and runs build_area_table, since
 * sum_area_rect and sample_area take their sums from the finished table. The first tests compare
 * table cells and progress reports with hand-worked values. The later ones compare rectangle sums
 * with a cell-by-cell loop and box averages with box_average, which reads the source pixels and
 * not the table.
 */
#include "resample/area_table.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/resample/box_reference.h"
#include "tests/support/fake_host.h"
#include "tests/support/test_image.h"

using namespace edge_mode;

namespace {

// Owns the floats behind an area table sized for one source. The array points into this object's
// own storage, so a copied Table would still refer to the original's memory.
template <class Src>
struct Table {
  // Each element starts at -1, which marks cells the build has not reached. The extra element
  // keeps the vector non-empty for a source without rows or columns, so data() still gives a
  // usable pointer. Rows are packed: width x elements x 4 bytes, with no padding.
  explicit Table(const Src& source)
      : storage(static_cast<std::size_t>(source.width) * source.height * Src::Pixel::kElements + 1, -1.0f),
        array(storage.data(), source.width, source.height, source.width * Src::Pixel::kElements * 4, 0, 0,
              true, 1.0) {}
  float at(int x, int y, int c) const { return storage[(y * array.width + x) * Src::Pixel::kElements + c]; }
  // Must stay declared before the array, whose initialiser calls storage.data(); members are
  // initialised in declaration order.
  std::vector<float> storage;
  AreaTableOf<Src> array;
};

}  // namespace

// Each cell includes its own row and column: cell (1, 0) is 1 + 2 = 3, cell (0, 1) is 1 + 3 = 4
// and the last cell is the whole image, 10.
TEST(AreaTable, HoldsInclusiveRunningSums) {
  FakeHost host;
  TestImage<HostArray<PixelFormat::kGrayU8>> gray(2, 2);
  gray.set(0, 0, 0, 1);
  gray.set(1, 0, 0, 2);
  gray.set(0, 1, 0, 3);
  gray.set(1, 1, 0, 4);
  Table<HostArray<PixelFormat::kGrayU8>> table(gray.array);
  ASSERT_EQ(build_area_table(0, 1, &host, gray.array, table.array), status::kNoError);
  EXPECT_EQ(table.at(0, 0, 0), 1);
  EXPECT_EQ(table.at(1, 0, 0), 3);
  EXPECT_EQ(table.at(0, 1, 0), 4);
  EXPECT_EQ(table.at(1, 1, 0), 10);

  // A straight 8-bit RGBA pixel adds colour x alpha / 255; a premultiplied one adds its elements;
  // a transparent straight one adds nothing.
  TestImage<HostArray<PixelFormat::kRGBAlphaU8>> rgba(2, 1);
  // Straight, the first pixel adds 200 x 51 / 255 = 40, then 20 and 10. The second has alpha 0, so
  // the running sums stay the same in column 1. Premultiplied, the second pixel's 90, 80 and 70
  // are added whole: 200 + 90 = 290.
  const double pixel[2][4] = {{200, 100, 50, 51}, {90, 80, 70, 0}};
  for (int x = 0; x < 2; ++x) {
    for (int i = 0; i < 4; ++i) rgba.set(x, 0, i, pixel[x][i]);
  }
  for (const bool premultiplied : {false, true}) {
    rgba.array.premultiplied = premultiplied;
    Table<HostArray<PixelFormat::kRGBAlphaU8>> t(rgba.array);
    ASSERT_EQ(build_area_table(0, 1, &host, rgba.array, t.array), status::kNoError);
    const double expected[2][4] = {{40, 20, 10, 51}, {40, 20, 10, 51}};
    const double expectedPremultiplied[2][4] = {{200, 100, 50, 51}, {290, 180, 120, 51}};
    for (int x = 0; x < 2; ++x) {
      for (int c = 0; c < 4; ++c) {
        EXPECT_FLOAT_EQ(t.at(x, 0, c), premultiplied ? expectedPremultiplied[x][c] : expected[x][c]);
      }
    }
  }
}

// After row y it reports H * step + y of H * total on thread 0; a cancel leaves the rows below
// unwritten. No rows: no report.
TEST(AreaTable, ReportsEveryRowAndStopsAtACancel) {
  class Recorder : public FakeHost {
   public:
    // Records the call before the base class answers, so the report that gets cancelled is in the
    // list too.
    StatusCode Progress(int done, int total, int threadIndex) override {
      calls.push_back({done, total, threadIndex});
      return FakeHost::Progress(done, total, threadIndex);
    }
    std::vector<std::vector<int>> calls;
  } host;
  TestImage<HostArray<PixelFormat::kRGBAlphaF32>> image(3, 4);
  fill_pattern(image);
  Table<HostArray<PixelFormat::kRGBAlphaF32>> table(image.array);
  // With step 2 of 5 and 4 rows, the reports run from 4 x 2 + 0 = 8 to 11, out of 4 x 5 = 20.
  ASSERT_EQ(build_area_table(2, 5, &host, image.array, table.array), status::kNoError);
  ASSERT_EQ(host.calls.size(), 4u);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(host.calls[y], (std::vector<int>{8 + y, 20, 0}));

  Recorder cancelling;
  // The second report comes after row 1, so that row is complete up to its last element, while row
  // 2 still holds the -1 fill.
  cancelling.cancel_at_progress(2);
  Table<HostArray<PixelFormat::kRGBAlphaF32>> partial(image.array);
  EXPECT_EQ(build_area_table(0, 1, &cancelling, image.array, partial.array), status::kCancelled);
  EXPECT_NE(partial.at(2, 1, 3), -1.0f);
  EXPECT_EQ(partial.at(0, 2, 0), -1.0f);

  Recorder none;
  TestImage<HostArray<PixelFormat::kRGBAlphaF32>> empty(3, 0);
  Table<HostArray<PixelFormat::kRGBAlphaF32>> emptyTable(empty.array);
  EXPECT_EQ(build_area_table(0, 1, &none, empty.array, emptyTable.array), status::kNoError);
  EXPECT_TRUE(none.calls.empty());
}

// Rectangle sums agree with a cell-by-cell sum under every pair of modes, for rectangles inside,
// across the edges and far outside; the count always includes the outside cells.
TEST(AreaTable, RectangleSumsMatchCellByCellSums) {
  FakeHost host;
  TestImage<HostArray<PixelFormat::kRGBU8>> image(5, 4);  // RGB u8, three channels
  fill_pattern(image);
  Table<HostArray<PixelFormat::kRGBU8>> table(image.array);
  ASSERT_EQ(build_area_table(0, 1, &host, image.array, table.array), status::kNoError);

  std::mt19937 random(7);
  std::uniform_int_distribution<int> near(-23, 27);
  // Each entry is x0, x1, y0, y1, with the low bound excluded and the high bound included. So {-1,
  // 4, -1, 3} is exactly the 5 x 4 image, and {2, 2, 0, 3} has no columns and must count 0 cells.
  std::vector<std::array<int, 4>> rectangles = {{-1, 4, -1, 3},        {2, 2, 0, 3},  {-3, 2, -1, 3},
                                                {6, 9, 0, 2},          {0, 1, -1, 3}, {-1000, -990, -5, 7},
                                                {-700, 650, -320, 333}};
  for (int i = 0; i < 150; ++i) {
    int a = near(random), b = near(random), c = near(random), d = near(random);
    // The sum expects ordered bounds, so each random pair is sorted; equal draws give an empty
    // rectangle.
    rectangles.push_back({std::min(a, b), std::max(a, b), std::min(c, d), std::max(c, d)});
  }
  for (EdgeMode modeX : {kBorder, kMirror, kRepeat, kColor, 0}) {
    for (EdgeMode modeY : {kBorder, kMirror, kRepeat, kColor}) {
      for (const auto& [x0, x1, y0, y1] : rectangles) {
        double expected[3] = {0, 0, 0};
        for (int y = y0 + 1; y <= y1; ++y) {
          for (int x = x0 + 1; x <= x1; ++x) {
            int mx = x, my = y;
            // MapEdgeCoordinate has to stand first: it rewrites mx in place, and testing the mode
            // first would short-circuit past it and leave an outside index. Modes 1 to 3 accept
            // the mapped cell whatever it returns; under the others an outside cell adds nothing.
            const bool inX = MapEdgeCoordinate(mx, modeX, 5) || (modeX >= 1 && modeX <= 3);
            const bool inY = MapEdgeCoordinate(my, modeY, 4) || (modeY >= 1 && modeY <= 3);
            if (!inX || !inY) continue;
            for (int c = 0; c < 3; ++c) expected[c] += image.colour(mx, my, c);
          }
        }
        double sums[3];
        const std::int64_t count = sum_area_rect<3>(table.array, sums, modeX, modeY, x0, x1, y0, y1, 5, 4);
        EXPECT_EQ(count, std::int64_t{x1 - x0} * (y1 - y0));
        for (int c = 0; c < 3; ++c) {
          // Exact equality holds because the source is 8-bit without alpha: the table holds whole
          // numbers no larger than 20 x 255 = 5100, which a float represents exactly.
          ASSERT_EQ(sums[c], expected[c]) << "modes " << modeX << "," << modeY << " rect " << x0 << " " << x1
                                          << " " << y0 << " " << y1 << " channel " << c;
        }
      }
    }
  }
}

// The sampler's worked boxes: linear interpolation, a box of corners only, half a pixel past
// the corner under mode 4, and the clamps.
TEST(AreaSampler, WorkedBoxes) {
  FakeHost host;
  TestImage<HostArray<PixelFormat::kGrayF32>> gray(5, 2);  // Gray f32
  for (int x = 0; x < 5; ++x) {
    gray.set(x, 0, 0, x * 10.0);
    gray.set(x, 1, 0, x * 10.0);
  }
  Table<HostArray<PixelFormat::kGrayF32>> table(gray.array);
  ASSERT_EQ(build_area_table(0, 1, &host, gray.array, table.array), status::kNoError);
  double out[1];
  // A box runs from x0 to x1 + 1, so equal bounds still span one cell: here columns 2.25 to 3.25,
  // giving 0.75 x 20 + 0.25 x 30.
  sample_area(kBorder, kBorder, gray.array, table.array, 2.25, 2.25, 0.0, 0.0, out);
  EXPECT_DOUBLE_EQ(out[0], 22.5);  // 0.75 of column 2, 0.25 of column 3
  // Covers 1.5 to 4.5: half of column 1, all of 2 and 3, and half of 4, divided by the width 3.
  sample_area(kBorder, kBorder, gray.array, table.array, 1.5, 3.5, 0.0, 0.0, out);
  EXPECT_DOUBLE_EQ(out[0], (0.5 * 10 + 20 + 30 + 0.5 * 40) / 3);

  TestImage<HostArray<PixelFormat::kGrayU8>> square(2, 2);
  const double v[4] = {10, 20, 40, 90};
  for (int i = 0; i < 4; ++i) square.set(i % 2, i / 2, 0, v[i]);
  Table<HostArray<PixelFormat::kGrayU8>> squareTable(square.array);
  ASSERT_EQ(build_area_table(0, 1, &host, square.array, squareTable.array), status::kNoError);
  // The box from 0.5 to 1.5 on both axes holds no whole cell, only a quarter of each pixel: (10 +
  // 20 + 40 + 90) / 4 = 40.
  sample_area(kColor, kColor, square.array, squareTable.array, 0.5, 0.5, 0.5, 0.5, out);
  EXPECT_DOUBLE_EQ(out[0], 40.0);

  TestImage<HostArray<PixelFormat::kGrayF32>> ones(3, 3);
  for (int i = 0; i < 9; ++i) ones.set(i % 3, i / 3, 0, 1.0);
  Table<HostArray<PixelFormat::kGrayF32>> onesTable(ones.array);
  ASSERT_EQ(build_area_table(0, 1, &host, ones.array, onesTable.array), status::kNoError);
  // Only a quarter of this box lies on the image. The outside counts as 0 but stays in the
  // divisor, hence 0.25.
  sample_area(kColor, kColor, ones.array, onesTable.array, -0.5, -0.5, -0.5, -0.5, out);
  EXPECT_DOUBLE_EQ(out[0], 0.25);
  sample_area(kBorder, kMirror, ones.array, onesTable.array, -0.5, -0.5, -0.5, -0.5, out);
  EXPECT_DOUBLE_EQ(out[0], 1.0);  // the edge modes fill the outside with the image

  // Float alpha never exceeds 1; float colour above 1 stays; 8-bit channels stay at most 255.
  TestImage<HostArray<PixelFormat::kGrayAlphaF32>> bright(2, 2);
  for (int i = 0; i < 4; ++i) {
    bright.set(i % 2, i / 2, 0, 1.5);
    bright.set(i % 2, i / 2, 1, 1.0 + 1e-7 * i);
  }
  // Set before the build, so that the table sums the colour as it stands and does not scale it by
  // alpha.
  bright.array.premultiplied = true;
  Table<HostArray<PixelFormat::kGrayAlphaF32>> brightTable(bright.array);
  ASSERT_EQ(build_area_table(0, 1, &host, bright.array, brightTable.array), status::kNoError);
  double two[2];
  sample_area(kBorder, kBorder, bright.array, brightTable.array, 0.3, 0.9, 0.2, 0.7, two);
  EXPECT_NEAR(two[0], 1.5, 1e-6);
  EXPECT_LE(two[1], 1.0);
  TestImage<HostArray<PixelFormat::kGrayU8>> white(7, 7);
  for (int i = 0; i < 49; ++i) white.set(i % 7, i / 7, 0, 255);
  Table<HostArray<PixelFormat::kGrayU8>> whiteTable(white.array);
  ASSERT_EQ(build_area_table(0, 1, &host, white.array, whiteTable.array), status::kNoError);
  // The box is 3.3 cells wide and 2.7 high. At the last step, x0 = 3.75, it ends at 7.05, just
  // past the 7 columns, where the border mode supplies more 255s.
  for (double x0 = 0.05; x0 < 4; x0 += 0.37) {
    sample_area(kBorder, kBorder, white.array, whiteTable.array, x0, x0 + 2.3, x0 * 0.5, x0 * 0.5 + 1.7, out);
    EXPECT_LE(out[0], 255.0);
    EXPECT_NEAR(out[0], 255.0, 1e-3);
  }
}

// Boxes of every size and position, under every pair of modes, agree with the direct sum.
TEST(AreaSampler, AgreesWithTheDirectBoxAverage) {
  FakeHost host;
  // 2ChA f32: colour premultiplied by alpha in the table
  TestImage<HostArray<PixelFormat::kTwoChannelAlphaF32>> image(6, 5);
  fill_pattern(image);
  Table<HostArray<PixelFormat::kTwoChannelAlphaF32>> table(image.array);
  ASSERT_EQ(build_area_table(0, 1, &host, image.array, table.array), status::kNoError);
  std::mt19937 random(11);
  // Positions from -9 to 14 around a 6 x 5 image put boxes inside it, across its edges and wholly
  // outside. A size of 0 still leaves a box one cell wide, so the area divided by is never 0.
  std::uniform_real_distribution<double> position(-9.0, 14.0);
  std::uniform_real_distribution<double> size(0.0, 7.0);
  for (EdgeMode modeX : {kBorder, kMirror, kRepeat, kColor}) {
    for (EdgeMode modeY : {kBorder, kMirror, kRepeat, kColor}) {
      for (int i = 0; i < 60; ++i) {
        const double x0 = position(random), y0 = position(random);
        const double x1 = x0 + size(random), y1 = y0 + size(random);
        // Two colours, then alpha.
        double out[3];
        sample_area(modeX, modeY, image.array, table.array, x0, x1, y0, y1, out);
        const std::vector<double> expected = box_average(image.array, modeX, modeY, x0, x1, y0, y1);
        for (int c = 0; c < 3; ++c) {
          // A tolerance is needed here, unlike in the rectangle test: the table keeps
          // single-precision sums of fractional values and the box edges cut through cells.
          EXPECT_NEAR(out[c], expected[c], 1e-5)
              << "modes " << modeX << "," << modeY << " box " << x0 << " " << x1 << " " << y0 << " " << y1;
        }
      }
    }
  }
}
