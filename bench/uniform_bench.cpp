// The path without a depth map, one whole blur per iteration: uniform/6MP with the default
// settings on the depth/6MP image, and the cases that show how its cost grows with the image size
// (a 0.5 MP preview, 24 MP), the Radius, the thread count and the pixel format. The cost follows
// the power-of-two transform size, which the radius widens only through the blur margin. Every
// case reports the peak of the host memory it held (peak_MB). The peer cases time SciPy's
// fftconvolve on the same image (scipy_fftconvolve.py), so that one run shows both.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_scene.h"
#include "defocus/out_of_focus_effect.h"
#include "render/render.h"

namespace {

// An image of the benchmark scene's kind at any size: the 6 MP scene repeated (or cut), as 8-bit
// RGB (format 17) or as float RGBA of maximum 1 with alpha 1 (format 2).
template <PixelFormat K>
struct UniformScene {
  using Element = typename HostPixelOf<K>::Element;
  static constexpr int kChannels = HostPixelOf<K>::kElements;
  int width;
  int height;
  std::vector<Element> image;
  std::vector<Element> output;

  UniformScene(int w, int h)
      : width(w), height(h), image(scene_pixels<K>(full_scene(), w, h)), output(image.size()) {}

  static const BenchScene& full_scene() {
    static const BenchScene scene;
    return scene;
  }
};

// One blur per iteration, as Render does it on the path without a depth map.
template <PixelFormat K>
void run_uniform(benchmark::State& state, UniformScene<K>& scene, const RenderInputs& inputs, int threads) {
  BenchHost host(0, threads);
  const int W = scene.width;
  const int H = scene.height;
  const int rowBytes =
      W * UniformScene<K>::kChannels * static_cast<int>(sizeof(typename UniformScene<K>::Element));
  const HostArray<K> source(reinterpret_cast<std::byte*>(scene.image.data()), W, H, rowBytes,
                            HostPixelOf<K>::kBytes);
  const HostArray<K> destination(reinterpret_cast<std::byte*>(scene.output.data()), W, H, rowBytes,
                                 HostPixelOf<K>::kBytes);
  for (auto _ : state) {
    OutOfFocusEffect<HostArray<K>, HostArray<K>, MaskArray> effect(&host);
    effect.source = source;
    effect.destination = destination;
    effect.highlightSource = source;
    effect.params = make_out_of_focus_params(inputs, W, H);
    if (effect.render() != status::kNoError) state.SkipWithError("the render failed");
    benchmark::DoNotOptimize(scene.output.data());
  }
  state.counters["peak_MB"] = host.peak_megabytes();
}

UniformScene<PixelFormat::kRGBU8>& scene_6mp() {
  static UniformScene<PixelFormat::kRGBU8> scene(BenchScene::kWidth, BenchScene::kHeight);
  return scene;
}

void BM_Uniform6MP(benchmark::State& state) { run_uniform(state, scene_6mp(), RenderInputs{}, 0); }

// A preview of about 0.5 MP (866 x 577), which a preview pays on every render.
void BM_UniformPreview(benchmark::State& state) {
  static UniformScene<PixelFormat::kRGBU8> scene(866, 577);
  run_uniform(state, scene, RenderInputs{}, 0);
}

void BM_Uniform24MP(benchmark::State& state) {
  static UniformScene<PixelFormat::kRGBU8> scene(6000, 4000);
  run_uniform(state, scene, RenderInputs{}, 0);
}

// The Radius parameter (before the scaling to the image size) of state.range(0).
void BM_UniformRadius(benchmark::State& state) {
  RenderInputs inputs;
  inputs.radius = static_cast<double>(state.range(0));
  run_uniform(state, scene_6mp(), inputs, 0);
}

void BM_UniformOneThread(benchmark::State& state) { run_uniform(state, scene_6mp(), RenderInputs{}, 1); }

void BM_UniformFloatRGBA(benchmark::State& state) {
  static UniformScene<PixelFormat::kRGBAlphaF32> scene(BenchScene::kWidth, BenchScene::kHeight);
  run_uniform(state, scene, RenderInputs{}, 0);
}

// SciPy's fftconvolve in float32 on the 6 MP scene, with a disc of the radius in pixels that
// Radius state.range(0) gives, through scipy_fftconvolve.py (its iterations timed inside Python,
// after one to warm up). Skipped when no Python with SciPy is found: DV_PYTHON, python3, then the
// system's python3, which is where python3-scipy installs.
void BM_UniformScipy(benchmark::State& state) {
  UniformScene<PixelFormat::kRGBU8>& scene = scene_6mp();
  const std::filesystem::path image = std::filesystem::temp_directory_path() / "dunoveil-bench-scene.rgb";
  if (std::FILE* file = std::fopen(image.c_str(), "wb"); file != nullptr) {
    std::fwrite(scene.image.data(), 1, scene.image.size(), file);
    std::fclose(file);
  }
  const double radius = render_radius(static_cast<double>(state.range(0)), scene.width, scene.height, 1, 1);
  const auto iterations = static_cast<long>(state.max_iterations);
  std::vector<double> seconds;
  std::vector<std::string> pythons = {"python3", "/usr/bin/python3"};
  if (const char* python = std::getenv("DV_PYTHON"); python != nullptr)
    pythons.insert(pythons.begin(), python);
  for (const std::string& python : pythons) {
    const std::string command = python + " " + DV_BENCH_DIR "/scipy_fftconvolve.py " + image.string() + " " +
                                std::to_string(scene.width) + " " + std::to_string(scene.height) + " " +
                                std::to_string(radius) + " " + std::to_string(iterations + 1) +
                                " 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) continue;
    double s = 0;
    while (std::fscanf(pipe, "%lf", &s) == 1) seconds.push_back(s);
    if (pclose(pipe) == 0 && seconds.size() == static_cast<std::size_t>(iterations + 1)) break;
    seconds.clear();
  }
  std::filesystem::remove(image);
  if (seconds.empty()) {
    state.SkipWithError("no Python with SciPy (python3-scipy) found");
    return;
  }
  std::size_t next = 1;
  for (auto _ : state) state.SetIterationTime(seconds[next++]);
}

}  // namespace

BENCHMARK(BM_Uniform6MP)->Name("uniform/6MP")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_UniformPreview)
    ->Name("uniform/preview_0.5MP")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK(BM_Uniform24MP)->Name("uniform/24MP")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_UniformRadius)
    ->Name("uniform/6MP/radius")
    ->Arg(5)
    ->Arg(10)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_UniformScipy)
    ->Name("uniform/6MP/radius/scipy")
    ->Arg(5)
    ->Arg(10)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_UniformOneThread)
    ->Name("uniform/6MP/one_thread")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_UniformFloatRGBA)
    ->Name("uniform/6MP/float_rgba")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
