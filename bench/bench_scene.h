// The benchmark scene: an image with soft colour gradients and small bright lights (about 0.5% of
// the pixels bright enough to be highlights), and a depth map rising from 0 in the top row to 255
// in the bottom row. 3000 x 2000 8-bit RGB unless another size is given; the colours follow the
// image size, so that a smaller scene looks like a reduced copy of the larger one. Also the host
// the benchmarks render with.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "hostsvc/status.h"
#include "hostsvc/talvenmark_host.h"
#include "imaging/pixel.h"

// The depth map of a case: the scene's gradient, noise (every pixel its own random depth) or
// blocks of 64 x 64 pixels, each of one random depth.
enum class DepthKind { kGradient, kNoise, kBlocky };

struct BenchScene {
  static constexpr int kWidth = 3000;
  static constexpr int kHeight = 2000;
  int width;
  int height;
  std::vector<std::uint8_t> image;
  std::vector<std::uint8_t> depth;
  std::vector<std::uint8_t> output;

  explicit BenchScene(int width_ = kWidth, int height_ = kHeight)
      : width(width_),
        height(height_),
        image(std::size_t(width_) * height_ * 3),
        depth(std::size_t(width_) * height_),
        output(image.size()) {
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return seed >> 8;
    };
    // The checker squares and the colour period of the 3000 x 2000 scene, scaled with the width.
    const int square = 50 * width / kWidth > 0 ? 50 * width / kWidth : 1;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint8_t* p = &image[(std::size_t(y) * width + x) * 3];
        p[0] = static_cast<std::uint8_t>(40 + (x * 97 / width) + ((x / square + y / square) % 2) * 30);
        p[1] = static_cast<std::uint8_t>(60 + (y * 80 / height));
        p[2] = static_cast<std::uint8_t>(90 + ((x + y) * kWidth / width % 37));
        depth[std::size_t(y) * width + x] = static_cast<std::uint8_t>(y * 255 / (height - 1));
      }
    }
    // Lights of 3 x 3 pixels, 9 pixels each, over 0.5% of the image (none where the image is
    // too narrow or too low for one).
    const int lights = width >= 3 && height >= 3 ? width * height / 200 / 9 : 0;
    for (int i = 0; i < lights; ++i) {
      const int cx = 1 + int(next() % std::uint32_t(width - 2));
      const int cy = 1 + int(next() % std::uint32_t(height - 2));
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          std::uint8_t* p = &image[(std::size_t(cy + dy) * width + cx + dx) * 3];
          p[0] = 255;
          p[1] = 250;
          p[2] = 235;
        }
      }
    }
  }

  // Replaces the gradient depth map by the noise or the blocks of `kind`.
  void set_depth(DepthKind kind) {
    std::uint32_t seed = 987654321u;
    const auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return static_cast<std::uint8_t>(seed >> 24);
    };
    if (kind == DepthKind::kNoise) {
      for (std::uint8_t& d : depth) d = next();
    } else if (kind == DepthKind::kBlocky) {
      constexpr int kBlock = 64;
      const int across = (width + kBlock - 1) / kBlock;
      std::vector<std::uint8_t> blocks(std::size_t(across) * ((height + kBlock - 1) / kBlock));
      for (std::uint8_t& b : blocks) b = next();
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          depth[std::size_t(y) * width + x] = blocks[std::size_t(y / kBlock) * across + x / kBlock];
        }
      }
    }
  }
};

// The scene as a width x height image of host format K with packed rows: pixel (x, y) is the
// scene's pixel (x mod scene width, y mod scene height), so a larger image repeats the scene.
// Integer formats take the 8-bit values as they are; float formats take value / 255, and alpha,
// where the format has it, is the format's maximum.
template <PixelFormat K>
std::vector<typename HostPixelOf<K>::Element> scene_pixels(const BenchScene& scene, int width, int height) {
  using Pixel = HostPixelOf<K>;
  using Element = typename Pixel::Element;
  std::vector<Element> pixels(std::size_t(width) * height * Pixel::kElements);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* s =
          &scene.image[(std::size_t(y % scene.height) * scene.width + x % scene.width) * 3];
      Element* p = &pixels[(std::size_t(y) * width + x) * Pixel::kElements];
      for (int c = 0; c < 3; ++c) {
        if constexpr (Pixel::kIsFloat) {
          p[c] = static_cast<Element>(s[c] / 255.0f);
        } else {
          p[c] = static_cast<Element>(s[c]);
        }
      }
      if constexpr (Pixel::kElements == 4) p[3] = static_cast<Element>(Pixel::kMaxValue);
    }
  }
  return pixels;
}

// The host services of the benchmarks: heap memory with its peak (peak_megabytes, reported as
// peak_MB), all processors or a given number, optionally a total budget in bytes (0: none).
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
  double peak_megabytes() const { return static_cast<double>(peak_) / double(1 << 20); }

 private:
  std::size_t budget_;
  int threads_;
  std::size_t used_ = 0;
  std::size_t peak_ = 0;
  std::mutex mutex_;
};
