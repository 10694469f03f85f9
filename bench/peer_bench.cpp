// The depth path beside a general-purpose masked lens blur: GEGL's gegl:lens-blur on the
// benchmark scene (3000 x 2000 8-bit RGB), with the depth map as its mask, at the radius in pixels
// that Radius 5 and 20 give the depth path's most blurred level, and on the noise depth map. The
// mask is the depth map inverted: gegl:lens-blur blurs most where its mask is white, the depth
// path (at its default focus) where the depth map is black.
//
// Each iteration runs the `gegl` program twice, the graph load - blur - save and the graph load -
// save, and counts the difference: the blur net of reading and writing the files. The program
// runs with as many threads as the depth path (GEGL_THREADS from DV_BENCH_THREADS, else every
// processor). Without `gegl` on the PATH the cases are skipped; compare them with the depth path's
// cases of the same run, e.g. ./dev bench --benchmark_filter='depth/6MP/(radius|noise)'.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_scene.h"

namespace {

bool write_file(const std::string& path, const std::string& header, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
  ok = ok && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

// Seconds of wall time that `command` takes through the shell; negative when it fails.
double timed(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return status == 0 ? seconds : -1.0;
}

void gegl_case(benchmark::State& state, double radius, DepthKind depth) {
  if (std::system("command -v gegl >/dev/null 2>&1") != 0) {
    state.SkipWithError("gegl is not installed: no comparison");
    return;
  }
  char folder[] = "/tmp/dv-gegl-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string dir = folder;
  BenchScene scene;
  scene.set_depth(depth);
  std::vector<std::uint8_t> mask(scene.depth.size());
  for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<std::uint8_t>(255 - scene.depth[i]);
  const std::string size = std::to_string(scene.width) + " " + std::to_string(scene.height) + "\n255\n";
  const std::string image = dir + "/image.ppm";
  const std::string maskFile = dir + "/mask.pgm";
  const std::string output = dir + "/out.ppm";
  if (!write_file(image, "P6\n" + size, scene.image) || !write_file(maskFile, "P5\n" + size, mask)) {
    state.SkipWithError("the scene could not be written");
  } else {
    // The Radius parameter's pixels: Radius x the image diagonal / 800.
    const double pixels = radius * std::hypot(double(scene.width), double(scene.height)) / 800.0;
    int threads = static_cast<int>(std::thread::hardware_concurrency());
    if (const char* limit = std::getenv("DV_BENCH_THREADS"); limit != nullptr && std::atoi(limit) > 0) {
      threads = std::atoi(limit);
    }
    const std::string run =
        "GEGL_THREADS=" + std::to_string(threads > 0 ? threads : 1) + " gegl " + image + " -o " + output;
    const std::string blur = run + " -- gegl:lens-blur radius=" + std::to_string(pixels) +
                             " aux=[ gegl:load path=" + maskFile + " ] >/dev/null 2>&1";
    const std::string plain = run + " >/dev/null 2>&1";
    for (auto _ : state) {
      const double withBlur = timed(blur);
      const double without = timed(plain);
      if (withBlur < 0.0 || without < 0.0) {
        state.SkipWithError("gegl failed");
        break;
      }
      state.SetIterationTime(withBlur > without ? withBlur - without : 0.0);
    }
    state.counters["radius_px"] = pixels;
  }
  for (const std::string& file : {image, maskFile, output}) std::remove(file.c_str());
  std::remove(dir.c_str());
}

void BM_GeglRadius(benchmark::State& state) {
  gegl_case(state, static_cast<double>(state.range(0)), DepthKind::kGradient);
}
void BM_GeglNoise(benchmark::State& state) { gegl_case(state, 5.0, DepthKind::kNoise); }

}  // namespace

BENCHMARK(BM_GeglRadius)
    ->Name("gegl-lens-blur/6MP/radius")
    ->Arg(5)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_GeglNoise)
    ->Name("gegl-lens-blur/6MP/noise")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
