// The depth path, one whole render per iteration with the selection as depth map: depth/6MP with
// the default settings, and the cases that show how its cost grows with the image size, the
// radius, the thread count and the pixel format. Every case reports the peak of the host memory
// it held (peak_MB).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "bench/bench_scene.h"
#include "dof/render.h"

namespace {

// The host services of the benchmark: heap memory with its peak, all processors or a given number,
// optionally a total budget.
class BenchHost : public TalvenmarkHost {
 public:
  explicit BenchHost(std::size_t budget = 0, int threads = 0)
      : TalvenmarkHost("Bench", "Bench", 1, 0, 0, "Bench"), budget_(budget), threads_(threads) {}
  void* AllocateMemory(std::size_t bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (budget_ != 0 && used_ + bytes > budget_) return nullptr;
    void* block = std::malloc(bytes + sizeof(std::max_align_t));
    if (block == nullptr) return nullptr;
    *static_cast<std::size_t*>(block) = bytes;
    used_ += bytes;
    peak_ = std::max(peak_, used_);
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
  // DV_BENCH_THREADS limits the thread count (to compare with a machine of fewer cores); a case
  // of a fixed thread count limits it further.
  StatusCode GetThreadCount(int* count, int max) override {
    const StatusCode status = TalvenmarkHost::GetThreadCount(count, max);
    if (const char* limit = std::getenv("DV_BENCH_THREADS"); limit != nullptr && std::atoi(limit) > 0) {
      *count = std::min(*count, std::atoi(limit));
    }
    if (threads_ > 0) *count = std::min(*count, threads_);
    return status;
  }
  std::size_t peak() const { return peak_; }

 private:
  std::size_t budget_;
  int threads_;
  std::size_t used_ = 0;
  std::size_t peak_ = 0;
  std::mutex mutex_;
};

// One scene per size, made on first use and kept for the later cases.
const BenchScene& scene_of(int width, int height) {
  static std::map<std::pair<int, int>, std::unique_ptr<BenchScene>> scenes;
  std::unique_ptr<BenchScene>& scene = scenes[{width, height}];
  if (!scene) scene = std::make_unique<BenchScene>(width, height);
  return *scene;
}

struct DepthCase {
  int width = BenchScene::kWidth;  // the delivered (destination) size
  int height = BenchScene::kHeight;
  int scale = 1;           // full image size / delivered size (a preview)
  double radius = 5.0;     // the Radius parameter
  int threads = 0;         // 0: all
  std::size_t budget = 0;  // 0: no limit
  bool rgbaFloat = false;  // RGBA float instead of 8-bit RGB
};

void report(benchmark::State& state, const BenchHost& host) {
  state.counters["peak_MB"] = static_cast<double>(host.peak()) / double(1 << 20);
}

void render_case(benchmark::State& state, const DepthCase& c) {
  const BenchScene& scene = scene_of(c.width, c.height);
  BenchHost host(c.budget, c.threads);
  RenderInputs inputs;  // the parameters' defaults, but for the radius and the scale
  inputs.radius = c.radius;
  inputs.scaleX = c.scale;
  inputs.scaleY = c.scale;
  const int W = c.width;
  const int H = c.height;
  const MaskArray mask(const_cast<std::uint8_t*>(scene.depth.data()), W, H, W, true, 1);
  if (!c.rgbaFloat) {
    std::vector<std::uint8_t> output(scene.image.size());
    const HostArray<17> source(const_cast<std::uint8_t*>(scene.image.data()), W, H, W * 3, 3);
    const HostArray<17> destination(output.data(), W, H, W * 3, 3);
    for (auto _ : state) {
      if (Render<17>(&host, inputs, source, destination, mask) != status::kNoError) {
        state.SkipWithError("the render failed");
      }
      benchmark::DoNotOptimize(output.data());
    }
  } else {
    // The same scene as RGBA float, opaque, values 0..1.
    std::vector<float> image(std::size_t(W) * H * 4);
    for (std::size_t i = 0; i < std::size_t(W) * H; ++i) {
      for (int k = 0; k < 3; ++k) image[i * 4 + k] = scene.image[i * 3 + k] / 255.0f;
      image[i * 4 + 3] = 1.0f;
    }
    std::vector<float> output(image.size());
    const HostArray<2> source(image.data(), W, H, W * 16, 16);
    const HostArray<2> destination(output.data(), W, H, W * 16, 16);
    for (auto _ : state) {
      if (Render<2>(&host, inputs, source, destination, mask) != status::kNoError) {
        state.SkipWithError("the render failed");
      }
      benchmark::DoNotOptimize(output.data());
    }
  }
  report(state, host);
}

void BM_Depth6MP(benchmark::State& state) { render_case(state, {}); }
// The same render when the host grants only 64 MB: it completes by smaller tiles.
void BM_Depth6MPIn64MB(benchmark::State& state) {
  DepthCase c;
  c.budget = std::size_t{64} << 20;
  render_case(state, c);
}
// A 0.5 MP preview, reduced three times (radii a third of the full-size ones).
void BM_DepthPreview(benchmark::State& state) {
  DepthCase c;
  c.width = 866;
  c.height = 577;
  c.scale = 3;
  render_case(state, c);
}
void BM_Depth24MP(benchmark::State& state) {
  DepthCase c;
  c.width = 6000;
  c.height = 4000;
  render_case(state, c);
}
void BM_Depth6MPRadius(benchmark::State& state) {
  DepthCase c;
  c.radius = static_cast<double>(state.range(0));
  render_case(state, c);
}
void BM_Depth6MPOneThread(benchmark::State& state) {
  DepthCase c;
  c.threads = 1;
  render_case(state, c);
}
void BM_Depth6MPRgbaFloat(benchmark::State& state) {
  DepthCase c;
  c.rgbaFloat = true;
  render_case(state, c);
}

}  // namespace

BENCHMARK(BM_Depth6MP)->Name("depth/6MP")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Depth6MPIn64MB)
    ->Name("depth/6MP/64MB")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_DepthPreview)
    ->Name("depth/preview-0.5MP")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK(BM_Depth24MP)->Name("depth/24MP")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Depth6MPRadius)
    ->Name("depth/6MP/radius")
    ->Arg(5)
    ->Arg(10)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Depth6MPOneThread)
    ->Name("depth/6MP/1thread")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Depth6MPRgbaFloat)
    ->Name("depth/6MP/rgba-float")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
