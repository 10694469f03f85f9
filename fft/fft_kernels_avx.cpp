// The AVX form of the complex FFT: eight lanes per vector. This file alone is compiled for AVX
// (without FMA, so that products and sums round as in the SSE2 form).
#include "fft/fft_kernels_avx.h"

#include <immintrin.h>

#include "fft/fft_complex_form.h"

namespace {

struct Avx {
  static constexpr int kWidth = 8;
  static __m256 load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, __m256 v) { _mm256_storeu_ps(p, v); }
  static __m256 set1(float f) { return _mm256_set1_ps(f); }
  static __m256 add(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
  static __m256 sub(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
  static __m256 mul(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
};

// Four lanes: one vector holds a whole complex value, its real parts below and its imaginary
// parts above.
struct AvxComplex4 {};

}  // namespace

namespace fft_form {
namespace {

// The butterfly of butterfly<V, 4> on whole values: with B' = B's halves swapped,
//   t = (wr, wr) B + (-wi, wi) B' = (fl(wr B.re) + fl(-wi B.im), fl(wr B.im) + fl(wi B.re)),
// and x + (-y) is x - y exactly, so t and the results are those of the lane form.
inline void complex4_step(__m256& a, __m256& b, float wr, float wi) {
  const __m256 vwr = _mm256_set1_ps(wr);
  const __m256 vwi = _mm256_setr_ps(-wi, -wi, -wi, -wi, wi, wi, wi, wi);
  const __m256 swapped = _mm256_permute2f128_ps(b, b, 0x01);
  const __m256 t = _mm256_add_ps(_mm256_mul_ps(vwr, b), _mm256_mul_ps(vwi, swapped));
  b = _mm256_sub_ps(a, t);
  a = _mm256_add_ps(a, t);
}

template <>
inline void butterfly<AvxComplex4, 4>(float* data, std::size_t a, std::uint32_t half, float wr, float wi) {
  float* A = data + 8 * a;
  float* B = data + 8 * (a + half);
  __m256 va = _mm256_loadu_ps(A);
  __m256 vb = _mm256_loadu_ps(B);
  complex4_step(va, vb, wr, wi);
  _mm256_storeu_ps(A, va);
  _mm256_storeu_ps(B, vb);
}

template <>
inline void butterfly_pair<AvxComplex4, 4>(float* data, std::size_t a, std::uint32_t half,
                                           const float (&w)[6]) {
  float* P0 = data + 8 * a;
  float* P1 = data + 8 * (a + half);
  float* P2 = data + 8 * (a + 2 * std::size_t(half));
  float* P3 = data + 8 * (a + 3 * std::size_t(half));
  __m256 v0 = _mm256_loadu_ps(P0);
  __m256 v1 = _mm256_loadu_ps(P1);
  __m256 v2 = _mm256_loadu_ps(P2);
  __m256 v3 = _mm256_loadu_ps(P3);
  complex4_step(v0, v1, w[0], w[1]);
  complex4_step(v2, v3, w[0], w[1]);
  complex4_step(v0, v2, w[2], w[3]);
  complex4_step(v1, v3, w[4], w[5]);
  _mm256_storeu_ps(P0, v0);
  _mm256_storeu_ps(P1, v1);
  _mm256_storeu_ps(P2, v2);
  _mm256_storeu_ps(P3, v3);
}

}  // namespace
}  // namespace fft_form

namespace fft_avx {

template <int L>
void fft_complex(float* data, std::uint32_t nn, int isign) {
  static_assert(L == 4 || L % 8 == 0, "whole AVX vectors, or whole values of four lanes");
  if constexpr (L == 4) {
    fft_form::fft_complex_form<AvxComplex4, L>(data, nn, isign);
  } else {
    fft_form::fft_complex_form<Avx, L>(data, nn, isign);
  }
  // Leave the upper halves clear for the SSE code that follows.
  _mm256_zeroupper();
}

template void fft_complex<4>(float*, std::uint32_t, int);

template void fft_complex<8>(float*, std::uint32_t, int);
template void fft_complex<16>(float*, std::uint32_t, int);
template void fft_complex<24>(float*, std::uint32_t, int);
template void fft_complex<32>(float*, std::uint32_t, int);
template void fft_complex<40>(float*, std::uint32_t, int);

}  // namespace fft_avx
