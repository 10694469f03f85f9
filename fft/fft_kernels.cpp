#include "fft/fft_kernels.h"

#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// fl(s + w * x): product and sum in double, narrowed once.
inline float fma_narrow(float s, double w, float x) {
  return static_cast<float>(static_cast<double>(s) + w * static_cast<double>(x));
}
// fl(w * x).
inline float mul_narrow(double w, float x) { return static_cast<float>(w * static_cast<double>(x)); }

// Twiddles of one stage held at once when its span is short.
constexpr std::uint32_t kStageTwiddles = 256;

// One butterfly on values a and a + half with the twiddle (wr, wi), lane by lane:
//   t = fl(fl(wr B.re) - wi B.im) + i fl(fl(wr B.im) + wi B.re);  B = A - t;  A = A + t.
template <int L>
inline void butterfly(float* data, std::size_t a, std::uint32_t half, double wr, double wi) {
  float* A = data + 2 * a * L;
  float* B = data + 2 * (a + half) * L;
  int l = 0;
#if defined(__SSE2__)
  // Four lanes at a time: the same double products and the same roundings as below.
  const __m128d vwr = _mm_set1_pd(wr);
  const __m128d vwi = _mm_set1_pd(wi);
  for (; l + 4 <= L; l += 4) {
    const __m128 br = _mm_loadu_ps(B + l);
    const __m128 bi = _mm_loadu_ps(B + L + l);
    const __m128d brLo = _mm_cvtps_pd(br);
    const __m128d brHi = _mm_cvtps_pd(_mm_movehl_ps(br, br));
    const __m128d biLo = _mm_cvtps_pd(bi);
    const __m128d biHi = _mm_cvtps_pd(_mm_movehl_ps(bi, bi));
    // fl(wr x), widened again.
    const __m128d rLo = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(vwr, brLo)));
    const __m128d rHi = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(vwr, brHi)));
    const __m128d iLo = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(vwr, biLo)));
    const __m128d iHi = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(vwr, biHi)));
    const __m128 tr = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(rLo, _mm_mul_pd(vwi, biLo))),
                                    _mm_cvtpd_ps(_mm_sub_pd(rHi, _mm_mul_pd(vwi, biHi))));
    const __m128 ti = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(iLo, _mm_mul_pd(vwi, brLo))),
                                    _mm_cvtpd_ps(_mm_add_pd(iHi, _mm_mul_pd(vwi, brHi))));
    const __m128 ar = _mm_loadu_ps(A + l);
    const __m128 ai = _mm_loadu_ps(A + L + l);
    _mm_storeu_ps(B + l, _mm_sub_ps(ar, tr));
    _mm_storeu_ps(B + L + l, _mm_sub_ps(ai, ti));
    _mm_storeu_ps(A + l, _mm_add_ps(ar, tr));
    _mm_storeu_ps(A + L + l, _mm_add_ps(ai, ti));
  }
#endif
  for (; l < L; ++l) {
    const float br = B[l];
    const float bi = B[L + l];
    const float tr = fma_narrow(mul_narrow(wr, br), -wi, bi);
    const float ti = fma_narrow(mul_narrow(wr, bi), wi, br);
    const float ar = A[l];
    const float ai = A[L + l];
    B[l] = ar - tr;
    B[L + l] = ai - ti;
    A[l] = ar + tr;
    A[L + l] = ai + ti;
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
      for (int l = 0; l < 2 * L; ++l) std::swap(pa[l], pb[l]);
    }
    std::uint32_t m = nn >> 1;
    while (m >= 1 && b >= m) {
      b -= m;
      m >>= 1;
    }
    b += m;
  }

  // Butterfly stages of span 2 * half values.
  for (std::uint32_t half = 1; half < nn; half <<= 1) {
    const double theta = (kTwoPi / static_cast<double>(2 * half)) * isign;
    const double s = std::sin(theta / 2);
    const double wpr = (s * -2.0) * s;
    const double wpi = std::sin(theta);
    const std::size_t span = 2 * static_cast<std::size_t>(half);
    if (half <= kStageTwiddles) {
      // Short spans: the stage's twiddles come from the same recurrence into a small table, so
      // that the butterflies can run in memory order, one pass over the data per stage.
      double wr[kStageTwiddles];
      double wi[kStageTwiddles];
      wr[0] = 1.0;
      wi[0] = 0.0;
      for (std::uint32_t k = 1; k < half; ++k) {
        wr[k] = wr[k - 1] + (wr[k - 1] * wpr - wi[k - 1] * wpi);
        wi[k] = wi[k - 1] + (wi[k - 1] * wpr + wr[k - 1] * wpi);
      }
      for (std::size_t block = 0; block < nn; block += span) {
        for (std::uint32_t k = 0; k < half; ++k) butterfly<L>(data, block + k, half, wr[k], wi[k]);
      }
    } else {
      double wr = 1.0;
      double wi = 0.0;
      for (std::uint32_t k = 0; k < half; ++k) {
        for (std::size_t a = k; a < nn; a += span) butterfly<L>(data, a, half, wr, wi);
        const double t = wr;
        wr = wr + (wr * wpr - wi * wpi);
        wi = wi + (wi * wpr + t * wpi);
      }
    }
  }
}

template <int L>
void fft_real_split(float* data, std::uint32_t n, int isign) {
  double theta = kPi / static_cast<double>(n >> 1);
  double c2 = -0.5;
  if (isign != 1) {
    c2 = 0.5;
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
    for (int l = 0; l < L; ++l) {
      const float are = A[l];
      const float aim = A[L + l];
      const float bre = B[l];
      const float bim = B[L + l];
      const float h1r = 0.5f * (are + bre);
      const float h1i = 0.5f * (aim - bim);
      const float h2i = mul_narrow(c2, are - bre);
      const float h2r = mul_narrow(-c2, aim + bim);
      A[l] = fma_narrow(fma_narrow(h1r, wr, h2r), -wi, h2i);
      A[L + l] = fma_narrow(fma_narrow(h1i, wr, h2i), wi, h2r);
      B[l] = fma_narrow(fma_narrow(h1r, -wr, h2r), wi, h2i);
      B[L + l] = fma_narrow(fma_narrow(-h1i, wr, h2i), wi, h2r);
    }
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
DV_FFT_LANES(20)
#undef DV_FFT_LANES
