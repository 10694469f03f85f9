#include "fft/fft_kernels.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// The blocked first stages: at most kBlockValues complex values or kBlockBytes per block.
constexpr std::uint32_t kBlockValues = 1024;
constexpr std::size_t kBlockBytes = 16384;

// The twiddle walk of the stage of span 2 half: theta = 2 pi isign / (2 half),
//   w <- w + w * (wpr + i wpi),  wpr = -2 sin^2(theta / 2),  wpi = sin(theta).
struct StageStep {
  double wpr;
  double wpi;
  void advance(double& wr, double& wi) const {
    const double t = wr;
    wr = wr + (wr * wpr - wi * wpi);
    wi = wi + (wi * wpr + t * wpi);
  }
};
inline StageStep stage_step(std::uint32_t half, int isign) {
  const double theta = (kTwoPi / static_cast<double>(2 * half)) * isign;
  const double s = std::sin(theta / 2);
  return {(s * -2.0) * s, std::sin(theta)};
}

// The lanes done four at a time; the rest go one by one.
#if defined(__SSE2__)
template <int L>
constexpr int kVectorLanes = L / 4 * 4;
#else
template <int L>
constexpr int kVectorLanes = 0;
#endif

// One butterfly on values a and a + half with the twiddle (wr, wi), lane by lane:
//   t = fl(fl(wr B.re) - fl(wi B.im)) + i fl(fl(wr B.im) + fl(wi B.re));  B = A - t;  A = A + t.
template <int L>
inline void butterfly(float* data, std::size_t a, std::uint32_t half, float wr, float wi) {
  float* A = data + 2 * a * L;
  float* B = data + 2 * (a + half) * L;
#if defined(__SSE2__)
  // Four lanes at a time: the same products, sums and roundings as below.
  const __m128 vwr = _mm_set1_ps(wr);
  const __m128 vwi = _mm_set1_ps(wi);
  for (int l = 0; l < kVectorLanes<L>; l += 4) {
    const __m128 br = _mm_loadu_ps(B + l);
    const __m128 bi = _mm_loadu_ps(B + L + l);
    const __m128 tr = _mm_sub_ps(_mm_mul_ps(vwr, br), _mm_mul_ps(vwi, bi));
    const __m128 ti = _mm_add_ps(_mm_mul_ps(vwr, bi), _mm_mul_ps(vwi, br));
    const __m128 ar = _mm_loadu_ps(A + l);
    const __m128 ai = _mm_loadu_ps(A + L + l);
    _mm_storeu_ps(B + l, _mm_sub_ps(ar, tr));
    _mm_storeu_ps(B + L + l, _mm_sub_ps(ai, ti));
    _mm_storeu_ps(A + l, _mm_add_ps(ar, tr));
    _mm_storeu_ps(A + L + l, _mm_add_ps(ai, ti));
  }
#endif
  for (int l = kVectorLanes<L>; l < L; ++l) {
    const float br = B[l];
    const float bi = B[L + l];
    const float tr = wr * br - wi * bi;
    const float ti = wr * bi + wi * br;
    const float ar = A[l];
    const float ai = A[L + l];
    B[l] = ar - tr;
    B[L + l] = ai - ti;
    A[l] = ar + tr;
    A[L + l] = ai + ti;
  }
}

