// A plain timing program for the depth path, for builds without Google Benchmark (the 32-bit
// build under Wine; ./dev bench --wine32 runs it): each named case renders the benchmark scene
// (bench_scene.h) once per round and prints one line per round with the wall time in ms and the
// peak host memory in MB, then the median.
//   dv_time [--rounds N] [--threads N] CASE...
// Cases: 6MP, radius/5, radius/10, radius/20, radius/50, 1thread, noise, blocky (the depth/6MP...
// cases of dv_bench, 8-bit RGB at 3000 x 2000), and uniform/5, uniform/10, uniform/20 (the
// uniform/6MP/radius/... cases: the same image without a depth map); run when no case is named.
// Named only: small/200 and small/300 (the scene at 600 x 400 at Radius 200 and 300, where the
// margins dwarf the image), and the 24-megapixel cases 24MP/uniform/5, 24MP/uniform/6,
// 24MP/uniform/20, 24MP/uniform/50, 24MP/depth/5, 24MP/depth/20 and 24MP/depth/50 (the scene at
// 6000 x 4000), for the time and the peak memory of a large photo.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_scene.h"
#include "render/render.h"

namespace {

struct Case {
  const char* name;
  double radius;
  int threads;  // 0: all
  DepthKind depth;
  bool uniform = false;  // no depth map: the uniform blur
  int width = BenchScene::kWidth;
  int height = BenchScene::kHeight;
};
constexpr int kWidth24 = 2 * BenchScene::kWidth;
constexpr int kHeight24 = 2 * BenchScene::kHeight;
constexpr Case kCases[] = {
    {"6MP", 5.0, 0, DepthKind::kGradient},
    {"radius/5", 5.0, 0, DepthKind::kGradient},
    {"radius/10", 10.0, 0, DepthKind::kGradient},
    {"radius/20", 20.0, 0, DepthKind::kGradient},
    {"radius/50", 50.0, 0, DepthKind::kGradient},
    {"1thread", 5.0, 1, DepthKind::kGradient},
    {"noise", 5.0, 0, DepthKind::kNoise},
    {"blocky", 5.0, 0, DepthKind::kBlocky},
    {"uniform/5", 5.0, 0, DepthKind::kGradient, true},
    {"uniform/10", 10.0, 0, DepthKind::kGradient, true},
    {"uniform/20", 20.0, 0, DepthKind::kGradient, true},
    {"small/200", 200.0, 0, DepthKind::kGradient, false, 600, 400},
    {"small/300", 300.0, 0, DepthKind::kGradient, false, 600, 400},
    {"24MP/uniform/5", 5.0, 0, DepthKind::kGradient, true, kWidth24, kHeight24},
    {"24MP/uniform/6", 6.0, 0, DepthKind::kGradient, true, kWidth24, kHeight24},
    {"24MP/uniform/20", 20.0, 0, DepthKind::kGradient, true, kWidth24, kHeight24},
    {"24MP/uniform/50", 50.0, 0, DepthKind::kGradient, true, kWidth24, kHeight24},
    {"24MP/depth/5", 5.0, 0, DepthKind::kGradient, false, kWidth24, kHeight24},
    {"24MP/depth/20", 20.0, 0, DepthKind::kGradient, false, kWidth24, kHeight24},
    {"24MP/depth/50", 50.0, 0, DepthKind::kGradient, false, kWidth24, kHeight24},
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  int threads = 0;
  std::vector<const Case*> cases;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else {
      const Case* found = nullptr;
      for (const Case& c : kCases) {
        if (std::strcmp(argv[i], c.name) == 0) found = &c;
      }
      if (found == nullptr) {
        std::fprintf(stderr, "dv_time: unknown case %s\n", argv[i]);
        return 2;
      }
      cases.push_back(found);
    }
  }
  if (cases.empty()) {
    for (const Case& c : kCases) {
      if (c.width == BenchScene::kWidth && c.height == BenchScene::kHeight) cases.push_back(&c);
    }
  }
  for (const Case* c : cases) {
    const int W = c->width;
    const int H = c->height;
    const bool sixMegapixels = W == BenchScene::kWidth && H == BenchScene::kHeight;
    const char* group = !sixMegapixels ? "" : c->uniform ? "6MP" : "depth/6MP";
    BenchScene scene(W, H);
    scene.set_depth(c->depth);
    std::vector<double> times;
    double peak = 0.0;
    for (int round = 0; round < rounds; ++round) {
      const int limit = c->threads > 0 ? (threads > 0 ? std::min(threads, c->threads) : c->threads) : threads;
      BenchHost host(0, limit);
      RenderInputs inputs;
      inputs.radius = c->radius;
      const MaskArray mask(scene.depth.data(), W, H, W, !c->uniform, 1);
      std::vector<std::uint8_t> output(scene.image.size());
      const HostArray<PixelFormat::kRGBU8> source(scene.image.data(), W, H, W * 3, 3);
      const HostArray<PixelFormat::kRGBU8> destination(output.data(), W, H, W * 3, 3);
      const auto start = std::chrono::steady_clock::now();
      const StatusCode status = Render<PixelFormat::kRGBU8>(&host, inputs, source, destination, mask);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (status != status::kNoError) {
        std::fprintf(stderr, "dv_time: %s failed with %d\n", c->name, int(status));
        return 1;
      }
      times.push_back(ms);
      peak = host.peak_megabytes();
      std::printf("%s %-10s round %d  %9.1f ms  peak %.1f MB\n", group, c->name, round + 1, ms, peak);
      std::fflush(stdout);
    }
    std::sort(times.begin(), times.end());
    std::printf("%s %-10s median   %9.1f ms  (min %.1f, max %.1f)\n", group, c->name, times[times.size() / 2],
                times.front(), times.back());
    std::fflush(stdout);
  }
  return 0;
}
