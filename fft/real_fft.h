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
// A convolution can run the column halves of forward and inverse as one pass instead
// (convolve_columns): forward_rows, convolve_columns, inverse_rows give, value for value, what
// forward, a product over the whole spectrum and inverse give, but the rows below `rows` are
// neither read nor kept, so the buffer needs only its first min(rows + 1, H) rows (forward and
// inverse need all H).
//
// Threads: the row and column passes run on the host's pool (RunParallel with -1); the workers
// take the column groups one by one from a shared count. Progress: one report per transformed
// row and column, done = step x U + c of total x U with U = N/2 + rows + 1 and c counted
// atomically across the workers. Scratch: the column pass takes one gathered column group per
// part from the host (in convolve_columns with the product's scratch), freed before it returns
// on every path; a refused block gives GetOutOfMemoryCode before any column is touched.
// forward_rows takes H bytes more (its zero rows), held until the object goes.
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

  // The product of convolve_columns, applied to the spectrum of a gathered group of `group`
  // complex columns from column `first`: `spectrum` holds 2 x `height` values of group x F
  // lanes, value 2 v the real and 2 v + 1 the imaginary parts of row v (bin first + j of
  // channel c at lane j F + c); `scratch` is room for 2 x `height` x group x productFloats
  // floats (productFloats of convolve_columns, at most F).
  using ColumnProduct = void (*)(const void* context, int first, int group, int height, float* spectrum,
                                 float* scratch);

  // The row transforms of forward; the column transforms of forward with rows >= `rows` taken
  // as zeros and not read, then product(context, ...) on each column group's spectrum, then the
  // column transforms of inverse, writing back rows 0 .. min(rows + 1, H) - 1 only; and the
  // row transforms of inverse. Each reports as forward and inverse do.
  [[nodiscard]] StatusCode forward_rows(int step, int total);
  [[nodiscard]] StatusCode convolve_columns(int step, int total, ColumnProduct product, const void* context,
                                            int productFloats);
  [[nodiscard]] StatusCode inverse_rows(int step, int total);

  // A buffer that stores only the rows 0 .. top - 1 and H - bottom .. H - 1 (top + bottom rows,
  // rowBytes apart, in that order), the rows between being zeros that are never stored: a kernel
  // centred on row 0, whose other rows are zero. Only forward_rows and transformed_columns take
  // such a buffer; they give what they give for the whole buffer with those rows zero.
  void hold_rows(int top, int bottom) {
    heldTop_ = top;
    heldBottom_ = bottom;
  }

  // After forward_rows: the forward column transforms of the `group` complex columns from
  // `first` (group 1, or kGroup of any RealFft2D whose F is at least this one's), gathered into
  // `out` in the layout of ColumnProduct, 2 x H values of group x F lanes: the values forward
  // would leave in those columns. Rows that forward_rows found all zero are not read. Any
  // thread; no progress report.
  void transformed_columns(int first, int group, float* out) const;

  // RunParallel callbacks: one row, or one part of the N/2 + 1 complex columns.
  StatusCode fft_rows_forward(int row, int count, int threadIndex);
  StatusCode fft_rows_inverse(int row, int count, int threadIndex);
  StatusCode fft_columns(int part, int parts, int threadIndex);

  // Complex columns transformed together in one gathered group: lanes = kGroup x F, a multiple
  // of four (16, 16, 24, 16, 40), so that every butterfly runs on whole vectors and each row
  // visited by the gather gives two or more cache lines.
  static constexpr int kGroup = F % 2 == 1 && F > 1 ? 8 : 32 / F;

 protected:
  TalvenmarkHost* host;
  int rows;

 private:
  void start(int step, int total);
  // isign +1 or -1: the column transforms of forward or inverse; 0: those of convolve_columns.
  [[nodiscard]] StatusCode columns(int isign);
  // The columns of work item `item`: whole groups of kGroup first, then single columns.
  void item_columns(int item, int* first, int* count) const;
  [[nodiscard]] StatusCode report(int threadIndex);
  float* row_data(int y) const;
  bool stored(int y) const { return y < heldTop_ || y >= height_ - heldBottom_; }

  void* data_;
  int width_;
  int height_;
  int rowBytes_;
  // The stored rows (hold_rows): all of them unless told otherwise.
  int heldTop_ = 0x7fffffff;
  int heldBottom_ = 0;
  HostBlock scratch[kMaxParts];
  // forward_rows' finding per row: 1 where the row's samples were all zero (the row is then
  // all zero), else 0; H bytes from the host, kept for transformed_columns until the object
  // goes (forward frees it before it returns).
  HostBlock zeroRows;
  int transformHeight = 0;
  int transformWidth = 0;
  std::atomic<int> progressCounter{0};
  std::atomic<int> nextItem{0};
  std::atomic<bool> stopped{false};
  int items = 0;
  int columnSign = 0;
  int productFloats_ = 0;
  ColumnProduct product_ = nullptr;
  const void* productContext = nullptr;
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
      : RealFFFFilter(host_, buffer_, rows_, buffer_.height) {}
  // A buffer that holds only the rows a convolution keeps (see convolve_columns), of a
  // transform of `height` rows.
  RealFFFFilter(TalvenmarkHost* host_, Buffer buffer_, int rows_, int height)
      : RealFft2D<kFloatsPerPixel<typename Buffer::Pixel>>(host_, buffer_.data, buffer_.width, height,
                                                           buffer_.rowBytes, rows_),
        buffer(buffer_) {}

  Buffer buffer;
};
