// The spectrum product per kernel kind, checked against complex products written out here.
#include "fft/spectrum_product.h"

#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <vector>

#include "tests/support/fake_host.h"

namespace {

using cf = std::complex<double>;

// Random half spectrum of H rows. A row holds 2 * bins pixels of F floats: pixel 2k has the real
// parts of bin k, one per channel, and pixel 2k + 1 the imaginary parts.
template <class Pixel>
struct Spectrum {
  static constexpr int F = kFloatsPerPixel<Pixel>;
  int bins, H;
  std::vector<float> floats;
  // The generator is seeded, so a failing case repeats. Different seeds keep the spectrum and the
  // kernel from being equal.
  Spectrum(int bins_, int h, unsigned seed) : bins(bins_), H(h), floats(size_t(2 * bins_ * F) * h) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-2, 2);
    for (auto& f : floats) f = dist(rng);
  }
  // Points into floats without copying, so this object must outlive the array, and what the
  // product writes shows up in value(). The row stride is in bytes, hence the 4 per float.
  PixelArray<Pixel, false> array() {
    return PixelArray<Pixel, false>(floats.data(), 2 * bins, H, 2 * bins * F * 4, 0, 0, false, 1.0);
  }
  // The imaginary part lies F floats after the real one. For k = 2 and F = 3 the bin starts at
  // float 12 of its row, with channel 1 at floats 13 and 16.
  cf value(int k, int y, int c) const {
    const float* p = &floats[size_t(y) * 2 * bins * F + size_t(2 * k) * F];
    return {p[c], p[F + c]};
  }
};

using Gray = PixelRGB<LayoutGrayPixel<-1>, float, false, 0, 1>;
using RGB = PixelRGB<LayoutRGBAPixel<0, 1, 2, -1>, float, false, 0, 1>;
using RGBx = PixelRGB<LayoutRGBAPixel<0, 1, 2, -1>, float, false, 1, 1>;
using TwoCh = PixelRGB<Layout2ChannelPixel<-1>, float, false, 0, 1>;
using TwoChx = PixelRGB<Layout2ChannelPixel<-1>, float, false, 1, 1>;
using RGBA = PixelRGB<LayoutRGBAPixel<0, 1, 2, 3>, float, true, 0, 1>;
using RGBAx = PixelRGB<LayoutRGBAPixel<0, 1, 2, 3>, float, true, 1, 1>;

// Runs the product and compares every channel with a x factor(kernel, k, y, c).
template <class SP, class KP, class Factor>
void check_product(Factor factor) {
  const int bins = 5, H = 3;  // N = 8: bins 0 .. 4, Nyquist included
  Spectrum<SP> a(bins, H, 1);
  Spectrum<KP> b(bins, H, 2);
  // A deep copy, needed because the product overwrites a in place.
  const Spectrum<SP> before = a;
  FakeHost host(2);
  MultiplyComplexHalfFilter<PixelArray<SP, false>, PixelArray<KP, false>> product(&host);
  product.spectrum = a.array();
  product.kernelSpectrum = b.array();
  ASSERT_EQ(product.execute(3, 7), status::kNoError);
  for (int y = 0; y < H; ++y)
    for (int k = 0; k < bins; ++k)
      for (int c = 0; c < Spectrum<SP>::F; ++c) {
        // The reference is computed in double. Inputs lie within -2 .. 2, so each part of a
        // product is at most 2 * 2 + 2 * 2 = 8, where 1e-5 leaves room for float rounding.
        const cf expected = before.value(k, y, c) * factor(b, k, y, c);
        EXPECT_NEAR(a.value(k, y, c).real(), expected.real(), 1e-5) << k << "," << y << "," << c;
        EXPECT_NEAR(a.value(k, y, c).imag(), expected.imag(), 1e-5) << k << "," << y << "," << c;
      }
  // One report per row is expected, 3 here, however the rows are shared between threads.
  EXPECT_EQ(host.progress_reports(), H);
  EXPECT_TRUE(host.progress_in_range());
}

TEST(SpectrumProduct, OneChannelKernelActsOnEveryChannel) {
  check_product<RGBAx, Gray>([](const Spectrum<Gray>& b, int k, int y, int) { return b.value(k, y, 0); });
}

TEST(SpectrumProduct, KernelWithAlphaIsAppliedChannelByChannelAndTheExtraFollowsAlpha) {
  check_product<RGBAx, RGBA>(
      [](const Spectrum<RGBA>& b, int k, int y, int c) { return b.value(k, y, c < 4 ? c : 3); });
}

TEST(SpectrumProduct, KernelWithoutAlphaActsThroughTheMeanOfItsChannels) {
  check_product<RGBx, RGB>([](const Spectrum<RGB>& b, int k, int y, int) {
    return (b.value(k, y, 0) + b.value(k, y, 1) + b.value(k, y, 2)) / 3.0;
  });
  // Two channels: the mean, so a kernel of equal channels acts as that channel does.
  check_product<TwoChx, TwoCh>([](const Spectrum<TwoCh>& b, int k, int y, int) {
    return (b.value(k, y, 0) + b.value(k, y, 1)) / 2.0;
  });
}

TEST(SpectrumProduct, UnitAndImaginaryKernels) {
  for (const cf factor : {cf(1, 0), cf(0, 1)}) {
    Spectrum<RGB> a(3, 2, 4);
    const Spectrum<RGB> before = a;
    Spectrum<Gray> b(3, 2, 0);
    // A gray pixel is a single float, so real and imaginary parts alternate and the step of 2
    // visits each bin once, replacing all the random values.
    for (size_t i = 0; i < b.floats.size(); i += 2) {
      b.floats[i] = float(factor.real());
      b.floats[i + 1] = float(factor.imag());
    }
    FakeHost host(1);
    MultiplyComplexHalfFilter<PixelArray<RGB, false>, PixelArray<Gray, false>> product(&host);
    product.spectrum = a.array();
    product.kernelSpectrum = b.array();
    ASSERT_EQ(product.execute(0, 1), status::kNoError);
    for (int y = 0; y < 2; ++y)
      for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) {
          const cf v = before.value(k, y, c);
          // Multiplying by i turns (re, im) into (-im, re): 1.5 - 0.5i becomes 0.5 + 1.5i. Factors
          // of 0 and 1 cause no rounding, so the comparison below can be exact.
          const cf expected = factor == cf(1, 0) ? v : cf(-v.imag(), v.real());
          EXPECT_EQ(a.value(k, y, c), expected);
        }
  }
}

}  // namespace
