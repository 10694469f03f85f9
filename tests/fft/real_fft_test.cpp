// The 2-D real FFT against a direct double-precision 2-D DFT, its round trip, its progress,
// thread-count independence and its failures.
#include "fft/real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "fft/spectrum_product.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_checks.h"

namespace {

using cd = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

template <int F>
using BufferOf = PixelArray<PixelRGB<LayoutGrayPixel<-1>, float, false, F - 1, 1>, false>;

// A buffer of N + 2 by H pixels of F floats, rows padded by 3 floats to catch stride mistakes.
template <int F>
struct TestBuffer {
  int N, H, rowFloats;
  std::vector<float> floats;
  TestBuffer(int n, int h) : N(n), H(h), rowFloats((n + 2) * F + 3), floats(size_t(rowFloats) * h, 0.0f) {}
  float& at(int x, int y, int lane) { return floats[size_t(y) * rowFloats + size_t(x) * F + lane]; }
  float at(int x, int y, int lane) const { return floats[size_t(y) * rowFloats + size_t(x) * F + lane]; }
  BufferOf<F> array() { return BufferOf<F>(floats.data(), N + 2, H, rowFloats * 4, 0, 0, false, 1.0); }
  void randomise(int rows, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1, 1);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < N; ++x)
        for (int l = 0; l < F; ++l) at(x, y, l) = dist(rng);
  }
};

// Rows listed in zeroRows hold zeros, with NaN in the two pixels beyond the samples, which
// forward must not read.
template <int F>
void check_forward_against_direct(int N, int H, int threads, const std::vector<int>& zeroRows = {}) {
  TestBuffer<F> b(N, H);
  b.randomise(H, N * 31 + H);
  for (int y : zeroRows) {
    for (int x = 0; x < N + 2; ++x)
      for (int l = 0; l < F; ++l) b.at(x, y, l) = x < N ? 0.0f : std::nanf("");
  }
  TestBuffer<F> input = b;
  for (int y : zeroRows)
    for (int l = 0; l < F; ++l) input.at(N, y, l) = input.at(N + 1, y, l) = 0.0f;
  FakeHost host(threads);
  RealFFFFilter<BufferOf<F>> fft(&host, b.array(), H);
  ASSERT_EQ(fft.forward(0, 1), status::kNoError);
  // Rounding grows with log2(N H) and the result's size (up to N H); see the 1-D tolerance.
  const double tol = 1e-6 * N * H * (std::log2(double(N * H)) + 1);
  for (int l = 0; l < F; ++l) {
    for (int v = 0; v < H; ++v) {
      for (int k = 0; k <= N / 2; ++k) {
        cd sum = 0;
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < N; ++x)
            sum += double(input.at(x, y, l)) *
                   std::polar(1.0, 2 * kPi * (double(k * x % N) / N + double(v * y % H) / H));
        ASSERT_NEAR(b.at(2 * k, v, l), sum.real(), tol)
            << "F " << F << " N " << N << " H " << H << " k " << k;
        ASSERT_NEAR(b.at(2 * k + 1, v, l), sum.imag(), tol)
            << "F " << F << " N " << N << " H " << H << " k " << k;
      }
    }
  }
  EXPECT_TRUE(left_clean(host));
}

TEST(RealFft, ForwardMatchesDirectTwoDimensionalTransform) {
  check_forward_against_direct<1>(8, 4, 3);
  check_forward_against_direct<1>(2, 1, 1);
  check_forward_against_direct<1>(32, 16, 4);
  check_forward_against_direct<3>(16, 8, 5);
  check_forward_against_direct<4>(8, 2, 2);
  check_forward_against_direct<5>(16, 4, 7);
  check_forward_against_direct<2>(4, 8, 64);  // more parts than columns
  // Whole gathered column groups and a single column after them, for every float count.
  check_forward_against_direct<1>(128, 4, 1);
  check_forward_against_direct<2>(64, 2, 1);
  check_forward_against_direct<3>(32, 4, 1);
  check_forward_against_direct<4>(32, 4, 1);
  check_forward_against_direct<5>(32, 2, 1);
}

