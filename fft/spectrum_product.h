// MultiplyComplexHalfFilter: the bin-by-bin product of an image's half spectrum with a kernel's,
// in place. Between the forward transforms and the inverse this is the whole convolution.
//
// Both arrays are FftBuffers of the same N and H in the half-complex layout of RealFFFFilter
// (pixel 2k the real parts, pixel 2k+1 the imaginary parts of bin k, k = 0 .. N/2). At each bin
// every channel c of the spectrum becomes (re, im) x (kr, ki), products and sums in double from
// the floats, stored as float. The kernel factor (kr, ki) of a channel depends on the pair:
//   - a one-channel kernel: its channel, for every spectrum channel (extra float included);
//   - a kernel of the spectrum's layout with alpha: the kernel's channel of the same index,
//     and for the extra float (the highlight factor) the kernel's alpha;
//   - a kernel of the spectrum's layout without alpha (two channels, RGB): the mean of the
//     kernel's channels for every spectrum channel, the sum formed in float (second + first
//     [+ third]) and multiplied in double by 1/2 or 1/3, real and imaginary parts alike, so a
//     coloured kernel acts as one gray kernel.
// Rows are independent; each RunParallel part multiplies one row and reports
// Progress(step x H + row, total x H).
#pragma once

#include "fft/real_fft.h"
#include "imaging/filter.h"
#include "imaging/pixel.h"

// The kernel factors (kr, ki) of the FS spectrum channels at one bin, from the kernel's bin at
// `bre`, `bim` (FK floats each). MeanOfKernel selects the mean factor.
// The mean of three channels is their sum times the double nearest 1/3 (here and in the uniform
// blur's store).
inline constexpr double kOneThird = 1.0 / 3.0;

template <int FS, int FK, bool MeanOfKernel>
inline void kernel_factors(const float* bre, const float* bim, double* kr, double* ki) {
  if constexpr (MeanOfKernel) {
    static_assert(FK == 2 || FK == 3);
    double mr;
    double mi;
    if constexpr (FK == 2) {
      mr = static_cast<double>(bre[1] + bre[0]) * 0.5;
      mi = static_cast<double>(bim[1] + bim[0]) * 0.5;
    } else {
      mr = static_cast<double>((bre[1] + bre[0]) + bre[2]) * kOneThird;
      mi = static_cast<double>((bim[1] + bim[0]) + bim[2]) * kOneThird;
    }
    for (int c = 0; c < FS; ++c) {
      kr[c] = mr;
      ki[c] = mi;
    }
  } else {
    for (int c = 0; c < FS; ++c) {
      // A one-channel kernel's channel for every channel; otherwise the same channel, and the
      // extra float beyond the kernel's channels follows the kernel alpha.
      const int kc = FK == 1 ? 0 : (c < FK ? c : FK - 1);
      kr[c] = bre[kc];
      ki[c] = bim[kc];
    }
  }
}

// Multiplies one bin of the spectrum, real parts at `are` and imaginary parts at `aim` (FS
// floats each), by the kernel's bin at `bre`, `bim` (FK floats each).
template <int FS, int FK, bool MeanOfKernel>
inline void multiply_spectrum_bin(float* are, float* aim, const float* bre, const float* bim) {
  double kr[FS];
  double ki[FS];
  kernel_factors<FS, FK, MeanOfKernel>(bre, bim, kr, ki);
  for (int c = 0; c < FS; ++c) {
    const double re = are[c];
    const double im = aim[c];
    are[c] = static_cast<float>(re * kr[c] - im * ki[c]);
    aim[c] = static_cast<float>(im * kr[c] + re * ki[c]);
  }
}

// The channel counts of a spectrum and kernel pixel pair and how the kernel acts: a
// multi-channel kernel without alpha acts through the mean of its channels.
template <class SP, class KP>
struct SpectrumProductShape {
  static constexpr int kFS = kFloatsPerPixel<SP>;
  static constexpr int kFK = kFloatsPerPixel<KP>;
  static constexpr bool kMean = kFK > 1 && !KP::kHasAlpha;
  static_assert(kFK == 1 || KP::kExtraFloats == 0, "the kernel carries no extra float");
  static_assert(kFK == 1 || kFK == SP::kElements, "a multi-channel kernel has the spectrum's channels");
};

