// The render driver: statuses, memory and cancellation on every path, margins, tile refinement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "dof/depth_of_field_filter.h"
#include "render/render.h"
#include "tests/dof/dof_test_image.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_checks.h"

namespace {

using RGBA8 = HostPixelOf<PixelFormat::kRGBAlphaU8>;
using Gray32 = HostPixelOf<PixelFormat::kGrayF32>;

// A host with a total budget of live bytes (on top of FakeHost's counting and refusals).
class BudgetHost : public FakeHost {
 public:
  BudgetHost(int threads, std::size_t budget) : FakeHost(threads), budget_(budget) {}
  void* AllocateMemory(std::size_t bytes) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (used_ + bytes > budget_) return nullptr;
      used_ += bytes;
      peak_ = std::max(peak_, used_);
      if (++count_ <= 4) fixed_ += bytes;
    }
    void* block = FakeHost::AllocateMemory(bytes);
    std::lock_guard<std::mutex> lock(mutex_);
    if (block == nullptr) {
      used_ -= bytes;
    } else {
      sizes_[block] = bytes;
      handed_ += bytes;
    }
    return block;
  }
  // The highest total of live bytes, and the bytes of the first four blocks (the render's
  // three tables and its iris block).
  std::size_t peak() const { return peak_; }
  std::size_t fixed() const { return fixed_; }
  // The bytes handed out in all.
  std::size_t handed() const { return handed_; }
  void FreeMemory(void* block) override {
    if (block == nullptr) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      used_ -= sizes_[block];
      sizes_.erase(block);
    }
    FakeHost::FreeMemory(block);
  }

 private:
  std::size_t budget_;
  std::size_t used_ = 0;
  std::size_t peak_ = 0;
  std::size_t fixed_ = 0;
  int count_ = 0;
  std::size_t handed_ = 0;
  std::mutex mutex_;
  std::map<void*, std::size_t> sizes_;
};

// A host that orders the tile job's events, whatever the threads' timing. The render's thread
// makes its own allocations (tables, iris, maps, the records and its scratch) before the job, as
// many as a run on a plain host counts on that thread (ordered_after); from then on:
// - its reports wait until a worker has asked for a block, so that a worker asks while tiles are
//   left;
// - a worker's first block waits, in the modes that say so, for the event of the mode.
// Modes: kCancel, the render's thread is told to cancel (at the report that waited) and the worker's
// block waits for that; kRefuse, every worker block is refused at once; kRefuseAfterLastTile, the
// worker's block waits until the render's thread waits for the workers (KeepAlive, after it took
// every tile), then every worker block is refused. Counts the worker blocks asked for after a
// cancel.
class OrderedHost : public FakeHost {
 public:
  enum class Mode { kCount, kCancel, kRefuse, kRefuseAfterLastTile };
  OrderedHost(int threads, Mode mode, int renderAllocations)
      : FakeHost(threads),
        mode_(mode),
        renderAllocations_(renderAllocations),
        renderThread_(std::this_thread::get_id()) {}
  void* AllocateMemory(std::size_t bytes) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (std::this_thread::get_id() == renderThread_) {
      ++renderAllocated_;
    } else if (mode_ != Mode::kCount) {
      if (cancelled_) ++askedAfter_;
      if (!asked_) {
        asked_ = true;
        changed_.notify_all();
        if (mode_ == Mode::kCancel) changed_.wait(lock, [&] { return cancelled_; });
        if (mode_ == Mode::kRefuseAfterLastTile) changed_.wait(lock, [&] { return waited_; });
      }
      if (mode_ != Mode::kCancel) return nullptr;
    }
    lock.unlock();
    return FakeHost::AllocateMemory(bytes);
  }
  StatusCode Progress(int done, int total, int threadIndex) override {
    (void)FakeHost::Progress(done, total, threadIndex);
    std::unique_lock<std::mutex> lock(mutex_);
    if (std::this_thread::get_id() == renderThread_ && in_job()) {
      changed_.wait(lock, [&] { return asked_; });
      if (mode_ == Mode::kCancel && !cancelled_) {
        cancelled_ = true;
        changed_.notify_all();
      }
    }
    return cancelled_ ? status::kCancelled : status::kNoError;
  }
  StatusCode KeepAlive() override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::this_thread::get_id() == renderThread_ && in_job() && asked_) {
      waited_ = true;
      changed_.notify_all();
    }
    return cancelled_ ? status::kCancelled : status::kNoError;
  }
  // The allocations the render's thread made, and whether a worker asked for a block.
  int render_allocations() {
    std::lock_guard<std::mutex> lock(mutex_);
    return renderAllocated_;
  }
  bool asked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
  }
  int asked_after_cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    return askedAfter_;
  }

 private:
  bool in_job() const { return mode_ != Mode::kCount && renderAllocated_ >= renderAllocations_; }
  const Mode mode_;
  const int renderAllocations_;
  const std::thread::id renderThread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int renderAllocated_ = 0;
  bool asked_ = false;
  bool cancelled_ = false;
  bool waited_ = false;
  int askedAfter_ = 0;
};

