// The benchmark scene: an image with soft colour gradients and small bright lights (about 0.5% of
// the pixels bright enough to be highlights), and a depth map rising from 0 in the top row to 255
// in the bottom row. 3000 x 2000 8-bit RGB unless another size is given; the colours follow the
// image size, so that a smaller scene looks like a reduced copy of the larger one.
#pragma once

#include <cstdint>
#include <vector>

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
    // Lights of 3 x 3 pixels, 9 pixels each, over 0.5% of the image.
    const int lights = width * height / 200 / 9;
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
};