// Two stages at once on the four values a, a + half, a + 2 half, a + 3 half: the butterflies of
// the stage of span 2 half on (a, a + half) and (a + 2 half, a + 3 half) with the twiddle w1,
// then those of the stage of span 4 half on (a, a + 2 half) with w2 and (a + half, a + 3 half)
// with w3, each exactly as butterfly<L> forms it. The values stay in registers between the two
// stages, so each is loaded and stored once instead of twice.
template <int L>
inline void butterfly_pair(float* data, std::size_t a, std::uint32_t half, const float (&w)[6]) {
  float* P0 = data + 2 * a * L;
  float* P1 = data + 2 * (a + half) * L;
  float* P2 = data + 2 * (a + 2 * std::size_t(half)) * L;
  float* P3 = data + 2 * (a + 3 * std::size_t(half)) * L;
#if defined(__SSE2__)
  for (int l = 0; l < kVectorLanes<L>; l += 4) {
    __m128 r0 = _mm_loadu_ps(P0 + l);
    __m128 i0 = _mm_loadu_ps(P0 + L + l);
    __m128 r1 = _mm_loadu_ps(P1 + l);
    __m128 i1 = _mm_loadu_ps(P1 + L + l);
    __m128 r2 = _mm_loadu_ps(P2 + l);
    __m128 i2 = _mm_loadu_ps(P2 + L + l);
    __m128 r3 = _mm_loadu_ps(P3 + l);
    __m128 i3 = _mm_loadu_ps(P3 + L + l);
    const auto step = [](__m128& ar, __m128& ai, __m128& br, __m128& bi, float wr, float wi) {
      const __m128 vwr = _mm_set1_ps(wr);
      const __m128 vwi = _mm_set1_ps(wi);
      const __m128 tr = _mm_sub_ps(_mm_mul_ps(vwr, br), _mm_mul_ps(vwi, bi));
      const __m128 ti = _mm_add_ps(_mm_mul_ps(vwr, bi), _mm_mul_ps(vwi, br));
      br = _mm_sub_ps(ar, tr);
      bi = _mm_sub_ps(ai, ti);
      ar = _mm_add_ps(ar, tr);
      ai = _mm_add_ps(ai, ti);
    };
    step(r0, i0, r1, i1, w[0], w[1]);
    step(r2, i2, r3, i3, w[0], w[1]);
    step(r0, i0, r2, i2, w[2], w[3]);
    step(r1, i1, r3, i3, w[4], w[5]);
    _mm_storeu_ps(P0 + l, r0);
    _mm_storeu_ps(P0 + L + l, i0);
    _mm_storeu_ps(P1 + l, r1);
    _mm_storeu_ps(P1 + L + l, i1);
    _mm_storeu_ps(P2 + l, r2);
    _mm_storeu_ps(P2 + L + l, i2);
    _mm_storeu_ps(P3 + l, r3);
    _mm_storeu_ps(P3 + L + l, i3);
  }
#endif
  for (int l = kVectorLanes<L>; l < L; ++l) {
    float r[4] = {P0[l], P1[l], P2[l], P3[l]};
    float i[4] = {P0[L + l], P1[L + l], P2[L + l], P3[L + l]};
    const auto step = [&](int A, int B, float wr, float wi) {
      const float tr = wr * r[B] - wi * i[B];
      const float ti = wr * i[B] + wi * r[B];
      r[B] = r[A] - tr;
      i[B] = i[A] - ti;
      r[A] = r[A] + tr;
      i[A] = i[A] + ti;
    };
    step(0, 1, w[0], w[1]);
    step(2, 3, w[0], w[1]);
    step(0, 2, w[2], w[3]);
    step(1, 3, w[4], w[5]);
    P0[l] = r[0];
    P0[L + l] = i[0];
    P1[l] = r[1];
    P1[L + l] = i[1];
    P2[l] = r[2];
    P2[L + l] = i[2];
    P3[l] = r[3];
    P3[L + l] = i[3];
  }
}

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
  if (nn < 2) return;

  // Bit-reversal reordering; b runs as a reversed counter alongside a.
  std::uint32_t b = 0;
  for (std::uint32_t a = 0; a < nn; ++a) {
    if (b > a) {
      float* pa = data + 2 * static_cast<std::size_t>(a) * L;
      float* pb = data + 2 * static_cast<std::size_t>(b) * L;
      float t[2 * L];
      std::memcpy(t, pa, sizeof t);
      std::memcpy(pa, pb, sizeof t);
      std::memcpy(pb, t, sizeof t);
    }
    std::uint32_t m = nn >> 1;
    while (m >= 1 && b >= m) {
      b -= m;
      m >>= 1;
    }
    b += m;
  }

  // The first stages run block by block: a block of about 16 KiB goes through every stage whose
  // span fits it while it stays in the first-level cache. Butterflies of one stage in different
  // blocks are independent, so the order changes no result.
  std::uint32_t block = nn;
  while (block > 2 && (block > kBlockValues || std::size_t(block) * 2 * L * sizeof(float) > kBlockBytes)) {
    block >>= 1;
  }
  // Twiddles of stage `half` (< block) at offset half - 1.
  float twr[kBlockValues - 1];
  float twi[kBlockValues - 1];
  for (std::uint32_t half = 1; half < block; half <<= 1) {
    const StageStep w = stage_step(half, isign);
    double wr = 1.0;
    double wi = 0.0;
    for (std::uint32_t k = 0; k < half; ++k) {
      twr[half - 1 + k] = static_cast<float>(wr);
      twi[half - 1 + k] = static_cast<float>(wi);
      w.advance(wr, wi);
    }
  }
  // Stages go two at a time where two are left (butterfly_pair), else one.
  for (std::size_t first = 0; first < nn; first += block) {
    for (std::uint32_t half = 1; half < block;) {
      const float* fr = twr + (half - 1);
      const float* fi = twi + (half - 1);
      if (2 * half < block) {
        const float* gr = twr + (2 * half - 1);
        const float* gi = twi + (2 * half - 1);
        for (std::size_t b = first; b < first + block; b += 4 * std::size_t(half)) {
          for (std::uint32_t k = 0; k < half; ++k) {
            const float w[6] = {fr[k], fi[k], gr[k], gi[k], gr[k + half], gi[k + half]};
            butterfly_pair<L>(data, b + k, half, w);
          }
        }
        half <<= 2;
      } else {
        for (std::size_t b = first; b < first + block; b += 2 * std::size_t(half)) {
          for (std::uint32_t k = 0; k < half; ++k) butterfly<L>(data, b + k, half, fr[k], fi[k]);
        }
        half <<= 1;
      }
    }
  }

  // The remaining stages of span 2 * half values over the whole sequence, k outer, so that each
  // twiddle is walked once; two at a time where two are left. The second stage's twiddles at k
  // and k + half come from two walks of its recurrence, the second started half steps on, so
  // each has the value the one walk would give.
  for (std::uint32_t half = block; half < nn;) {
    const StageStep w = stage_step(half, isign);
    double wr = 1.0;
    double wi = 0.0;
    if (2 * half < nn) {
      const StageStep v = stage_step(2 * half, isign);
      double vr = 1.0;
      double vi = 0.0;
      double ur = 1.0;
      double ui = 0.0;
      for (std::uint32_t k = 0; k < half; ++k) v.advance(ur, ui);
      const std::size_t span = 4 * static_cast<std::size_t>(half);
      for (std::uint32_t k = 0; k < half; ++k) {
        const float f[6] = {static_cast<float>(wr), static_cast<float>(wi), static_cast<float>(vr),
                            static_cast<float>(vi), static_cast<float>(ur), static_cast<float>(ui)};
        for (std::size_t a = k; a < nn; a += span) butterfly_pair<L>(data, a, half, f);
        w.advance(wr, wi);
        v.advance(vr, vi);
        v.advance(ur, ui);
      }
      half <<= 2;
    } else {
      const std::size_t span = 2 * static_cast<std::size_t>(half);
      for (std::uint32_t k = 0; k < half; ++k) {
        const float fr = static_cast<float>(wr);
        const float fi = static_cast<float>(wi);
        for (std::size_t a = k; a < nn; a += span) butterfly<L>(data, a, half, fr, fi);
        w.advance(wr, wi);
      }
      half <<= 1;
    }
  }
}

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
  double wr = 1.0 + wpr;
  double wi = wpi;
  for (std::uint32_t k = 1; k < n / 4; ++k) {
    float* A = data + 2 * static_cast<std::size_t>(k) * L;
    float* B = data + (static_cast<std::size_t>(n) - 2 * k) * L;
    split_pair<L>(A, B, c2, static_cast<float>(wr), static_cast<float>(wi));
    const double t = wr;
    wr = wr + (wr * wpr - wi * wpi);
    wi = wi + (wi * wpr + t * wpi);
  }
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

#define DV_FFT_LANES(L)                                     \
  template void fft_complex<L>(float*, std::uint32_t, int); \
  template void fft_real_split<L>(float*, std::uint32_t, int);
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
