#include "imaging/tiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>

namespace {
Rectangle margins(int x, int y) { return Rectangle{-x, x, -y, y}; }
}  // namespace

// The split with the smallest mean tile area, margins included; fewer rows on a tie; then
// shrunk to tiles of at least 4 pixels without choosing again.
TEST(TileSet2D, ChoosesTheSplitWithTheSmallestTiles) {
  const struct {
    int width, height, margin, cpus, rows, cols;
  } cases[] =
      {
          {1000, 100, 10, 4, 1, 4},   {1920, 1080, 20, 8, 2, 4},
          {1920, 1080, 50, 6, 2, 3},  {600, 400, 30, 16, 4, 4},
          {4000, 3000, 100, 3, 1, 3}, {800, 800, 10, 2, 1, 2},  // 1 x 2 and 2 x 1 tie
          {10, 100, 0, 8, 1, 2},                                // 1 x 8 chosen, then shrunk to 10 / 2 = 5
          {6, 6, 0, 4, 1, 1},         {500, 500, 5, 1, 1, 1},
          {500, 500, 5, 0, 1, 1},     {500, 500, 5, -3, 1, 1},
          {70000, 70000, 0, 3, 1, 3},  // tiles of 2.45e9 pixels: 32-bit areas would wrap and pick 2 x 1
      };
  for (const auto& c : cases) {
    TileSet2D tiles{};
    tiles.init(c.width, c.height, c.cpus, margins(c.margin, c.margin));
    EXPECT_EQ(tiles.rows, c.rows) << c.width << "x" << c.height << " cpus " << c.cpus;
    EXPECT_EQ(tiles.cols, c.cols) << c.width << "x" << c.height << " cpus " << c.cpus;
    EXPECT_EQ(tiles.cpus, c.cpus);
    EXPECT_EQ(tiles.overflow.right, c.margin);
  }
}

TEST(TileSet2D, IncreaseSplitsTheLongerSideUntilTilesReachFourPixels) {
  TileSet2D tiles{};
  tiles.init(10, 10, 1, margins(0, 0));
  tiles.rows = 2;
  tiles.cols = 2;                 // tiles of 5 x 5
  EXPECT_TRUE(tiles.increase());  // a tie adds a row
  EXPECT_EQ(tiles.rows, 3);
  EXPECT_EQ(tiles.cols, 2);

  TileSet2D thin{};
  thin.init(8, 6, 1, margins(0, 0));
  thin.cols = 2;
  thin.rows = 2;  // tiles 4 wide, 3 high
  EXPECT_FALSE(thin.increase());
  EXPECT_EQ(thin.cols, 2);
  EXPECT_EQ(thin.rows, 2);

  // Repeated increases end, every tile keeping at least 4 pixels on its split side.
  TileSet2D big{};
  big.init(300, 90, 2, margins(3, 3));
  int steps = 0;
  while (big.increase()) ++steps;
  EXPECT_GT(steps, 0);
  EXPECT_GE(big.width / big.cols, 4);
  EXPECT_GE(big.height / big.rows, 4);
}

TEST(TileSet2D, TilesCoverTheImageAndTheLastTakeTheRemainders) {
  TileSet2D tiles{};
  tiles.rows = 3;
  tiles.cols = 3;
  tiles.width = 10;
  tiles.height = 10;
  long covered = 0;
  for (int t = 0; t < tiles.count(); ++t) {
    const Rectangle r = tiles.tile(t);
    covered += long{r.right - r.left} * (r.bottom - r.top);
  }
  EXPECT_EQ(covered, 100);
  Rectangle largest;
  LargestGridTile(tiles, largest);
  EXPECT_EQ(largest.left, 6);
  EXPECT_EQ(largest.right, 10);
  EXPECT_EQ(largest.top, 6);
  EXPECT_EQ(largest.bottom, 10);

  // Areas above 2^31 are compared exactly: the last column of 35001 x 70000 is the largest.
  TileSet2D huge{};
  huge.rows = 1;
  huge.cols = 2;
  huge.width = 70001;
  huge.height = 70000;
  EXPECT_EQ(LargestGridTile(huge, largest).left, 35000);
  EXPECT_EQ(largest.right, 70001);
}