TEST(RealFft, ZeroRowsAmongTheTransformedRows) {
  check_forward_against_direct<1>(16, 8, 2, {0, 1, 5, 7});
  check_forward_against_direct<4>(32, 4, 1, {2});
}

TEST(RealFft, RoundTripWithZeroRowsBelowReturnsScaledInput) {
  const int N = 32, H = 16, rows = 11;
  TestBuffer<3> b(N, H);
  b.randomise(rows, 5);
  const TestBuffer<3> input = b;
  FakeHost host(4);
  RealFFFFilter<BufferOf<3>> fft(&host, b.array(), rows);
  ASSERT_EQ(fft.forward(0, 1), status::kNoError);
  ASSERT_EQ(fft.inverse(0, 1), status::kNoError);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < N; ++x)
      for (int l = 0; l < 3; ++l)
        ASSERT_NEAR(b.at(x, y, l), input.at(x, y, l) * (N / 2) * H, 2e-3) << x << "," << y;
  // The padding floats behind each row stay untouched.
  for (int y = 0; y < H; ++y)
    for (int p = (N + 2) * 3; p < b.rowFloats; ++p) EXPECT_EQ(b.floats[size_t(y) * b.rowFloats + p], 0.0f);
}

TEST(RealFft, RowPassOfAConstantRowAndTheRealBins) {
  const int N = 16, H = 1;
  TestBuffer<1> b(N, H);
  for (int x = 0; x < N; ++x) b.at(x, 0, 0) = 0.25f;
  b.at(N, 0, 0) = 99;  // pixels N and N+1 are not read
  b.at(N + 1, 0, 0) = 99;
  FakeHost host(2);
  RealFFFFilter<BufferOf<1>> fft(&host, b.array(), H);
  ASSERT_EQ(fft.forward(0, 1), status::kNoError);  // H = 1: the columns change nothing
  EXPECT_EQ(b.at(0, 0, 0), N * 0.25f);
  for (int x = 1; x < N + 2; ++x) EXPECT_EQ(b.at(x, 0, 0), 0.0f) << x;
}

TEST(RealFft, ResultDoesNotDependOnTheThreadCount) {
  const int N = 64, H = 32;
  TestBuffer<4> one(N, H);
  one.randomise(H, 9);
  TestBuffer<4> many = one;
  FakeHost host1(1), hostMany(13);
  RealFFFFilter<BufferOf<4>> a(&host1, one.array(), H);
  RealFFFFilter<BufferOf<4>> b(&hostMany, many.array(), H);
  ASSERT_EQ(a.forward(0, 1), status::kNoError);
  ASSERT_EQ(b.forward(0, 1), status::kNoError);
  EXPECT_EQ(one.floats, many.floats);
}

