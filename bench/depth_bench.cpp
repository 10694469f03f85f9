// The depth path, one whole render per iteration with the selection as depth map: depth/6MP with
// the default settings, and the cases that show how its cost grows with the image size, the
// radius, the thread count and the pixel format. Every case reports the peak of the host memory
// it held (peak_MB).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/bench_scene.h"
#include "render/render.h"

namespace {

// One scene per size and depth map, made on first use and kept for the later cases.
const BenchScene& scene_of(int width, int height, DepthKind kind = DepthKind::kGradient) {
  static std::map<std::tuple<int, int, DepthKind>, std::unique_ptr<BenchScene>> scenes;
  std::unique_ptr<BenchScene>& scene = scenes[{width, height, kind}];
  if (!scene) {
    scene = std::make_unique<BenchScene>(width, height);
    scene->set_depth(kind);
  }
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
  DepthKind depth = DepthKind::kGradient;
};

// One render of format K per iteration: 8-bit RGB (17) or RGBA float (2), the same scene.
template <PixelFormat K>
void render_case(benchmark::State& state, const DepthCase& c) {
  const BenchScene& scene = scene_of(c.width, c.height, c.depth);
  BenchHost host(c.budget, c.threads);
  RenderInputs inputs;  // the parameters' defaults, but for the radius and the scale
  inputs.radius = c.radius;
  inputs.scaleX = c.scale;
  inputs.scaleY = c.scale;
  const int W = c.width;
  const int H = c.height;
  const MaskArray mask(const_cast<std::uint8_t*>(scene.depth.data()), W, H, W, true, 1);
  auto image = scene_pixels<K>(scene, W, H);
  decltype(image) output(image.size());
  const auto rowBytes = static_cast<std::int32_t>(W * HostPixelOf<K>::kBytes);
  const HostArray<K> source(image.data(), W, H, rowBytes, HostPixelOf<K>::kBytes);
  const HostArray<K> destination(output.data(), W, H, rowBytes, HostPixelOf<K>::kBytes);
  for (auto _ : state) {
    if (Render<K>(&host, inputs, source, destination, mask) != status::kNoError) {
      state.SkipWithError("the render failed");
    }
    benchmark::DoNotOptimize(output.data());
  }
  state.counters["peak_MB"] = host.peak_megabytes();
}

void render_case(benchmark::State& state, const DepthCase& c) {
  if (c.rgbaFloat) {
    render_case<PixelFormat::kRGBAlphaF32>(state, c);
  } else {
    render_case<PixelFormat::kRGBU8>(state, c);
  }
}

void BM_Depth6MP(benchmark::State& state) { render_case(state, {}); }
// The same render when the host grants only 64 MB: it completes with fewer workers.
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
// A small image at large radii, where the margins of every tile dwarf the image.
void BM_DepthSmallRadius(benchmark::State& state) {
  DepthCase c;
  c.width = 600;
  c.height = 400;
  c.radius = static_cast<double>(state.range(0));
  render_case(state, c);
}
// 24 megapixels at the slider's largest Radius.
void BM_Depth24MPRadius50(benchmark::State& state) {
  DepthCase c;
  c.width = 6000;
  c.height = 4000;
  c.radius = 50.0;
  render_case(state, c);
}
void BM_Depth6MPOneThread(benchmark::State& state) {
  DepthCase c;
  c.threads = 1;
  render_case(state, c);
}
// A noise-like depth map (every pixel its own random depth) and a blocky one (64 x 64 blocks of
// random depth), at the default radius.
void BM_Depth6MPNoise(benchmark::State& state) {
  DepthCase c;
  c.depth = DepthKind::kNoise;
  render_case(state, c);
}
void BM_Depth6MPBlocky(benchmark::State& state) {
  DepthCase c;
  c.depth = DepthKind::kBlocky;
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
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_DepthSmallRadius)
    ->Name("depth/600x400/radius")
    ->Arg(200)
    ->Arg(300)
    ->Arg(517)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Depth24MPRadius50)
    ->Name("depth/24MP/radius/50")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Depth6MPOneThread)
    ->Name("depth/6MP/1thread")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Depth6MPNoise)
    ->Name("depth/6MP/noise")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Depth6MPBlocky)
    ->Name("depth/6MP/blocky")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Depth6MPRgbaFloat)
    ->Name("depth/6MP/rgba-float")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
