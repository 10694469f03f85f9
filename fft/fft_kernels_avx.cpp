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

}  // namespace

template <int L>
void fft_complex_avx(float* data, std::uint32_t nn, int isign) {
  static_assert(L % 8 == 0, "whole AVX vectors");
  fft_form::fft_complex_form<Avx, L>(data, nn, isign);
  // Leave the upper halves clear for the SSE code that follows.
  _mm256_zeroupper();
}

template void fft_complex_avx<8>(float*, std::uint32_t, int);
template void fft_complex_avx<16>(float*, std::uint32_t, int);
template void fft_complex_avx<24>(float*, std::uint32_t, int);
template void fft_complex_avx<32>(float*, std::uint32_t, int);
template void fft_complex_avx<40>(float*, std::uint32_t, int);
