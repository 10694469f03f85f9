// Passes 0 to 3 of the tile kernel: every pixel's minimum level is the lowest level under its own
// iris rows within the working area. And the progress of the tile job.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "dof_kernel/depth_sampling.h"
#include "dof_kernel/kernel.h"
#include "tests/support/fake_host.h"

namespace {

// An iris of rows -1..1 whose middle row has no points; rows -1 and 1 span columns -1..2.
struct GappedIris {
  std::vector<SpanPoint> points = {{1.0f, 1.0f, -1},    {-1.0f, -1.0f, 2}, {0, 0, kSpanRowEnd},
                                   {0, 0, kSpanRowEnd}, {1.0f, 1.0f, -1},  {-1.0f, -1.0f, 2},
                                   {0, 0, kSpanRowEnd}};
  std::vector<std::int32_t> rowCounts = {2, 0, 2};
  std::vector<std::int32_t> rowFirst = {0, 3, 4};
  IrisSpans spans;
  GappedIris() {
    spans.points = points.data();
    spans.rowCounts = rowCounts.data();
    spans.rowFirst = rowFirst.data();
    spans.firstRow = -1;
    spans.lastRow = 1;
    spans.centreRow = 1;
    spans.inverseSum = 1.0 / 6;
  }
};

// An iris given row by row: rows from -centre to centre, each with its span (first and last dx)
// or without points.
struct RowIris {
  std::vector<SpanPoint> points;
  std::vector<std::int32_t> rowCounts;
  std::vector<std::int32_t> rowFirst;
  IrisSpans spans;
  RowIris(std::int32_t centre, const std::vector<std::optional<std::pair<int, int>>>& rows) {
    bool any = false;
    for (std::int32_t i = 0; i < 2 * centre + 1; ++i) {
      const std::int32_t d = i - centre;
      rowFirst.push_back(static_cast<std::int32_t>(points.size()));
      if (rows[i]) {
        const auto [a, b] = *rows[i];
        points.push_back({1.0f, 1.0f, a});
        points.push_back({-1.0f, -1.0f, b});  // a single point (a == b) is closed at its own dx
        rowCounts.push_back(a == b ? 1 : 2);
        if (!any) spans.firstRow = d;
        spans.lastRow = d;
        any = true;
      } else {
        rowCounts.push_back(0);
      }
      points.push_back({0, 0, kSpanRowEnd});
    }
    if (!any) {  // no points at all: rows kept as built, every one without points
      spans.firstRow = -centre;
      spans.lastRow = centre;
    }
    spans.points = points.data();
    spans.rowCounts = rowCounts.data();
    spans.rowFirst = rowFirst.data();
    spans.centreRow = centre;
    spans.inverseSum = 1.0;
  }
};

// One worker's buffers for passes 0 to 3 of a W x Hx working area, the sweep's block sized as the
// renderer sizes it for `sizedW` x `sizedH`.
struct LevelScratch {
  std::vector<float> coverage;
  std::vector<std::uint8_t> levels;
  std::vector<LevelRecord> records;
  std::vector<std::int32_t> heads;
  std::vector<unsigned char> sweep;
  ChunkScratch s;
  LevelScratch(const IrisSpans* spans, int sizedW, int sizedH)
      : coverage(std::size_t(sizedW) * sizedH),
        levels(coverage.size()),
        records(coverage.size()),
        heads(coverage.size()),
        sweep(*sweep_bytes(sweep_layout(spans, sizedW, sizedH))) {
    s.coverage = coverage.data();
    s.levelMap = levels.data();
    s.records = records.data();
    s.listHeads = heads.data();
    s.sweep = sweep.data();
  }
};

// The minimum level of (x, y) straight from its iris: the levels of every counted iris row's span
// clamped to the working area's columns, from the first row with points that falls into the
// working area; the own level when there is none or when that row lies wholly right.
int dense_minimum(const std::vector<int>& level, const IrisSpans* spans, int W, int Hx, int x, int y) {
  const int own = level[std::size_t(y) * W + x];
  const IrisSpans& S = spans[own];
  bool first = true;
  int m = own;
  for (int d = std::max(S.firstRow, -y); d <= S.lastRow && y + d < Hx; ++d) {
    if (!iris_row_has_points(S, d)) continue;
    const int a = x + iris_row_first(S, d).dx;
    const int b = x + iris_row_last(S, d).dx;
    if (first && a >= W) return own;
    first = false;
    for (int c = std::clamp(a, 0, W - 1); c <= std::clamp(b, 0, W - 1); ++c) {
      m = std::min(m, level[std::size_t(y + d) * W + c]);
    }
  }
  return m;
}

// Every worker's rows count towards one total, so thread 0 reports the whole job; a total beyond
// an int is scaled down with its count.
TEST(KernelProgress, ReportsTheRowsOfEveryWorker) {
  struct Recorder : TalvenmarkHost {
    Recorder() : TalvenmarkHost("Test", "Test", 1, 0, 0, "Test host") {}
    StatusCode Progress(int done, int total, int threadIndex) override {
      if (threadIndex == 0) reports.push_back({done, total});
      return status::kNoError;
    }
    std::vector<std::pair<int, int>> reports;
  } host;
  std::atomic<std::int64_t> rows{0};
  KernelProgress worker0(&host, 0, &rows, 12);
  KernelProgress worker1(&host, 1, &rows, 12);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(worker1.row(true), status::kNoError);
  ASSERT_EQ(worker0.row(true), status::kNoError);
  ASSERT_EQ(worker0.row(false), status::kNoError);  // a pass that does not advance
  ASSERT_EQ(worker1.row(true), status::kNoError);
  ASSERT_EQ(worker0.row(true), status::kNoError);
  const std::vector<std::pair<int, int>> expected = {{6, 12}, {6, 12}, {8, 12}};
  EXPECT_EQ(host.reports, expected);

  host.reports.clear();
  std::atomic<std::int64_t> many{std::int64_t{3} << 30};
  KernelProgress large(&host, 0, &many, std::int64_t{4} << 30);  // 2^32 rows: scaled by 3
  ASSERT_EQ(large.row(true), status::kNoError);
  ASSERT_EQ(host.reports.size(), 1u);
  EXPECT_EQ(host.reports[0].first, 1073741824);   // (3 x 2^30 + 1) / 3
  EXPECT_EQ(host.reports[0].second, 1431655765);  // 2^32 / 3
}

}  // namespace