DepthOfFieldParams blur_params(int show = 1) {
  DepthOfFieldParams p;
  p.show = show;
  p.radius = 4.0;
  p.focal_point = 255.0;
  p.highlight_amount = 2.0;
  p.highlight_selection.lightness_low = 0.5;
  return p;
}

// Every byte of picture `got` within `steps` of the same byte of `want`.
template <class Bytes>
void expect_within_steps(const Bytes& got, const Bytes& want, double steps) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(double(got[i]), double(want[i]), steps) << "byte " << i;
  }
}

template <class Pixel>
struct Job {
  TestImage<PixelArray<Pixel, true>> source;
  TestImage<PixelArray<Pixel, true>> destination;
  TestDepth depth;
  explicit Job(int w = 11, int h = 9) : source(w, h), destination(w, h), depth(w, h) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        depth.at(x, y) = static_cast<unsigned char>(y * 255 / h);
        for (int e = 0; e < Pixel::kElements; ++e)
          source.set(x, y, e, Pixel::kMaxValue * ((x * 3 + y + e) % 11) / 10.0);
      }
    }
  }
  StatusCode run(TalvenmarkHost& host, const DepthOfFieldParams& params,
                 DepthOfFieldFilter<PixelArray<Pixel, true>>* out = nullptr) {
    DepthOfFieldFilter<PixelArray<Pixel, true>> filter(&host);
    filter.source = source.array;
    filter.destination = destination.array;
    filter.highlightSource = filter.source;
    filter.depthMap = depth.array();
    filter.params = params;
    const StatusCode status = filter.render();
    EXPECT_FALSE(filter.decodeTable);
    EXPECT_FALSE(filter.irisBlock);
    EXPECT_FALSE(filter.scratch);
    if (out != nullptr) {
      out->tiles = filter.tiles;
      out->jobCount = filter.jobCount;
      out->rowsDone.value.store(filter.rowsDone.value.load());
    }
    return status;
  }
};

}  // namespace

// Refusing any one allocation gives the out-of-memory status, or, where the driver can trade
// workers for memory (the scratch), the picture of another grid, within a few steps of the
// unrefused one (LittleMemoryGivesFewerWorkers); nothing leaks.
TEST(DepthOfFieldRender, RefusingAnyAllocationLeaksNothing) {
  for (const int show : {1, 2, 3, 5}) {
    Job<RGBA8> full;
    FakeHost counting(2);
    ASSERT_EQ(full.run(counting, blur_params(show)), status::kNoError);
    const int allocations = counting.allocations();
    ASSERT_GE(allocations, 4);
    for (int n = 1; n <= allocations; ++n) {
      SCOPED_TRACE(testing::Message() << "show " << show << ", refusing allocation " << n);
      Job<RGBA8> job;
      FakeHost host(2);
      host.refuse_allocation(n);
      const StatusCode status = job.run(host, blur_params(show));
      EXPECT_TRUE(left_clean(host));
      if (n <= 4) {
        // The three tables and the iris block cannot be done without.
        EXPECT_EQ(status, status::kOutOfMemory);
      } else if (status == status::kNoError) {
        expect_within_steps(job.destination.bytes, full.destination.bytes, 3);
      } else {
        EXPECT_EQ(status, status::kOutOfMemory);
      }
    }
  }
}

// A cancel from any progress report, in the iris building or in any pass of any tile, ends the
// render with that status and nothing leaked; reports stay within their totals.
TEST(DepthOfFieldRender, CancellingAtAnyReportLeaksNothing) {
  for (const bool highlights : {false, true}) {
    DepthOfFieldParams params = blur_params(1);
    if (!highlights) params.highlight_amount = 0.0;
    Job<Gray32> full;
    FakeHost counting(1);
    ASSERT_EQ(full.run(counting, params), status::kNoError);
    EXPECT_TRUE(counting.progress_in_range());
    const long reports = counting.progress_reports();
    for (long n = 1; n <= reports; n += (n < reports - 400 ? 97 : 1)) {
      SCOPED_TRACE(testing::Message() << "cancel at report " << n << " of " << reports);
      Job<Gray32> job;
      FakeHost host(1);
      host.cancel_at_progress(n);
      EXPECT_EQ(job.run(host, params), status::kCancelled);
      EXPECT_TRUE(left_clean(host));
    }
  }
}

