// RealFFFFilter: the in-place two-dimensional real FFT of an FftBuffer.
//
// FftBuffer: a packed float work array of N + 2 pixels by H rows (N >= 2 and H >= 1 powers of
// two, rows rowBytes apart), every float of a pixel an independent channel. In the space
// domain pixels 0 .. N-1 of a row hold its N real samples; pixels N and N+1 are room for the
// spectrum and are not read by forward. After forward row l holds the N/2 + 1 complex
// coefficients F(k, l), k = 0 .. N/2, pixel 2k the real and pixel 2k+1 the imaginary parts:
//   F(k, l) = sum_{y < H, x < N} f(x, y) exp(+2 pi i (k x / N + l y / H)).
// Only the first `rows` rows are row-transformed by forward; the rows below enter the column
// transform as they stand, so the result is the exact transform when they hold zeros. inverse
// transforms the columns back, then the first min(rows + 1, H) rows; pixels N, N+1 of those
// rows then hold what the column pass left (the Nyquist column), not image data.
// Neither direction scales: forward then inverse multiplies every sample by (N/2) x H.
//
// Threads: the row and column passes run on the host's pool (RunParallel with -1). Progress:
// one report per transformed row and column, done = step x U + c of total x U with
// U = N/2 + rows + 1 and c counted atomically across the workers. Scratch: the column pass
// takes one gathered column group per part from the host, freed before forward or inverse
// returns on every path; a refused block gives GetOutOfMemoryCode before any column is
// touched.
#pragma once

#include <atomic>

#include "imaging/filter.h"
#include "imaging/host_memory.h"
#include "imaging/pixel.h"

// The work of RealFFFFilter for F floats per pixel; compiled once per F (1 to 5).
template <int F>
class RealFft2D : public TalvenmarkFilter {
 public:
  static constexpr int kFloats = F;
  static constexpr int kMaxParts = 1024;

  // `data` is pixel (0, 0) of a buffer of `width` = N + 2 pixels by `height` = H rows whose
  // rows lie `rowBytes` apart; `rows` <= H leading rows carry signal.
  RealFft2D(TalvenmarkHost* host, void* data, int width, int height, int rowBytes, int rows);

  [[nodiscard]] StatusCode forward(int step, int total);
  [[nodiscard]] StatusCode inverse(int step, int total);

  // RunParallel callbacks: one row, or one part of the N/2 + 1 complex columns.
  StatusCode fft_rows_forward(int row, int count, int threadIndex);
  StatusCode fft_rows_inverse(int row, int count, int threadIndex);
  StatusCode fft_columns_forward(int part, int parts, int threadIndex);
  StatusCode fft_columns_inverse(int part, int parts, int threadIndex);

  // Complex columns transformed together in one gathered group: lanes = kGroup x F, a multiple
  // of four (16, 16, 24, 16, 40), so that every butterfly runs on whole vectors and each row
  // visited by the gather gives two or more cache lines.
  static constexpr int kGroup = F % 2 == 1 && F > 1 ? 8 : 32 / F;

 protected:
  TalvenmarkHost* host;
  int rows;

 private:
  void start(int step, int total);
  [[nodiscard]] StatusCode columns(int isign);
  StatusCode column_part(int part, int parts, int threadIndex, int isign);
  [[nodiscard]] StatusCode report(int threadIndex);
  float* row_data(int y) const;

  void* data_;
  int width_;
  int height_;
  int rowBytes_;
  HostBlock scratch[kMaxParts];
  int transformHeight = 0;
  int transformWidth = 0;
  std::atomic<int> progressCounter{0};
  int step = 0;
  int total = 0;
  int progressSteps = 0;
};

// Floats per pixel of a packed float work pixel type.
template <class Pixel>
inline constexpr int kFloatsPerPixel = Pixel::kElements + Pixel::kExtraFloats;

// The filter over an FftBuffer array type (a packed PixelArray of float pixels); the pixel type
// matters only through its float count.
template <class Buffer>
class RealFFFFilter : public RealFft2D<kFloatsPerPixel<typename Buffer::Pixel>> {
  static_assert(!Buffer::kStrided && Buffer::Pixel::kIsFloat, "an FftBuffer is a packed float array");

 public:
  RealFFFFilter(TalvenmarkHost* host_, Buffer buffer_, int rows_)
      : RealFft2D<kFloatsPerPixel<typename Buffer::Pixel>>(host_, buffer_.data, buffer_.width, buffer_.height,
                                                           buffer_.rowBytes, rows_),
        buffer(buffer_) {}

  Buffer buffer;
};
