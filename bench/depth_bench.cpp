// depth/6MP: one whole render with the selection as depth map, default settings.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "bench/bench_scene.h"
#include "dof/render.h"

namespace {

// The host services of the benchmark: heap memory, all processors, optionally a total budget.
class BenchHost : public TalvenmarkHost {
 public:
  explicit BenchHost(std::size_t budget = 0)
      : TalvenmarkHost("Bench", "Bench", 1, 0, 0, "Bench"), budget_(budget) {}
  void* AllocateMemory(std::size_t bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (budget_ != 0 && used_ + bytes > budget_) return nullptr;
    void* block = std::malloc(bytes + sizeof(std::max_align_t));
    if (block == nullptr) return nullptr;
    *static_cast<std::size_t*>(block) = bytes;
    used_ += bytes;
    return static_cast<char*>(block) + sizeof(std::max_align_t);
  }
  void FreeMemory(void* block) override {
    if (block == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    char* start = static_cast<char*>(block) - sizeof(std::max_align_t);
    used_ -= *reinterpret_cast<std::size_t*>(start);
    std::free(start);
  }
  int GetOutOfMemoryCode() override { return status::kOutOfMemory; }
  // DV_BENCH_THREADS limits the thread count (to compare with a machine of fewer cores).
  StatusCode GetThreadCount(int* count, int max) override {
    const StatusCode status = TalvenmarkHost::GetThreadCount(count, max);
    if (const char* limit = std::getenv("DV_BENCH_THREADS"); limit != nullptr && std::atoi(limit) > 0) {
      *count = std::min(*count, std::atoi(limit));
    }
    return status;
  }

 private:
  std::size_t budget_;
  std::size_t used_ = 0;
  std::mutex mutex_;
};

void render_scene(benchmark::State& state, std::size_t budget) {
  static BenchScene scene;
  BenchHost host(budget);
  RenderInputs inputs;  // the parameters' defaults
  constexpr int W = BenchScene::kWidth;
  constexpr int H = BenchScene::kHeight;
  const HostArray<17> source(scene.image.data(), W, H, W * 3, 3);
  const HostArray<17> destination(scene.output.data(), W, H, W * 3, 3);
  const MaskArray mask(scene.depth.data(), W, H, W, true, 1);
  for (auto _ : state) {
    const StatusCode status = Render<17>(&host, inputs, source, destination, mask);
    if (status != status::kNoError) state.SkipWithError("the render failed");
    benchmark::DoNotOptimize(scene.output.data());
  }
}

void BM_Depth6MP(benchmark::State& state) { render_scene(state, 0); }
// The same render when the host grants only 64 MB: it completes by smaller tiles.
void BM_Depth6MPIn64MB(benchmark::State& state) { render_scene(state, std::size_t{64} << 20); }

}  // namespace

BENCHMARK(BM_Depth6MP)->Name("depth/6MP")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Depth6MPIn64MB)
    ->Name("depth/6MP/64MB")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
