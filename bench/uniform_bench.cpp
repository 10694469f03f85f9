// uniform/6MP: one whole blur without a depth map, default settings, on the depth/6MP image.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/bench_scene.h"
#include "defocus/out_of_focus_effect.h"
#include "dof/render.h"

namespace {

// Heap memory and all processors (DV_BENCH_THREADS limits them).
class UniformBenchHost : public TalvenmarkHost {
 public:
  UniformBenchHost() : TalvenmarkHost("Bench", "Bench", 1, 0, 0, "Bench") {}
  int GetOutOfMemoryCode() override { return status::kOutOfMemory; }
  StatusCode GetThreadCount(int* count, int max) override {
    const StatusCode status = TalvenmarkHost::GetThreadCount(count, max);
    if (const char* limit = std::getenv("DV_BENCH_THREADS"); limit != nullptr && std::atoi(limit) > 0) {
      *count = std::min(*count, std::atoi(limit));
    }
    return status;
  }
};

void BM_Uniform6MP(benchmark::State& state) {
  static BenchScene scene;
  UniformBenchHost host;
  constexpr int W = BenchScene::kWidth;
  constexpr int H = BenchScene::kHeight;
  const HostArray<17> source(scene.image.data(), W, H, W * 3, 3);
  const HostArray<17> destination(scene.output.data(), W, H, W * 3, 3);
  const RenderInputs inputs;  // the parameters' defaults
  for (auto _ : state) {
    // What Render does on the path without a depth map.
    OutOfFocusEffect<HostArray<17>, HostArray<17>, MaskArray> effect(&host);
    effect.source = source;
    effect.destination = destination;
    effect.highlightSource = source;
    effect.params = make_out_of_focus_params(inputs, W, H);
    if (effect.render(0, 1) != status::kNoError) state.SkipWithError("the render failed");
    benchmark::DoNotOptimize(scene.output.data());
  }
}

}  // namespace

BENCHMARK(BM_Uniform6MP)->Name("uniform/6MP")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