TEST(TileSet2D, NextPowerOfTwoAndRectanglePrinter) {
  const struct {
    int n, expected;
  } cases[] = {{1, 1},
               {2, 2},
               {3, 4},
               {1024, 1024},
               {1025, 2048},
               {0, 2},
               {-5, 2},
               {1 << 30, 1 << 30},
               {(1 << 30) + 1, 0}};
  for (const auto& c : cases) EXPECT_EQ(NextPowerOfTwo(c.n), c.expected) << c.n;

  std::ostringstream out;
  out << Rectangle{-3, 3, -4, 4};
  EXPECT_EQ(out.str(), "(Rectangle - left: -3, right: 3, top: -4, bottom: 4)\n");
}

// The grid by its cost: the working areas' work against the workers' balance. Worked out
// independently for areas as the work: the split the render had always used (init, then refined
// to four tiles per thread) at a small margin, fewer and larger tiles as the margins widen, one
// tile where they dwarf the image, fewer workers under a memory limit.
TEST(ChooseTileGrid, WeighsTheMarginsAgainstTheBalanceOfTheWorkers) {
  constexpr std::int64_t kNone = INT64_MAX;
  const struct {
    int width, height, margin, threads;
    std::int64_t limit;
    int rows, cols, workers;
  } cases[] = {
      {3000, 2000, 23, 15, kNone, 7, 9, 15},  // Radius 5 on 6 megapixels: the grid as before
      {3000, 2000, 226, 15, kNone, 4, 5, 15},
      {600, 400, 181, 15, kNone, 3, 5, 15},
      {600, 400, 467, 15, kNone, 1, 1, 1},    // margins 0.8 of the image's width on each side
      {3000, 2000, 91, 15, kNone, 7, 9, 15},  // Radius 20: a coarser grid is not clearly sooner
      {3000, 2000, 226, 15, 4 * 1050 * 1117, 7, 9, 8},
      {6000, 4000, 451, 15, 50'000'000, 5, 6, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", margins " << c.margin << ", "
                                    << c.threads << " threads, limit " << c.limit);
    const TilePlan plan = ChooseTileGrid(c.width, c.height, c.threads, margins(c.margin, c.margin), c.limit);
    EXPECT_EQ(plan.tiles.rows, c.rows);
    EXPECT_EQ(plan.tiles.cols, c.cols);
    EXPECT_EQ(plan.workers, c.workers);
  }
}

// Over a table of sizes, margins, thread counts and memory limits: the workers' scratch fits the
// limit; the render is never estimated slower than one worker over the image with its margins
// (its own work, A) by more than the finest grid's allowance (a tenth of its estimate), so the
// working areas of all tiles add up to at most workers x A / 0.9; and a grid that fits is refined
// no further once it has four tiles per thread.
TEST(ChooseTileGrid, NeverCostsMoreThanTheWorkersTimesTheImagesOwnWork) {
  for (const int width : {7, 600, 3000, 6000}) {
    for (const int height : {5, 400, 2000}) {
      for (const int margin : {0, 20, 200, 900}) {
        for (const int threads : {1, 2, 7, 15, 64}) {
          const double own = double(width + 2 * margin) * (height + 2 * margin);
          for (const double share : {0.0, 0.5, 3.0}) {
            const std::int64_t limit = share == 0.0 ? INT64_MAX : static_cast<std::int64_t>(own * share);
            SCOPED_TRACE(testing::Message() << width << "x" << height << ", margins " << margin << ", "
                                            << threads << " threads, limit " << limit);
            const TilePlan plan = ChooseTileGrid(width, height, threads, margins(margin, margin), limit);
            if (plan.workers == 0) {
              EXPECT_LT(double(limit), own) << "nothing fits only where not even the whole image would";
              continue;
            }
            EXPECT_LE(plan.workers, std::min(threads, plan.tiles.count()));
            double sum = 0.0;
            double largest = 0.0;
            for (int t = 0; t < plan.tiles.count(); ++t) {
              const Rectangle r = plan.tiles.tile(t);
              const double area = double(r.right - r.left + 2 * margin) * (r.bottom - r.top + 2 * margin);
              sum += area;
              largest = std::max(largest, area);
            }
            EXPECT_LE(plan.workers * largest, double(limit));
            if (own <= double(limit)) {
              EXPECT_LE(plan.estimate, own / 0.9);
              EXPECT_LE(sum, plan.workers * own / 0.9);
              // The last refinement added a row or a column to fewer tiles than that.
              EXPECT_LT(plan.tiles.count() - std::max(plan.tiles.rows, plan.tiles.cols),
                        kMaxTilesPerThread * threads);
            }
          }
        }
      }
    }
  }
}

