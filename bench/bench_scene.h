// The benchmark scene: a 3000 x 2000 8-bit RGB image with soft colour gradients and small bright
// lights (about 0.5% of the pixels bright enough to be highlights), and a depth map rising from 0
// in the top row to 255 in the bottom row.
#pragma once

#include <cstdint>
#include <vector>

struct BenchScene {
  static constexpr int kWidth = 3000;
  static constexpr int kHeight = 2000;
  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(std::size_t(kWidth) * kHeight * 3);
  std::vector<std::uint8_t> depth = std::vector<std::uint8_t>(std::size_t(kWidth) * kHeight);
  std::vector<std::uint8_t> output = std::vector<std::uint8_t>(image.size());

  BenchScene() {
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
      seed = seed * 1664525u + 1013904223u;
      return seed >> 8;
    };
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        std::uint8_t* p = &image[(std::size_t(y) * kWidth + x) * 3];
        p[0] = static_cast<std::uint8_t>(40 + (x * 97 / kWidth) + ((x / 50 + y / 50) % 2) * 30);
        p[1] = static_cast<std::uint8_t>(60 + (y * 80 / kHeight));
        p[2] = static_cast<std::uint8_t>(90 + ((x + y) % 37));
        depth[std::size_t(y) * kWidth + x] = static_cast<std::uint8_t>(y * 255 / (kHeight - 1));
      }
    }
    // Lights of 3 x 3 pixels, 9 pixels each, over 0.5% of the image.
    const int lights = kWidth * kHeight / 200 / 9;
    for (int i = 0; i < lights; ++i) {
      const int cx = 1 + int(next() % (kWidth - 2));
      const int cy = 1 + int(next() % (kHeight - 2));
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          std::uint8_t* p = &image[(std::size_t(cy + dy) * kWidth + cx + dx) * 3];
          p[0] = 255;
          p[1] = 250;
          p[2] = 235;
        }
      }
    }
  }
};