// The sweep against the minimum taken pixel by pixel over every iris, bit for bit: random level
// maps (noise, runs, a few levels) under irises with rows without points, spans that reach past
// both ends of the working area or lie wholly outside it, irises that enter the working area late
// or begin below their own row, a single-point row, and one without any points; working areas
// narrower than, equal to and wider than the sixteen pixels taken at once, some smaller than the
// area the sweep's block was sized for.
TEST(LevelPasses, MinimumLevelsMatchTheMinimumOverEachIris) {
  using Row = std::optional<std::pair<int, int>>;
  const Row none;
  std::vector<RowIris> irises;
  irises.emplace_back(2,
                      std::vector<Row>{Row{{-2, 2}}, Row{{-3, 3}}, Row{{-3, 3}}, Row{{-3, 3}}, Row{{-2, 2}}});
  irises.emplace_back(3, std::vector<Row>{none, Row{{-1, 1}}, none, Row{{0, 0}}, none, Row{{-1, 4}}, none});
  // Rows far right of the pixel, the first of them beyond most working areas.
  irises.emplace_back(4, std::vector<Row>{Row{{30, 45}}, Row{{9, 12}}, none, Row{{-40, -20}}, Row{{2, 2}},
                                          Row{{-60, 70}}, none, none, none});
  // Begins far above and ends above its own row; one that lies below its own row only.
  irises.emplace_back(
      8, std::vector<Row>{Row{{-5, 1}}, none, Row{{-9, -6}}, Row{{0, 19}}, none, none, none, Row{{-1, 0}},
                          none, none, none, none, none, none, none, none, none});
  irises.emplace_back(3,
                      std::vector<Row>{none, none, none, none, Row{{-17, -2}}, Row{{1, 17}}, Row{{-3, 3}}});
  irises.emplace_back(1, std::vector<Row>{none, none, none});
  std::vector<IrisSpans> spans(kLevelCount);
  for (int level = 0; level < kLevelCount; ++level) spans[level] = irises[level % irises.size()].spans;

  struct Area {
    int W, Hx;
  };
  const Area sized{41, 23};
  std::mt19937 random(7);
  int counted = 0;
  for (const Area area :
       {Area{41, 23}, Area{1, 1}, Area{1, 9}, Area{16, 5}, Area{17, 12}, Area{33, 2}, Area{40, 23}}) {
    for (int map = 0; map < 4; ++map) {
      SCOPED_TRACE(testing::Message() << "W " << area.W << ", Hx " << area.Hx << ", map " << map);
      const int W = area.W, Hx = area.Hx;
      std::vector<int> level(std::size_t(W) * Hx);
      for (int y = 0; y < Hx; ++y) {
        for (int x = 0; x < W; ++x) {
          int& l = level[std::size_t(y) * W + x];
          switch (map) {
            case 0:  // noise over every level
              l = int(random() % 256);
              break;
            case 1:  // a few levels, so that several share a block of sixteen
              l = 10 + 7 * int(random() % 5);
              break;
            case 2:  // runs along the rows, one low pixel now and then
              l = (x / 6 + y) % 2 ? 200 : 201;
              if (random() % 29 == 0) l = int(random() % 20);
              break;
            default:  // a gradient from the bottom row up, with level 0 at the top
              l = std::max(0, 253 - 12 * (Hx - 1 - y) + x % 3);
              break;
          }
        }
      }
      LevelScratch scratch(spans.data(), sized.W, sized.Hx);
      auto* records = static_cast<LevelRecord*>(scratch.s.records);
      for (int i = 0; i < W * Hx; ++i) {
        records[i].x = i % W;
        records[i].y = i / W;
        records[i].level = static_cast<std::uint8_t>(level[i]);
        records[i].minLevel = records[i].level;
      }
      TileGeometry g;
      g.tileW = W;
      g.tileH = Hx;
      g.W = W;
      g.Hx = Hx;
      LevelInputs in;
      in.spans = spans.data();
      FakeHost host(1);
      std::atomic<std::int64_t> rowsDone{0};
      KernelProgress progress(&host, 0, &rowsDone, 6 * Hx);
      ASSERT_EQ(minimum_level_sweep(g, in, scratch.s, progress), status::kNoError);
      ASSERT_EQ(copy_levels(g, scratch.s, progress), status::kNoError);
      EXPECT_EQ(host.progress_reports(), 2 * Hx);
      int wrong = 0;
      for (int y = 0; y < Hx; ++y) {
        for (int x = 0; x < W; ++x) {
          const int expected = dense_minimum(level, spans.data(), W, Hx, x, y);
          counted += expected != level[std::size_t(y) * W + x];
          if (scratch.levels[std::size_t(y) * W + x] != expected && ++wrong <= 5) {
            ADD_FAILURE() << "x " << x << ", y " << y << ": " << int(scratch.levels[std::size_t(y) * W + x])
                          << " instead of " << expected;
          }
        }
      }
    }
  }
  EXPECT_GT(counted, 1000);  // the irises reach lower levels, not only the pixels' own
}

