// The depth maps of the renderer's tests; their images are the shared TestImage.
#pragma once

#include <cstddef>
#include <vector>

#include "imaging/pixel.h"
#include "tests/support/test_image.h"

// A depth map of w x h bytes.
struct TestDepth {
  int width;
  int height;
  std::vector<unsigned char> bytes;
  TestDepth(int w, int h, unsigned char value = 0) : width(w), height(h), bytes(std::size_t(w) * h, value) {}
  MaskArray array() { return MaskArray(bytes.data(), width, height, width, true, 1); }
  unsigned char& at(int x, int y) { return bytes[std::size_t(y) * width + x]; }
};