// The allocations the render's thread makes for a render of `job` with `threads` threads.
template <class Pixel>
int render_thread_allocations(Job<Pixel>& job, int threads, const DepthOfFieldParams& params) {
  OrderedHost counting(threads, OrderedHost::Mode::kCount, 0);
  EXPECT_EQ(job.run(counting, params), status::kNoError);
  return counting.render_allocations();
}

// A cancel that comes while a worker is inside the host's allocation of its scratch (a host slow to
// hand out large blocks), with the other workers queued behind it, ends the render without their
// allocations: only the record being allocated then is completed, fewer than its eight blocks.
TEST(DepthOfFieldRender, ACancelWhileWorkersWaitForScratchAllocatesNoMore) {
  Job<RGBA8> counted(256, 192);
  const int own = render_thread_allocations(counted, 4, blur_params());
  Job<RGBA8> job(256, 192);
  OrderedHost host(4, OrderedHost::Mode::kCancel, own);
  DepthOfFieldFilter<PixelArray<RGBA8, true>> grid(&host);
  EXPECT_EQ(job.run(host, blur_params(), &grid), status::kCancelled);
  ASSERT_GE(grid.jobCount, 3) << "a worker waiting and others queued behind it";
  EXPECT_TRUE(host.asked());
  EXPECT_LT(host.asked_after_cancel(), 8);
  EXPECT_TRUE(left_clean(host));
}

// A worker whose scratch is refused takes no tile, and nothing else changes: the tiles are
// rendered once each, by the workers that have scratch, on the grid of a render with memory to
// spare, so the picture is that render's byte for byte, whether the refusal comes while tiles are
// left or after the render's thread took the last.
TEST(DepthOfFieldRender, ARefusedWorkerChangesNothingButWhoRenders) {
  const DepthOfFieldParams params = blur_params();
  Job<RGBA8> roomy(256, 192);
  FakeHost plenty(4);
  DepthOfFieldFilter<PixelArray<RGBA8, true>> want(&plenty);
  ASSERT_EQ(roomy.run(plenty, params, &want), status::kNoError);
  Job<RGBA8> counted(256, 192);
  const int own = render_thread_allocations(counted, 4, params);
  for (const auto mode : {OrderedHost::Mode::kRefuse, OrderedHost::Mode::kRefuseAfterLastTile}) {
    SCOPED_TRACE(mode == OrderedHost::Mode::kRefuse ? "refused while tiles are left"
                                                    : "refused after the last tile was taken");
    Job<RGBA8> job(256, 192);
    OrderedHost host(4, mode, own);
    DepthOfFieldFilter<PixelArray<RGBA8, true>> got(&host);
    ASSERT_EQ(job.run(host, params, &got), status::kNoError);
    EXPECT_TRUE(host.asked());
    EXPECT_EQ(got.tiles.rows, want.tiles.rows);
    EXPECT_EQ(got.tiles.cols, want.tiles.cols);
    EXPECT_EQ(got.rowsDone.value.load(), want.rowsDone.value.load()) << "every tile rendered once";
    EXPECT_TRUE(job.destination.bytes == roomy.destination.bytes);
    EXPECT_TRUE(left_clean(host));
  }
}