// A cancel reported after a row of the sweep ends it after that row.
TEST(LevelPasses, TheSweepStopsAfterTheRowThatReportsACancel) {
  RowIris iris(1, {std::pair{-1, 1}, std::pair{-1, 1}, std::pair{-1, 1}});
  std::vector<IrisSpans> spans(kLevelCount, iris.spans);
  constexpr int W = 20, Hx = 8;
  LevelScratch scratch(spans.data(), W, Hx);
  auto* records = static_cast<LevelRecord*>(scratch.s.records);
  for (int i = 0; i < W * Hx; ++i) records[i] = {kNoRecord, i % W, i / W, 100, 100};
  records[7 * W + 3].level = 5;  // under the irises of row 6, after the cancel
  TileGeometry g;
  g.tileW = g.W = W;
  g.tileH = g.Hx = Hx;
  LevelInputs in;
  in.spans = spans.data();
  FakeHost host(1);
  host.cancel_at_progress(3, -1);
  std::atomic<std::int64_t> rowsDone{0};
  KernelProgress progress(&host, 0, &rowsDone, 6 * Hx);
  EXPECT_EQ(minimum_level_sweep(g, in, scratch.s, progress), -1);
  EXPECT_EQ(host.progress_reports(), 3);
  EXPECT_EQ(records[6 * W + 3].minLevel, 100);
}

