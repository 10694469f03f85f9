// Passes 0 to 3 of the tile kernel: every pixel's minimum level is the lowest level under its own
// iris rows within the working area. And the progress of the tile job.
#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <vector>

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
  std::vector<float> coverage(W * H);
  std::vector<std::uint8_t> levels(W * H);
  std::vector<LevelRecord> records(W * H);
  std::vector<std::int32_t> heads(W * H);
  ChunkScratch s;
  s.coverage = coverage.data();
  s.levels = levels.data();
  s.records = records.data();
  s.listHeads = heads.data();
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