// The convolution's passes against the whole-spectrum ones: forward of image and kernel, the
// product over every row, inverse on full buffers; and the kernel's forward_rows, the image's
// forward_rows, convolve_columns, inverse_rows on an image buffer of only the kept rows (the
// rows below do not exist) give the same floats in every kept row. Some kernel rows are zero,
// as most of a drawn kernel's are.
template <class Spectrum, class Kernel>
void check_convolution_passes(int N, int H, int rows, int threads) {
  constexpr int F = kFloatsPerPixel<typename Spectrum::Pixel>;
  constexpr int FK = kFloatsPerPixel<typename Kernel::Pixel>;
  const int kept = std::min(rows + 1, H);
  TestBuffer<F> whole(N, H);
  whole.randomise(rows, unsigned(N + H + rows));
  TestBuffer<FK> kernelWhole(N, H);
  kernelWhole.randomise(H, 3);
  for (int y = 1; y < H - 1; y += 2)
    for (int x = 0; x < N + 2; ++x)
      for (int l = 0; l < FK; ++l) kernelWhole.at(x, y, l) = x < N ? 0.0f : std::nanf("");
  TestBuffer<FK> kernelRows = kernelWhole;
  const auto view = [](auto& t, auto array) {
    using A = decltype(array);
    return A(t.floats.data(), t.N + 2, t.H, t.rowFloats * 4, 0, 0, false, 1.0);
  };

  FakeHost host(threads);
  RealFFFFilter<Kernel> kernelA(&host, view(kernelWhole, Kernel()), H);
  ASSERT_EQ(kernelA.forward(0, 3), status::kNoError);
  RealFFFFilter<Spectrum> a(&host, view(whole, Spectrum()), rows);
  ASSERT_EQ(a.forward(0, 3), status::kNoError);
  MultiplyComplexHalfFilter<Spectrum, Kernel> product(&host);
  product.spectrum = view(whole, Spectrum());
  product.kernelSpectrum = view(kernelWhole, Kernel());
  ASSERT_EQ(product.execute(1, 3), status::kNoError);
  ASSERT_EQ(a.inverse(2, 3), status::kNoError);

  TestBuffer<F> part(N, kept);
  part.randomise(rows, unsigned(N + H + rows));
  {
    RealFFFFilter<Kernel> kernelB(&host, view(kernelRows, Kernel()), H);
    ASSERT_EQ(kernelB.forward_rows(0, 3), status::kNoError);
    RealFFFFilter<Spectrum> b(&host, view(part, Spectrum()), rows, H);
    const GatheredSpectrumProduct<Spectrum, Kernel> gathered{&kernelB};
    ASSERT_EQ(b.forward_rows(0, 3), status::kNoError);
    ASSERT_EQ(b.convolve_columns(1, 3, &GatheredSpectrumProduct<Spectrum, Kernel>::multiply, &gathered, FK),
              status::kNoError);
    ASSERT_EQ(b.inverse_rows(2, 3), status::kNoError);
  }
  for (int y = 0; y < kept; ++y)
    for (int x = 0; x < N + 2; ++x)
      for (int l = 0; l < F; ++l)
        ASSERT_EQ(part.at(x, y, l), whole.at(x, y, l)) << "F " << F << " N " << N << " " << x << "," << y;
  EXPECT_TRUE(left_clean(host));
  EXPECT_TRUE(host.progress_in_range());
}

template <int Extra>
using RgbaOf = PixelArray<PixelRGB<LayoutRGBAPixel<0, 1, 2, 3>, float, true, Extra, 1>, false>;
template <int Extra>
using RgbOf = PixelArray<PixelRGB<LayoutRGBAPixel<0, 1, 2, -1>, float, false, Extra, 1>, false>;

// Every kernel kind: one channel, the image's channels with alpha (the extra float follows the
// kernel alpha), without alpha (the mean).
TEST(RealFft, ConvolutionPassesGiveTheWholeSpectrumResult) {
  check_convolution_passes<BufferOf<1>, BufferOf<1>>(128, 16, 9, 3);  // groups of 32 columns, one left
  check_convolution_passes<BufferOf<4>, BufferOf<1>>(64, 32, 20, 4);
  check_convolution_passes<RgbaOf<1>, RgbaOf<0>>(32, 8, 8, 2);  // every row kept (rows + 1 > H)
  check_convolution_passes<RgbOf<0>, RgbOf<0>>(16, 8, 3, 13);   // fewer columns than a group
  check_convolution_passes<BufferOf<2>, BufferOf<1>>(2, 4, 1, 1);
}