namespace {

// Counts the working areas weighed (each as its area) and, at every answer the host is given, how
// many were weighed since the one before; cancels from answer `cancelAt` (0: never).
class WeighingHost : public TalvenmarkHost {
 public:
  explicit WeighingHost(long cancelAt = 0) : TalvenmarkHost("", "", 0, 0, 0, ""), cancelAt_(cancelAt) {}
  StatusCode KeepAlive() override {
    longestWait = std::max(longestWait, weighed - atLastAnswer);
    atLastAnswer = weighed;
    ++answers;
    return cancelAt_ > 0 && answers >= cancelAt_ ? status::kCancelled : status::kNoError;
  }
  TileCost cost() {
    return {[](const void* self, const Rectangle& area) {
              ++static_cast<WeighingHost*>(const_cast<void*>(self))->weighed;
              return double(std::int64_t{area.right} - area.left) * (std::int64_t{area.bottom} - area.top);
            },
            this};
  }
  std::int64_t weighed = 0;
  std::int64_t atLastAnswer = 0;
  std::int64_t longestWait = 0;
  long answers = 0;

 private:
  long cancelAt_;
};

}  // namespace

// Under a limit that holds far fewer workers than the threads even on the finest grids (workers x
// the margins' own area above it: the 24-megapixel photo at Radius 50 in a 32-bit host), the
// choice weighs a bounded number of working areas, answers the host all the way through (within
// kAnswerEvaluations and one candidate's tiles of each other, the last after the last area), and
// stops at the host's cancel with its status; the grid it gives fits the limit.
TEST(ChooseTileGrid, UnderATightLimitIsBoundedAndKeepsTheHostAnswered) {
  constexpr int kMargin = 451;
  const std::int64_t own = std::int64_t{2 * kMargin} * (2 * kMargin);
  const struct {
    int width, height, margin, threads;
    std::int64_t limit;
  } cases[] = {
      {6000, 4000, kMargin, 15, 3 * own},  // three workers' margins: the fifteen never fit
      {6000, 4000, kMargin, 15, own / 2},  // less than one tile's margins
      {6000, 4000, 2, 64, 5000},           // narrow margins, memory for tiles a few dozen pixels wide
      {3000, 2000, 91, 15, INT64_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", margins " << c.margin << ", "
                                    << c.threads << " threads, limit " << c.limit);
    WeighingHost host;
    const TilePlan plan = ChooseTileGrid(c.width, c.height, c.threads, margins(c.margin, c.margin), c.limit,
                                         host.cost(), &host);
    EXPECT_EQ(plan.status, status::kNoError);
    // Unbounded, the first case weighed about 6.5e8 working areas.
    EXPECT_LE(host.weighed, 2'000'000);
    // Answers come between candidates, the largest of them about kMostLimitedTiles tiles.
    EXPECT_LE(host.longestWait, kAnswerEvaluations + 2 * kMostLimitedTiles);
    EXPECT_EQ(host.atLastAnswer, host.weighed) << "the last answer comes after the last area";
    if (plan.workers > 0) {
      Rectangle largest;
      LargestGridTile(plan.tiles, largest);
      const double area =
          double(largest.right - largest.left + 2 * c.margin) * (largest.bottom - largest.top + 2 * c.margin);
      EXPECT_LE(plan.workers * area, double(c.limit));
    }
    const TilePlan again = ChooseTileGrid(c.width, c.height, c.threads, margins(c.margin, c.margin), c.limit,
                                          host.cost(), nullptr);
    EXPECT_EQ(again.tiles.rows, plan.tiles.rows);
    EXPECT_EQ(again.tiles.cols, plan.tiles.cols);
    EXPECT_EQ(again.workers, plan.workers);

    for (const long cancelAt : {1L, host.answers}) {
      WeighingHost cancelling(cancelAt);
      const TilePlan stopped = ChooseTileGrid(c.width, c.height, c.threads, margins(c.margin, c.margin),
                                              c.limit, cancelling.cost(), &cancelling);
      EXPECT_EQ(stopped.status, status::kCancelled) << "cancel at answer " << cancelAt;
      EXPECT_EQ(stopped.workers, 0);
      EXPECT_EQ(cancelling.answers, cancelAt);
    }
  }
}