// With memory for fewer workers than the grid has, the render goes on with those that had theirs,
// on the same grid, whatever the timing: byte for byte the picture of a render with memory to
// spare, the memory asked for once (not again for another grid). Only where the render's own
// thread's scratch does not fit is the grid chosen again, finer, under what it was given: the
// picture then differs from the roomy one only in the fill of uncovered shares, within a few steps.
TEST(DepthOfFieldRender, LittleMemoryKeepsTheGridUnlessTheRendersOwnScratchIsRefused) {
  const DepthOfFieldParams params = blur_params();
  Job<RGBA8> roomy(256, 192);
  BudgetHost host(8, std::size_t(1) << 30);
  DepthOfFieldFilter<PixelArray<RGBA8, true>> want(&host);
  ASSERT_EQ(roomy.run(host, params, &want), status::kNoError);
  ASSERT_EQ(want.jobCount, 8);
  const std::size_t perWorker = (host.peak() - host.fixed()) / 8;

  for (const double workers : {2.5, 1.5}) {
    SCOPED_TRACE(testing::Message() << "memory for " << workers << " workers");
    Job<RGBA8> tight(256, 192);
    BudgetHost budget(8, host.fixed() + static_cast<std::size_t>(perWorker * workers));
    DepthOfFieldFilter<PixelArray<RGBA8, true>> got(&budget);
    ASSERT_EQ(tight.run(budget, params, &got), status::kNoError);
    EXPECT_EQ(got.tiles.rows, want.tiles.rows);
    EXPECT_EQ(got.tiles.cols, want.tiles.cols);
    EXPECT_EQ(got.rowsDone.value.load(), want.rowsDone.value.load()) << "every tile rendered once";
    EXPECT_LE(budget.handed() - budget.fixed(), 2 * (budget.peak() - budget.fixed()));
    EXPECT_TRUE(tight.destination.bytes == roomy.destination.bytes);
    EXPECT_TRUE(left_clean(budget));
  }

  Job<RGBA8> tight(256, 192);
  BudgetHost budget(8, host.fixed() + perWorker * 2 / 3);
  DepthOfFieldFilter<PixelArray<RGBA8, true>> got(&budget);
  ASSERT_EQ(tight.run(budget, params, &got), status::kNoError);
  EXPECT_GT(got.tiles.count(), want.tiles.count());
  EXPECT_TRUE(left_clean(budget));
  expect_within_steps(tight.destination.bytes, roomy.destination.bytes, 3);

  Job<RGBA8> starved(64, 48);
  BudgetHost none(2, 4096);
  EXPECT_EQ(starved.run(none, blur_params()), status::kOutOfMemory);
  EXPECT_TRUE(left_clean(none));
}

// An unbounded focal point or radius makes margins no working area can hold: out of memory, at
// once and with nothing leaked.
TEST(DepthOfFieldRender, UnboundedSettingsAreOutOfMemory) {
  for (const auto& [focal, radius] :
       {std::pair{1e12, 5.0}, std::pair{255.0, 1e9}, std::pair{255.0, std::nan("")}}) {
    SCOPED_TRACE(testing::Message() << "focal " << focal << ", radius " << radius);
    DepthOfFieldParams params = blur_params();
    params.focal_point = focal;
    params.radius = radius;
    Job<RGBA8> job;
    const auto before = job.destination.bytes;
    FakeHost host(2);
    EXPECT_EQ(job.run(host, params), status::kOutOfMemory);
    EXPECT_TRUE(left_clean(host));
    EXPECT_EQ(job.destination.bytes, before);
  }
}

// Highlight amounts beyond any float share still give a picture, and it is the picture the
// amount tends to: from 1e12 on the pull towards the highlights is at its full strength.
TEST(DepthOfFieldRender, HugeHighlightAmountsGiveTheLimitPicture) {
  const auto render = [](double amount) {
    DepthOfFieldParams params = blur_params();
    params.radius = 30.0;
    params.highlight_amount = amount;
    params.highlight_selection.lightness_low = 0.1;  // gray (v, 0, 0) has lightness v / 2
    // gray with alpha, float: no clamp hides a value that is not finite
    Job<HostPixelOf<PixelFormat::kGrayAlphaF32>> job;
    FakeHost host(2);
    EXPECT_EQ(job.run(host, params), status::kNoError);
    return job.destination;
  };
  const auto limit = render(1e12);
  for (const double amount : {1e15, 5.36e54, 1e300}) {
    const auto picture = render(amount);
    for (int y = 0; y < picture.array.height; ++y)
      for (int x = 0; x < picture.array.width; ++x)
        for (int e = 0; e < 2; ++e) {
          ASSERT_TRUE(std::isfinite(picture.get(x, y, e))) << amount << " at " << x << "," << y;
          EXPECT_NEAR(picture.get(x, y, e), limit.get(x, y, e), 1e-5) << amount << " at " << x << "," << y;
        }
  }
}

// The margins are the largest level radii, rounded up.
TEST(DepthOfFieldRender, MarginsAreTheLargestRadii) {
  FakeHost host(1);
  DepthOfFieldFilter<PixelArray<RGBA8, true>> filter(&host);
  filter.params.focal_point = 0.0;
  filter.params.radius = 10.0;
  const struct {
    double aspect;
    int x, y;
  } cases[] = {{0.0, 11, 11}, {0.5, 17, 6}};
  for (const auto& [aspect, x, y] : cases) {
    filter.params.aspect = aspect;
    std::int32_t mx = 0, my = 0;
    ASSERT_TRUE(filter.max_blur_radius(&mx, &my, 1.0));
    EXPECT_EQ(mx, x);
    EXPECT_EQ(my, y);
  }
}