// A kernel buffer that stores only its rows 0 .. top - 1 and H - bottom .. H - 1 (hold_rows), the
// rows between being zeros, gives the convolution of the whole buffer bit for bit, with the
// same progress reports.
template <int F>
void check_held_kernel_rows(int N, int H, int rows, int top, int bottom, int threads) {
  TestBuffer<F> whole(N, rows + 1), held(N, rows + 1);
  whole.randomise(rows, unsigned(N + top));
  held = whole;
  TestBuffer<1> kernelWhole(N, H), kernelHeld(N, top + bottom);
  kernelWhole.randomise(H, 11);
  for (int y = top; y < H - bottom; ++y)
    for (int x = 0; x < N + 2; ++x) kernelWhole.at(x, y, 0) = 0.0f;
  for (int y = 0; y < top + bottom; ++y)
    for (int x = 0; x < N + 2; ++x)
      kernelHeld.at(x, y, 0) = kernelWhole.at(x, y < top ? y : y - top + H - bottom, 0);
  const auto convolve = [&](TestBuffer<F>& image, TestBuffer<1>& kernel, bool hold) {
    FakeHost host(threads);
    RealFFFFilter<BufferOf<1>> kernelFft(&host, kernel.array(), H, H);
    if (hold) kernelFft.hold_rows(top, bottom);
    using Product = GatheredSpectrumProduct<BufferOf<F>, BufferOf<1>>;
    const Product product{&kernelFft};
    RealFFFFilter<BufferOf<F>> fft(&host, image.array(), rows, H);
    EXPECT_EQ(kernelFft.forward_rows(0, 4), status::kNoError);
    EXPECT_EQ(fft.forward_rows(1, 4), status::kNoError);
    EXPECT_EQ(fft.convolve_columns(2, 4, &Product::multiply, &product, 1), status::kNoError);
    EXPECT_EQ(fft.inverse_rows(3, 4), status::kNoError);
    EXPECT_TRUE(host.progress_in_range());
    return host.progress_reports();
  };
  const long reportsWhole = convolve(whole, kernelWhole, false);
  EXPECT_EQ(convolve(held, kernelHeld, true), reportsWhole);
  EXPECT_EQ(held.floats, whole.floats) << "N " << N << " H " << H << " top " << top << " bottom " << bottom;
}

TEST(RealFft, AKernelHeldInItsRowsGivesTheWholeBuffersConvolution) {
  check_held_kernel_rows<1>(64, 32, 10, 3, 2, 3);
  check_held_kernel_rows<3>(32, 64, 40, 1, 0, 2);  // the centre row alone
  check_held_kernel_rows<4>(16, 16, 15, 8, 8, 1);  // every row held
}

TEST(RealFft, ProgressCountsAndRange) {
  const int N = 16, H = 8, rows = 5;
  TestBuffer<1> b(N, H);
  b.randomise(rows, 1);
  FakeHost host(3);
  RealFFFFilter<BufferOf<1>> fft(&host, b.array(), rows);
  ASSERT_EQ(fft.forward(2, 5), status::kNoError);
  EXPECT_EQ(host.progress_reports(), rows + N / 2 + 1);
  ASSERT_EQ(fft.inverse(2, 5), status::kNoError);
  EXPECT_EQ(host.progress_reports(), (rows + N / 2 + 1) + (N / 2 + 1 + rows + 1));
  EXPECT_TRUE(host.progress_in_range());
}

TEST(RealFft, RefusedScratchOrCancelReturnsStatusAndLeaksNothing) {
  const int N = 16, H = 8;
  for (int refuse = 1; refuse <= 3; ++refuse) {
    TestBuffer<2> b(N, H);
    b.randomise(H, 2);
    const auto before = b.floats;
    FakeHost host(3);
    host.refuse_allocation(refuse);
    RealFFFFilter<BufferOf<2>> fft(&host, b.array(), H);
    // inverse starts with the column pass: a refused scratch block leaves the buffer untouched.
    EXPECT_EQ(fft.inverse(0, 1), status::kOutOfMemory) << refuse;
    EXPECT_EQ(b.floats, before);
    EXPECT_TRUE(left_clean(host));
  }
  for (long cancel : {1L, 5L, 12L}) {
    TestBuffer<2> b(N, H);
    FakeHost host(3);
    host.cancel_at_progress(cancel);
    RealFFFFilter<BufferOf<2>> fft(&host, b.array(), H);
    EXPECT_EQ(fft.forward(0, 1), status::kCancelled) << cancel;
    EXPECT_TRUE(left_clean(host));
  }
}

}  // namespace
