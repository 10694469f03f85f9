// The in-place complex FFT of fft_complex (fft_kernels.h) over a vector policy V, for the
// instruction sets that run it: fft_kernels.cpp (SSE2, or no vectors) and fft_kernels_avx.cpp.
// V gives a vector of V::kWidth floats (0: none) with unaligned load and store, set1, add, sub
// and mul, each the IEEE single operation on every float; so every policy gives every lane
// the same roundings, and the same results bit for bit.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fft_form {

// Constants carry no code; like every namespace-scope constant they have internal linkage.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// The blocked first stages: at most kBlockValues complex values or kBlockBytes per block.
constexpr std::uint32_t kBlockValues = 1024;
constexpr std::size_t kBlockBytes = 16384;

// Internal linkage: each instruction set's file keeps its own copy of every function here, so
// that no copy compiled for AVX can stand in for the SSE2 one at link time.
namespace {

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

template <class V>
constexpr int vector_width() {
  return V::kWidth > 0 ? V::kWidth : 1;
}
// The lanes done V::kWidth at a time; the rest go one by one.
template <class V, int L>
constexpr int vector_lanes() {
  return V::kWidth > 0 ? L / V::kWidth * V::kWidth : 0;
}

// One butterfly on values a and a + half with the twiddle (wr, wi), lane by lane:
//   t = fl(fl(wr B.re) - fl(wi B.im)) + i fl(fl(wr B.im) + fl(wi B.re));  B = A - t;  A = A + t.
template <class V, int L>
inline void butterfly(float* data, std::size_t a, std::uint32_t half, float wr, float wi) {
  float* A = data + 2 * a * L;
  float* B = data + 2 * (a + half) * L;
  // V::kWidth lanes at a time: the same products, sums and roundings as below.
  constexpr int kVector = vector_lanes<V, L>();
  const auto vwr = V::set1(wr);
  const auto vwi = V::set1(wi);
  for (int l = 0; l < kVector; l += vector_width<V>()) {
    const auto br = V::load(B + l);
    const auto bi = V::load(B + L + l);
    const auto tr = V::sub(V::mul(vwr, br), V::mul(vwi, bi));
    const auto ti = V::add(V::mul(vwr, bi), V::mul(vwi, br));
    const auto ar = V::load(A + l);
    const auto ai = V::load(A + L + l);
    V::store(B + l, V::sub(ar, tr));
    V::store(B + L + l, V::sub(ai, ti));
    V::store(A + l, V::add(ar, tr));
    V::store(A + L + l, V::add(ai, ti));
  }
  for (int l = kVector; l < L; ++l) {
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
template <class V, int L>
inline void butterfly_pair(float* data, std::size_t a, std::uint32_t half, const float (&w)[6]) {
  float* P0 = data + 2 * a * L;
  float* P1 = data + 2 * (a + half) * L;
  float* P2 = data + 2 * (a + 2 * std::size_t(half)) * L;
  float* P3 = data + 2 * (a + 3 * std::size_t(half)) * L;
  constexpr int kVector = vector_lanes<V, L>();
  for (int l = 0; l < kVector; l += vector_width<V>()) {
    auto r0 = V::load(P0 + l);
    auto i0 = V::load(P0 + L + l);
    auto r1 = V::load(P1 + l);
    auto i1 = V::load(P1 + L + l);
    auto r2 = V::load(P2 + l);
    auto i2 = V::load(P2 + L + l);
    auto r3 = V::load(P3 + l);
    auto i3 = V::load(P3 + L + l);
    const auto step = [](auto& ar, auto& ai, auto& br, auto& bi, float wr, float wi) {
      const auto vwr = V::set1(wr);
      const auto vwi = V::set1(wi);
      const auto tr = V::sub(V::mul(vwr, br), V::mul(vwi, bi));
      const auto ti = V::add(V::mul(vwr, bi), V::mul(vwi, br));
      br = V::sub(ar, tr);
      bi = V::sub(ai, ti);
      ar = V::add(ar, tr);
      ai = V::add(ai, ti);
    };
    step(r0, i0, r1, i1, w[0], w[1]);
    step(r2, i2, r3, i3, w[0], w[1]);
    step(r0, i0, r2, i2, w[2], w[3]);
    step(r1, i1, r3, i3, w[4], w[5]);
    V::store(P0 + l, r0);
    V::store(P0 + L + l, i0);
    V::store(P1 + l, r1);
    V::store(P1 + L + l, i1);
    V::store(P2 + l, r2);
    V::store(P2 + L + l, i2);
    V::store(P3 + l, r3);
    V::store(P3 + L + l, i3);
  }
  for (int l = kVector; l < L; ++l) {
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

template <class V, int L>
void fft_complex_form(float* data, std::uint32_t nn, int isign) {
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
            butterfly_pair<V, L>(data, b + k, half, w);
          }
        }
        half <<= 2;
      } else {
        for (std::size_t b = first; b < first + block; b += 2 * std::size_t(half)) {
          for (std::uint32_t k = 0; k < half; ++k) butterfly<V, L>(data, b + k, half, fr[k], fi[k]);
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
        for (std::size_t a = k; a < nn; a += span) butterfly_pair<V, L>(data, a, half, f);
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
        for (std::size_t a = k; a < nn; a += span) butterfly<V, L>(data, a, half, fr, fi);
        w.advance(wr, wi);
      }
      half <<= 1;
    }
  }
}

}  // namespace
}  // namespace fft_form