// Multiplies row `row` of the spectrum (`a`, FS floats per pixel) by the kernel row `b`
// (FK floats per pixel) over `bins` complex bins.
template <int FS, int FK, bool MeanOfKernel>
inline void multiply_spectrum_bins(float* a, const float* b, int bins) {
  for (int k = 0; k < bins; ++k) {
    float* are = a + 2 * static_cast<std::ptrdiff_t>(k) * FS;
    const float* bre = b + 2 * static_cast<std::ptrdiff_t>(k) * FK;
    multiply_spectrum_bin<FS, FK, MeanOfKernel>(are, are + FS, bre, bre + FK);
  }
}

template <class Spectrum, class Kernel>
class MultiplyComplexHalfFilter : public TalvenmarkFilter {
  using Shape = SpectrumProductShape<typename Spectrum::Pixel, typename Kernel::Pixel>;
  static constexpr int kFS = Shape::kFS;
  static constexpr int kFK = Shape::kFK;
  static constexpr bool kMean = Shape::kMean;

 public:
  explicit MultiplyComplexHalfFilter(TalvenmarkHost* host_) : host(host_) {}

  [[nodiscard]] StatusCode execute(int step_, int total_) {
    step = step_;
    total = total_;
    return run_parts<&MultiplyComplexHalfFilter::multiply_spectrum_row>(host, this, spectrum.height, -1);
  }

  StatusCode multiply_spectrum_row(int row, int, int threadIndex) {
    float* a = reinterpret_cast<float*>(spectrum.row(row));
    const float* b = reinterpret_cast<const float*>(kernelSpectrum.row(row));
    multiply_spectrum_bins<kFS, kFK, kMean>(a, b, spectrum.width / 2);
    return host->Progress(step * spectrum.height + row, total * spectrum.height, threadIndex);
  }

  TalvenmarkHost* host;
  Spectrum spectrum;
  Kernel kernelSpectrum;
  int step = 0;
  int total = 0;
};

// The same product inside RealFft2D::convolve_columns, on the gathered columns of a spectrum
// of Spectrum's pixel type; the context of `multiply`. `kernel` is the kernel's transform after
// forward_rows: multiply takes each group's kernel columns from it (transformed_columns), so
// the kernel's spectrum is never stored whole.
template <class Spectrum, class Kernel>
struct GatheredSpectrumProduct {
  using Shape = SpectrumProductShape<typename Spectrum::Pixel, typename Kernel::Pixel>;
  static constexpr int kFS = Shape::kFS;
  static constexpr int kFK = Shape::kFK;
  static constexpr bool kMean = Shape::kMean;
  static_assert(kFK <= kFS, "the product's scratch holds kFK <= kFS floats per column");
  // The lanes of one group: at most those of the widest gathered group of RealFft2D.
  static constexpr int kMaxLanes = 64;

  const RealFft2D<kFK>* kernel;

  // Per row: the factors of multiply_spectrum_bin, one per lane, then every lane's product in one
  // loop that the compiler can vectorise; the same double operations, lane by lane.
  static void multiply(const void* context, int first, int group, int height, float* spectrum,
                       float* scratch) {
    const RealFft2D<kFK>& k = *static_cast<const GatheredSpectrumProduct*>(context)->kernel;
    k.transformed_columns(first, group, scratch);
    const int lanes = group * kFS;
    const int kernelLanes = group * kFK;
    for (int y = 0; y < height; ++y) {
      float* re = spectrum + 2 * static_cast<std::ptrdiff_t>(y) * lanes;
      float* im = re + lanes;
      const float* kre = scratch + 2 * static_cast<std::ptrdiff_t>(y) * kernelLanes;
      const float* kim = kre + kernelLanes;
      if (lanes > kMaxLanes) {
        for (int j = 0; j < group; ++j) {
          multiply_spectrum_bin<kFS, kFK, kMean>(re + j * kFS, im + j * kFS, kre + j * kFK, kim + j * kFK);
        }
        continue;
      }
      double kr[kMaxLanes];
      double ki[kMaxLanes];
      for (int j = 0; j < group; ++j) {
        kernel_factors<kFS, kFK, kMean>(kre + j * kFK, kim + j * kFK, kr + j * kFS, ki + j * kFS);
      }
      for (int i = 0; i < lanes; ++i) {
        const double r = re[i];
        const double m = im[i];
        re[i] = static_cast<float>(r * kr[i] - m * ki[i]);
        im[i] = static_cast<float>(m * kr[i] + r * ki[i]);
      }
    }
  }
};
