// The sizes of one uniform blur, its Rec. 709 tables and the kernel rotation: the plain code of
// OutOfFocusFilter, compiled once.
#pragma once

#include <algorithm>
#include <cstdint>

#include "effect/settings.h"

struct OutOfFocusGeometry {
  bool valid = false;   // false: a size that cannot be expressed (the run returns -108)
  int paddedWidth = 0;  // pw, ph: the kernel window, the image size plus the blur margin
  int paddedHeight =
      0;  //   pad = 2 (trunc(r + 1) + trunc(2 r s / (h sy + w sx))), capped at 3w, 3h, made even
  int transformWidth = 0;  // N, H: powers of two, at least the image extents below
  int transformHeight = 0;
  int bufferWidth = 0;  // N + 2
  int imageWidth = 0;   // extent of the padded image in the image buffer (even); columns
  int imageHeight = 0;  //   0 .. N+1 and rows 0 .. imageHeight-1 carry image or margin
  int marginX = 0;      // (imageWidth - w) / 2: buffer column of image column 0
  int marginY = 0;      // (imageHeight - h) / 2: buffer row of image row 0
};

// The sizes for a w x h image. The window is the padded size the settings give; the image
// margin grows beyond it to cover the kernel's reach (iris_kernel_reach of a window-sized
// kernel) on every side, so that every sample the convolution takes for an image pixel is the
// image extended by the Outside setting, never the far side of the circular buffer. The margin
// grows at most to the 3w (3h) cap; where the padded size already met the cap it stays.
OutOfFocusGeometry out_of_focus_geometry(int width, int height, const OutOfFocusParams& params,
                                         double kernelScale, bool hasSelection, int selectionWidth,
                                         int selectionHeight, double selectionScale);

// Fills the two 32768-entry tables: entry i stands for x = i / 32767;
//   decode[i] = Rec. 709 decoding of x (x itself without gamma correction),
//   encode[i] = Rec. 709 encoding of x (x without), times `maxValue`;
// computed in double, stored as float.
void fill_gamma_tables(float* decode, float* encode, bool gammaCorrection, double maxValue);

// dec(v): the decode table at (int)(v' x 32766), v' = v clamped to [0, 1].
inline float decode_kernel_value(const float* decode, float v) {
  const double c = v > 0.0f ? (v < 1.0f ? static_cast<double>(v) : 1.0) : 0.0;
  return decode[static_cast<int>(c * 32766)];
}

// The rows of a kernel buffer of H rows centred on row 0 outside which it is all zero: rows
// 0 .. top - 1 and H - bottom .. H - 1 (top at least 1, so that an empty kernel holds row 0).
struct KernelRows {
  int top = 1;
  int bottom = 0;
  // Row pair y (y and y + H/2) after the rotation: which of its rows hold anything but zeros.
  void hold(int y, bool upper, bool lower, int H) {
    if (upper) top = std::max(top, y + 1);
    if (lower) bottom = std::max(bottom, H / 2 - y);
  }
};

// Rotates a one-channel kernel buffer of N + 2 by H floats (rows rowFloats apart) in place so
// that its centre (N/2, H/2) lands on (0, 0), decoding every sample:
//   K'(x, y) = dec(K((x + N/2) mod N, (y + H/2) mod H)),  columns N and N+1 set to 0,
// and returns its sum, accumulated in float row by row, for each column the sample moving down
// before the one moving up. `report(y)` is called after each row pair y (0 .. H/2 - 1) and stops
// the rotation when it returns false. `held` receives the rows of K' outside which it is all
// zero (KernelRows).
template <class Report>
float rotate_kernel(float* data, std::ptrdiff_t rowFloats, int N, int H, const float* decode, Report report,
                    bool* stopped, KernelRows* held) {
  float sum = 0.0f;
  *stopped = false;
  KernelRows rows;
  // Where dec(0) is 0, a pair of zero rows stays zero and adds nothing to the sum: most rows of
  // a kernel are such pairs, and a scan costs far less than the decoding.
  const bool zeroStaysZero = decode[0] == 0.0f;
  const auto isZero = [](float v) { return v == 0.0f; };
  for (int y = 0; y < H / 2; ++y) {
    float* upper = data + y * rowFloats;
    float* lower = data + (y + H / 2) * rowFloats;
    if (zeroStaysZero && std::all_of(upper, upper + N, isZero) && std::all_of(lower, lower + N, isZero)) {
      upper[N] = 0.0f;
      upper[N + 1] = 0.0f;
      if (!report(y)) {
        *stopped = true;
        break;
      }
      continue;
    }
    bool upperHeld = false, lowerHeld = false;
    for (int x = 0; x < N; ++x) {
      const int partner = x < N / 2 ? x + N / 2 : x - N / 2;
      const float t = decode_kernel_value(decode, upper[x]);
      const float u = decode_kernel_value(decode, lower[partner]);
      upper[x] = u;
      lower[partner] = t;
      sum += t;
      sum += u;
      upperHeld = upperHeld || u != 0.0f;
      lowerHeld = lowerHeld || t != 0.0f;
    }
    rows.hold(y, upperHeld, lowerHeld, H);
    upper[N] = 0.0f;
    upper[N + 1] = 0.0f;
    if (!report(y)) {
      *stopped = true;
      break;
    }
  }
  *held = rows;
  return sum;
}