TEST(LevelPasses, MinimumLevelsFollowTheIrisRowsAndSkipRowsWithoutPoints) {
  GappedIris iris;
  std::vector<IrisSpans> spans(kLevelCount, iris.spans);
  constexpr int W = 12, H = 10;
  // Level 200 everywhere but 5 at (5, 5) and 9 at the last column of row 7: bytes b give level
  // b - 1.
  std::vector<unsigned char> depth(W * H, 201);
  depth[5 * W + 5] = 6;
  depth[7 * W + W - 1] = 10;
  LevelInputs in;
  in.spans = spans.data();
  std::vector<float> curve(32768);
  for (int i = 0; i < 32768; ++i) curve[i] = static_cast<float>(i * 3.051850947599719e-05);
  in.depthCurveTable = curve.data();
  in.depthMap = MaskArray(depth.data(), W, H, W, true, 1);
  in.sourceWidth = W;
  in.sourceHeight = H;
  TileGeometry g;
  g.tileW = W;
  g.tileH = H;
  g.W = W;
  g.Hx = H;
  LevelScratch scratch(spans.data(), W, H);
  const ChunkScratch& s = scratch.s;
  const std::vector<std::uint8_t>& levels = scratch.levels;
  FakeHost host(1);
  std::atomic<std::int64_t> rows{0};
  KernelProgress progress(&host, 0, &rows, 6 * H);
  reset_lists(g, s);
  ASSERT_EQ(level_pass(g, in, s, progress), status::kNoError);
  ASSERT_EQ(minimum_level_sweep(g, in, s, progress), status::kNoError);
  ASSERT_EQ(copy_levels(g, s, progress), status::kNoError);
  EXPECT_TRUE(host.progress_in_range());
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      // The low pixel lies under the iris of (x, y) when it is one row above or below and
      // within columns x - 1 .. x + 2; the pixel's own row (the iris's empty row) does not count.
      const bool covers = (y == 4 || y == 6) && x >= 3 && x <= 6;
      const bool coversLast = (y == 6 || y == 8) && x >= W - 3;
      int expected = (x == 5 && y == 5) ? 5 : 200;
      if (x == W - 1 && y == 7) expected = 9;
      if (coversLast) expected = 9;
      if (covers) expected = 5;
      EXPECT_EQ(levels[y * W + x], expected) << "x " << x << ", y " << y;
    }
  }
}

// The levels of a working area equal the depth sampling of each pixel's mapped position, whatever
// the depth mode, edge modes, range, inversion and map placement: rows and columns outside the
// image, and mapped positions outside the map.
TEST(LevelPasses, PixelLevelsAreTheSampledDepthOfEachPosition) {
  constexpr int W = 9, H = 7;  // the source
  constexpr int mapW = 7, mapH = 6;
  std::vector<unsigned char> depth(mapW * 2 * mapH);  // two bytes per map pixel, the first read
  for (std::size_t i = 0; i < depth.size(); ++i) depth[i] = static_cast<unsigned char>(i * 37 % 256);
  std::vector<float> curve(32768);
  for (int i = 0; i < 32768; ++i) curve[i] = static_cast<float>(std::pow(i / 32767.0, 1.7));
  struct Case {
    int depthSource;
    EdgeMode modeX;
    EdgeMode modeY;
    int shiftX;
    int shiftY;
    double low;
    double high;
    bool invert;
    bool withData;
  };
  const Case cases[] = {
      {1, 1, 1, 0, 0, 0.0, 1.0, false, true},  {1, 2, 3, 1, -1, 0.2, 0.7, true, true},
      {3, 3, 2, -2, 1, 0.0, 1.0, false, true}, {2, 4, 1, 0, 0, 0.0, 1.0, false, true},
      {0, 1, 4, 0, 0, 0.1, 0.9, true, true},   {1, 1, 1, 0, 0, 0.0, 1.0, false, false},
  };
  TileGeometry g;
  g.mx = 4;
  g.my = 3;
  g.tileW = W;
  g.tileH = H;
  g.W = W + 2 * g.mx;
  g.Hx = H + 2 * g.my;
  for (const Case& c : cases) {
    LevelInputs in;
    in.depthMap = c.withData ? MaskArray(depth.data(), mapW, mapH, 2 * mapW, true, 2) : MaskArray{};
    in.depthCurveTable = curve.data();
    in.sourceWidth = W;
    in.sourceHeight = H;
    in.depthShiftX = c.shiftX;
    in.depthShiftY = c.shiftY;
    in.modeX = c.modeX;
    in.modeY = c.modeY;
    in.depthSource = c.depthSource;
    in.depthLow = c.low;
    in.depthHigh = c.high;
    in.depthInvert = c.invert;
    PixelLevels levels(in, g);
    for (int r = 0; r < g.Hx; ++r) {
      levels.set_row(r);
      for (int x = 0; x < g.W; ++x) {
        int ix = g.left() + x;
        int iy = g.top() + r;
        (void)MapEdgeCoordinate(ix, c.modeX, W);
        (void)MapEdgeCoordinate(iy, c.modeY, H);
        const double amount = sample_depth_amount(curve.data(), c.invert, in.depthMap, ix + c.shiftX,
                                                  iy + c.shiftY, c.depthSource, c.low, c.high);
        ASSERT_EQ(levels.at(x), blur_level(amount)) << "case " << (&c - cases) << ", x " << x << ", r " << r;
      }
    }
  }
}
