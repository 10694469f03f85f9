// The 1-D kernels against a direct double-precision DFT, worked examples, and lane independence.
#include "fft/fft_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "fft/fft_kernels_avx.h"
#include "imaging/processor.h"

namespace {

using cd = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

std::vector<cd> direct_dft(const std::vector<cd>& x, int sign) {
  const size_t n = x.size();
  std::vector<cd> X(n);
  for (size_t k = 0; k < n; ++k) {
    cd sum = 0;
    for (size_t j = 0; j < n; ++j)
      sum += x[j] * std::polar(1.0, sign * 2 * kPi * double(j * k % n) / double(n));
    X[k] = sum;
  }
  return X;
}

std::vector<float> random_floats(size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(count);
  for (auto& f : v) f = dist(rng);
  return v;
}

// Float rounding grows with log2(n) and the magnitude of the result (at most n for inputs in
// [-1, 1]); 1e-6 x n x (log2 n + 1) is about ten times the error a correct transform shows, and
// a wrong twiddle or sign gives errors of order 1.
double tolerance(size_t n) { return 1e-6 * double(n) * (std::log2(double(n)) + 1); }

TEST(FftComplex, MatchesDirectTransformBothDirections) {
  // Up to 1024 values every stage runs in first-level blocks; 2048 and 4096 add one stage and
  // a pair of stages over the whole sequence.
  for (uint32_t nn : {2u, 4u, 8u, 32u, 256u, 1024u, 2048u, 4096u}) {
    for (int sign : {+1, -1}) {
      auto data = random_floats(2 * nn, nn * 7 + (sign > 0));
      std::vector<cd> x(nn);
      for (uint32_t k = 0; k < nn; ++k) x[k] = cd(data[2 * k], data[2 * k + 1]);
      fft_complex<1>(data.data(), nn, sign);
      const auto X = direct_dft(x, sign);
      for (uint32_t k = 0; k < nn; ++k) {
        ASSERT_NEAR(data[2 * k], X[k].real(), tolerance(nn)) << "nn " << nn << " sign " << sign << " k " << k;
        ASSERT_NEAR(data[2 * k + 1], X[k].imag(), tolerance(nn))
            << "nn " << nn << " sign " << sign << " k " << k;
      }
    }
  }
}

TEST(FftComplex, WorkedExamples) {
  std::vector<float> one = {3, 4};
  fft_complex<1>(one.data(), 1, +1);
  EXPECT_EQ(one, (std::vector<float>{3, 4}));
  fft_complex<1>(one.data(), 0, +1);
  EXPECT_EQ(one, (std::vector<float>{3, 4}));

  for (int sign : {+1, -1}) {
    std::vector<float> two = {1, 2, 5, 7};  // z0 = 1 + 2i, z1 = 5 + 7i
    fft_complex<1>(two.data(), 2, sign);
    EXPECT_EQ(two, (std::vector<float>{6, 9, -4, -5}));
  }
  // (0, 1, 0, 0) becomes (1, i, -1, -i) forward and (1, -i, -1, i) inverse.
  for (int sign : {+1, -1}) {
    std::vector<float> z = {0, 0, 1, 0, 0, 0, 0, 0};
    fft_complex<1>(z.data(), 4, sign);
    const float expected[8] = {1, 0, 0, float(sign), -1, 0, 0, float(-sign)};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(z[i], expected[i], 1e-7) << "sign " << sign << " i " << i;
  }
}

// The forward pair's packed half spectrum against the direct DFT of the real samples.
TEST(FftRealSplit, ForwardPairGivesPackedHalfSpectrum) {
  for (uint32_t n : {2u, 4u, 8u, 16u, 512u}) {
    auto data = random_floats(n, n);
    std::vector<cd> x(data.begin(), data.end());
    fft_complex<1>(data.data(), n / 2, +1);
    fft_real_split<1>(data.data(), n, +1);
    const auto X = direct_dft(x, +1);
    EXPECT_NEAR(data[0], X[0].real(), tolerance(n)) << "n " << n;
    EXPECT_NEAR(data[1], X[n / 2].real(), tolerance(n)) << "n " << n;
    for (uint32_t k = 1; k < n / 2; ++k) {
      EXPECT_NEAR(data[2 * k], X[k].real(), tolerance(n)) << "n " << n << " k " << k;
      EXPECT_NEAR(data[2 * k + 1], X[k].imag(), tolerance(n)) << "n " << n << " k " << k;
    }
  }
}

TEST(FftRealSplit, WorkedExamples) {
  // Samples 0,1,0,0,0,0,0,0: X0 = 1, X4 = -1, X1 = (r, r), X2 = (0, 1), X3 = (-r, r).
  std::vector<float> d = {0, 1, 0, 0, 0, 0, 0, 0};
  fft_complex<1>(d.data(), 4, +1);
  fft_real_split<1>(d.data(), 8, +1);
  const float r = std::sqrt(0.5f);
  const float expected[8] = {1, -1, r, r, 0, 1, -r, r};
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(d[i], expected[i], 1e-6) << i;

  std::vector<float> half(8, 0.5f);
  fft_complex<1>(half.data(), 4, +1);
  fft_real_split<1>(half.data(), 8, +1);
  EXPECT_EQ(half, (std::vector<float>{4, 0, 0, 0, 0, 0, 0, 0}));

  std::vector<float> two = {3, 1};
  fft_real_split<1>(two.data(), 2, +1);
  EXPECT_EQ(two, (std::vector<float>{4, 2}));
  two = {3, 1};
  fft_real_split<1>(two.data(), 2, -1);
  EXPECT_EQ(two, (std::vector<float>{2, 1}));

  // n = 4 changes only pixels 0 and 1.
  std::vector<float> four = {3, 1, 7, 9};
  fft_real_split<1>(four.data(), 4, +1);
  EXPECT_EQ(four, (std::vector<float>{4, 2, 7, 9}));

  // Every isign other than 1 is the inverse.
  for (int isign : {0, 2}) {
    auto a = random_floats(16, 3);
    auto b = a;
    fft_real_split<1>(a.data(), 16, isign);
    fft_real_split<1>(b.data(), 16, -1);
    EXPECT_EQ(a, b) << "isign " << isign;
  }
}

TEST(FftRoundTrip, ForwardThenInverseScalesByTheLength) {
  const uint32_t n = 64;
  const auto input = random_floats(n, 11);
  auto d = input;
  fft_complex<1>(d.data(), n / 2, +1);
  fft_real_split<1>(d.data(), n, +1);
  fft_real_split<1>(d.data(), n, -1);
  fft_complex<1>(d.data(), n / 2, -1);
  for (uint32_t i = 0; i < n; ++i) EXPECT_NEAR(d[i], input[i] * (n / 2), 1e-4) << i;

  d = input;
  fft_complex<1>(d.data(), n / 2, +1);
  fft_complex<1>(d.data(), n / 2, -1);
  for (uint32_t i = 0; i < n; ++i) EXPECT_NEAR(d[i], input[i] * (n / 2), 1e-4) << i;
}

// Every lane of a wide pixel gives, bit for bit, the one-lane result on its own sequence, and a
// NaN or infinity stays in its lane.
template <int L>
void check_lanes_independent(uint32_t n = 32) {
  auto wide = random_floats(n * L, 100 + L);
  wide[5 * L + 0] = std::numeric_limits<float>::quiet_NaN();
  if (L > 1) wide[7 * L + 1] = std::numeric_limits<float>::infinity();
  std::vector<std::vector<float>> lanes(L, std::vector<float>(n));
  for (int l = 0; l < L; ++l)
    for (uint32_t j = 0; j < n; ++j) lanes[l][j] = wide[j * L + l];
  for (int sign : {+1, -1}) {
    fft_complex<L>(wide.data(), n / 2, sign);
    fft_real_split<L>(wide.data(), n, sign);
    for (auto& lane : lanes) {
      fft_complex<1>(lane.data(), n / 2, sign);
      fft_real_split<1>(lane.data(), n, sign);
    }
  }
  for (int l = 0; l < L; ++l) {
    for (uint32_t j = 0; j < n; ++j) {
      const float a = wide[j * L + l];
      const float b = lanes[l][j];
      if (std::isnan(b)) {
        EXPECT_TRUE(std::isnan(a)) << "lane " << l;
      } else {
        EXPECT_EQ(a, b) << "L " << L << " lane " << l << " j " << j;
      }
      if (l >= 2) {
        EXPECT_TRUE(std::isfinite(a)) << "lane " << l << " caught a non-finite value";
      }
    }
  }
}

TEST(FftLanes, EachLaneMatchesTheOneLaneForm) {
  check_lanes_independent<2>();
  check_lanes_independent<3>();
  check_lanes_independent<4>();
  check_lanes_independent<5>();
  check_lanes_independent<8>();
  check_lanes_independent<12>();
  check_lanes_independent<20>();
  // Long enough for the stages beyond the first-level blocks: two pairs of them (32 lanes), and
  // one stage alone (8 lanes).
  check_lanes_independent<32>(2048);
  check_lanes_independent<8>(1024);
}

// The AVX form gives the SSE2 form's floats bit for bit, NaN and infinity included, in the
// first-level blocks and in the stages beyond them; run where the processor has AVX.
template <int L>
void check_avx_matches_sse2(uint32_t nn) {
  auto a = random_floats(2 * size_t(nn) * L, 300 + L + nn);
  if (nn >= 8) {
    a[3 * L + 1] = std::numeric_limits<float>::quiet_NaN();
    a[9 * L + 2] = -std::numeric_limits<float>::infinity();
  }
  auto b = a;
  for (int sign : {+1, -1}) {
    fft_avx::fft_complex<L>(a.data(), nn, sign);
    fft_complex_sse2<L>(b.data(), nn, sign);
  }
  ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << "L " << L << " nn " << nn;
}

TEST(FftLanes, AvxFormMatchesSse2Form) {
  if (!avx_usable()) GTEST_SKIP() << "no AVX on this processor";
  for (uint32_t nn : {1u, 2u, 8u, 64u, 1024u, 2048u}) {
    check_avx_matches_sse2<4>(nn);
    check_avx_matches_sse2<8>(nn);
    check_avx_matches_sse2<16>(nn);
    check_avx_matches_sse2<24>(nn);
    check_avx_matches_sse2<32>(nn);
    check_avx_matches_sse2<40>(nn);
  }
}

}  // namespace
