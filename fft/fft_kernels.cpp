/*
 * Runs L Fourier transforms side by side, one per lane: a complex value is stored as L real parts
 * followed by L imaginary parts. The complex transform hands its work to the shared form, in AVX
 * or SSE2 as lane count and processor allow. The split step converts between the spectrum of n/2
 * complex values and that of the n real values packed into them. A forward real transform
 * therefore runs the complex transform first and the split second, and an inverse one the reverse.
 */
#include "fft/fft_kernels.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fft/fft_complex_form.h"
#include "fft/fft_kernels_avx.h"
#include "imaging/processor.h"

namespace {

using fft_form::kPi;

#if defined(__SSE2__)
// Four lanes at a time.
struct Sse2 {
  static constexpr int kWidth = 4;
  static __m128 load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, __m128 v) { _mm_storeu_ps(p, v); }
  static __m128 set1(float f) { return _mm_set1_ps(f); }
  static __m128 add(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
  static __m128 sub(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
  static __m128 mul(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
};
// Lanes covered by whole vectors; with L = 5 four go through SSE2 and the last through the scalar
// loop.
template <int L>
constexpr int kVectorLanes = L / 4 * 4;
#else
// No vectors: every lane one by one.
struct Sse2 {
  // Width 0 keeps the vector loops from running, but their bodies must still compile, hence the
  // one-float operations below.
  static constexpr int kWidth = 0;
  static float load(const float* p) { return *p; }
  static void store(float* p, float v) { *p = v; }
  static float set1(float f) { return f; }
  static float add(float a, float b) { return a + b; }
  static float sub(float a, float b) { return a - b; }
  static float mul(float a, float b) { return a * b; }
};
template <int L>
constexpr int kVectorLanes = 0;
#endif

// One split-step pair of lanes (A at bin k, B at bin n/2 - k), with h2 = c2 (A.re - B.re) and
// -c2 (A.im + B.im); c2 is +-1/2, so those products are exact:
//   A.re = fl(fl(h1r + fl(wr h2r)) - fl(wi h2i))     A.im = fl(fl(h1i + fl(wr h2i)) + fl(wi h2r))
//   B.re = fl(fl(h1r - fl(wr h2r)) + fl(wi h2i))     B.im = fl(fl(fl(wr h2i) - h1i) + fl(wi h2r))
template <int L>
inline void split_pair(float* A, float* B, float c2, float wr, float wi) {
#if defined(__SSE2__)
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 vc2 = _mm_set1_ps(c2);
  const __m128 vmc2 = _mm_set1_ps(-c2);
  const __m128 vwr = _mm_set1_ps(wr);
  const __m128 vwi = _mm_set1_ps(wi);
  for (int l = 0; l < kVectorLanes<L>; l += 4) {
    const __m128 are = _mm_loadu_ps(A + l);
    const __m128 aim = _mm_loadu_ps(A + L + l);
    const __m128 bre = _mm_loadu_ps(B + l);
    const __m128 bim = _mm_loadu_ps(B + L + l);
    // All four inputs are loaded before the first store, as A and B are both read and overwritten.
    // The grouping of the sums matches the scalar loop below; regrouping could make a lane's last
    // bits depend on its position.
    const __m128 h1r = _mm_mul_ps(half, _mm_add_ps(are, bre));
    const __m128 h1i = _mm_mul_ps(half, _mm_sub_ps(aim, bim));
    const __m128 h2i = _mm_mul_ps(vc2, _mm_sub_ps(are, bre));
    const __m128 h2r = _mm_mul_ps(vmc2, _mm_add_ps(aim, bim));
    const __m128 rr = _mm_mul_ps(vwr, h2r);
    const __m128 ri = _mm_mul_ps(vwi, h2i);
    const __m128 ir = _mm_mul_ps(vwr, h2i);
    const __m128 ii = _mm_mul_ps(vwi, h2r);
    _mm_storeu_ps(A + l, _mm_sub_ps(_mm_add_ps(h1r, rr), ri));
    _mm_storeu_ps(A + L + l, _mm_add_ps(_mm_add_ps(h1i, ir), ii));
    _mm_storeu_ps(B + l, _mm_add_ps(_mm_sub_ps(h1r, rr), ri));
    _mm_storeu_ps(B + L + l, _mm_add_ps(_mm_sub_ps(ir, h1i), ii));
  }
#endif
  for (int l = kVectorLanes<L>; l < L; ++l) {
    const float are = A[l];
    const float aim = A[L + l];
    const float bre = B[l];
    const float bim = B[L + l];
    const float h1r = 0.5f * (are + bre);
    const float h1i = 0.5f * (aim - bim);
    const float h2i = c2 * (are - bre);
    const float h2r = -c2 * (aim + bim);
    const float rr = wr * h2r;
    const float ri = wi * h2i;
    const float ir = wr * h2i;
    const float ii = wi * h2r;
    A[l] = (h1r + rr) - ri;
    A[L + l] = (h1i + ir) + ii;
    B[l] = (h1r - rr) + ri;
    B[L + l] = (ir - h1i) + ii;
  }
}

}  // namespace

template <int L>
void fft_complex(float* data, std::uint32_t nn, int isign) {
  // The widths of whole AVX vectors, and four lanes, go through its form where the processor
  // has it.
  if constexpr (L == 4 || L % 8 == 0) {
    if (avx_usable()) {
      fft_avx::fft_complex<L>(data, nn, isign);
      return;
    }
  }
  fft_form::fft_complex_form<Sse2, L>(data, nn, isign);
}

template <int L>
void fft_complex_sse2(float* data, std::uint32_t nn, int isign) {
  fft_form::fft_complex_form<Sse2, L>(data, nn, isign);
}

// n counts real values and isign 1 is forward. Nothing here or in fft_complex normalises, so
// forward then inverse returns the input times n/2.
template <int L>
void fft_real_split(float* data, std::uint32_t n, int isign) {
  double theta = kPi / static_cast<double>(n >> 1);
  float c2 = -0.5f;
  if (isign != 1) {
    c2 = 0.5f;
    theta = -theta;
  }
  const double s = std::sin(theta / 2);
  const double wpr = (s * -2.0) * s;
  const double wpi = std::sin(theta);
  // The walk starts at bin 1, since bin 0 is handled after the loop. It runs in double and is
  // rounded to float just for use, which keeps single-precision error from building up.
  double wr = 1.0 + wpr;
  double wi = wpi;
  // Bins k and n/2 - k are done together: n = 16 pairs 1 with 7, 2 with 6 and 3 with 5. Bin n/4
  // would pair with itself and come out unchanged, so the loop stops before it.
  for (std::uint32_t k = 1; k < n / 4; ++k) {
    float* A = data + 2 * static_cast<std::size_t>(k) * L;
    float* B = data + (static_cast<std::size_t>(n) - 2 * k) * L;
    split_pair<L>(A, B, c2, static_cast<float>(wr), static_cast<float>(wi));
    const double t = wr;
    wr = wr + (wr * wpr - wi * wpi);
    wi = wi + (wi * wpr + t * wpi);
  }
  // Bins 0 and n/2 of a real signal are both real, so they share the first complex slot. Forward
  // turns 3 and 1 into 4 and 2; inverse turns these back into 3 and 1.
  float* p0 = data;
  float* p1 = data + L;
  for (int l = 0; l < L; ++l) {
    const float a = p0[l];
    const float b = p1[l];
    if (isign == 1) {
      p0[l] = a + b;
      p1[l] = a - b;
    } else {
      p0[l] = 0.5f * (a + b);
      p1[l] = 0.5f * (a - b);
    }
  }
}

#define DV_FFT_LANES(L)                                          \
  template void fft_complex<L>(float*, std::uint32_t, int);      \
  template void fft_complex_sse2<L>(float*, std::uint32_t, int); \
  template void fft_real_split<L>(float*, std::uint32_t, int);
// The templates are defined in this file, so callers elsewhere can link just the lane counts
// listed here. A new count of 4 or a multiple of 8 also needs its fft_avx counterpart.
DV_FFT_LANES(1)
DV_FFT_LANES(2)
DV_FFT_LANES(3)
DV_FFT_LANES(4)
DV_FFT_LANES(5)
DV_FFT_LANES(8)
DV_FFT_LANES(12)
DV_FFT_LANES(16)
DV_FFT_LANES(20)
DV_FFT_LANES(24)
DV_FFT_LANES(32)
DV_FFT_LANES(40)
#undef DV_FFT_LANES