// A tile's margins hold the radii of its own levels and every pixel whose iris reaches what those
// radii gather from: tiles of sharp pixels far from any blurred one keep their own small margins,
// the others take the grid's. The tiles with the largest working areas are taken first.
TEST(DepthOfFieldRender, TileMarginsFollowTheLevelsAround) {
  // Columns 0..31 at depth 255 (level 254, radius 1 + 10 / 255: 2 rounded up), columns 32..63 at
  // depth 0 (level 0, radius 11).
  Job<RGBA8> job(64, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x) job.depth.at(x, y) = x < 32 ? 255 : 0;
  FakeHost host(1);
  DepthOfFieldFilter<PixelArray<RGBA8, true>> filter(&host);
  filter.source = job.source.array;
  filter.destination = job.destination.array;
  filter.highlightSource = filter.source;
  filter.depthMap = job.depth.array();
  filter.params = blur_params();
  filter.params.radius = 10.0;
  ASSERT_EQ(filter.init_all(), status::kNoError);
  std::int32_t mx = 0, my = 0;
  ASSERT_TRUE(filter.max_blur_radius(&mx, &my, 1.0));
  ASSERT_EQ(mx, 11);
  ASSERT_EQ(my, 11);
  // Four tiles of 16 x 16 side by side.
  filter.tiles = TileSet2D{
      .rows = 1, .cols = 4, .width = 64, .height = 16, .cpus = 1, .overflow = Rectangle{-mx, mx, -my, my}};
  ASSERT_EQ(filter.plan_tiles(1.0), status::kNoError);
  // Tile 0: its blurred neighbours lie 17 columns away, beyond 2 + 11. Tile 1: they touch it.
  const TileMargins expected[4] = {{2, 2}, {11, 11}, {11, 11}, {11, 11}};
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(filter.tileMargins[t].x, expected[t].x) << "tile " << t;
    EXPECT_EQ(filter.tileMargins[t].y, expected[t].y) << "tile " << t;
  }
  const std::int32_t order[4] = {1, 2, 3, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(filter.tileOrder[i], order[i]) << "place " << i;
  filter.free_all();
  EXPECT_TRUE(left_clean(host));
}

// Show values outside 1..7 leave the destination alone and succeed; an empty output rectangle
// renders nothing and succeeds.
TEST(DepthOfFieldRender, NothingToRenderSucceeds) {
  Job<RGBA8> job;
  const auto before = job.destination.bytes;
  FakeHost host(2);
  EXPECT_EQ(job.run(host, blur_params(9)), status::kNoError);
  EXPECT_EQ(job.destination.bytes, before);
  RenderInputs in;
  HostArray<PixelFormat::kRGBAlphaU8> empty(job.destination.bytes.data(), 0, 9,
                                            job.destination.array.rowBytes, job.destination.array.pixelBytes);
  EXPECT_EQ(Render<PixelFormat::kRGBAlphaU8>(&host, in, job.source.array, empty, job.depth.array()),
            status::kNoError);
  EXPECT_EQ(job.destination.bytes, before);
  EXPECT_TRUE(left_clean(host));
}

// Inputs the entry refuses reach no effect: the status, nothing allocated, reported or written,
// on both paths.
TEST(DepthOfFieldRender, RefusedInputsRenderNothing) {
  Job<RGBA8> job;
  const auto before = job.destination.bytes;
  for (const int selectionIs : {1, 2}) {
    RenderInputs nan;
    nan.selectionIs = selectionIs;
    nan.highlightSelectionClimax = std::nan("");
    RenderInputs huge;
    huge.selectionIs = selectionIs;
    huge.scaleX = 2147483647;
    huge.previewLevel = 4;
    for (const auto& [in, expected] :
         {std::pair{nan, status::kBadParameters}, {huge, status::kOutOfMemory}}) {
      FakeHost host(2);
      EXPECT_EQ(Render<PixelFormat::kRGBAlphaU8>(&host, in, job.source.array, job.destination.array,
                                                 job.depth.array()),
                expected);
      EXPECT_EQ(host.allocations(), 0);
      EXPECT_EQ(host.progress_reports(), 0);
      EXPECT_EQ(job.destination.bytes, before);
    }
  }
}

// A cancel reported by the effect reaches the caller of Render unchanged.
TEST(DepthOfFieldRender, RenderPassesTheEffectsStatus) {
  Job<RGBA8> job;
  FakeHost host(2);
  host.cancel_at_progress(1);
  RenderInputs in;
  EXPECT_EQ(
      Render<PixelFormat::kRGBAlphaU8>(&host, in, job.source.array, job.destination.array, job.depth.array()),
      status::kCancelled);
  EXPECT_TRUE(left_clean(host));
}
