// OutOfFocusFilter: blurs a whole image uniformly with one iris kernel, by convolution in the
// frequency domain.
//
// One run (execute):
//   sizes    the kernel window pw x ph (the image plus the blur margin), the image extent in the
//            image buffer (the window, widened where the kernel reaches further, up to 3w x 3h),
//            the power-of-two transform N x H (out_of_focus_geometry);
//   memory   kernel buffer (N + 2) x H x Ck floats, the decode and encode tables (32768 floats
//            each), all from the host in this order; every size is checked first, and one that
//            cannot be expressed gives GetOutOfMemoryCode before anything is requested;
//   phase 0  clear the kernel buffer in row bands;
//   phase 1  draw the iris kernel (draw_iris_kernel) into the window centred in the buffer;
//   phase 3  (before phase 2) rotate the kernel so that its centre lies at (0, 0), decoding it
//            through the table, and sum it per channel (kernelSum); then keep only its rows
//            0 .. t - 1 and H - b .. H - 1 outside which it is all zero, in a block of
//            (N + 2) x (t + b) x Ck floats, and free the whole kernel buffer;
//   memory   image buffer (N + 2) x min(imageHeight + 1, H) x (Ci [+ 1]) floats (the rows below
//            the image extent are zeros, which the column pass does not read); a refusal gives
//            GetOutOfMemoryCode with nothing written;
//   phase 2  load the image into the image buffer in row bands (load_rows): normalised to 0..1,
//            premultiplied, linearised, multiplied by the highlight boost b, with the
//            preservative boost p as extra float when preservativeOn; outside the image the
//            Outside setting; rows below the image extent are not stored. The two amounts count up to
//            kMaxHighlightAmount: beyond it the boosts would overflow the float buffers and the
//            transform, while the normalised result no longer changes in single precision;
//   phase 4  row transforms of the kernel (its held rows; the others are zeros);  phase 5  row transforms of
//   the image; phase 6  column transforms, one column group at a time: the image's forward, multiplied
//            by the kernel's (transformed there, from its non-zero rows), and back
//            (RealFft2D::convolve_columns);
//   phase 7  inverse row transforms of the image;
//   phase 8  store the image region into the destination in row bands (store_rows): divided by
//            the kernel sum (or by the convolved p), clamped, encoded, un-premultiplied.
// Phase p reports inside the caller's step as sub-step 9 step + p of 9 total; the first status
// other than no error skips the rest, and the memory is freed on every path. A kernel whose sum
// is 0 leaves nothing to normalise by: the source is then copied unchanged (as phase 8).
//
// Variant 0 convolves every channel with one one-channel kernel. Variant 1 uses a kernel with
// the work layout's channels (drawn from the selection, iris_color set): each channel has its
// own sum, a kernel alpha of alpha x the mean of the undrawn colours, and the highlight factor
// follows the kernel's alpha (with alpha) or the mean of its channels (without).
//
// Float formats evaluate the Rec. 709 formulas per value and store without rounding, clamping
// colour only below (alpha to 0..1, and a convolved alpha below 0.00001 clears the pixel);
// integer formats look the curves up in the tables, clamp to 0..max and round half up.
//
// Threads: phases 0, 2, 6, 8 and the passes inside 1, 4, 5, 7 run on the pool; the tables and
// phase 3 on the calling thread. Bands write disjoint rows and read only what earlier phases
// finished.
//
// Code: the phases depend only on the work layout and the kernel, and live in
// OutOfFocusConvolution, compiled once per work layout and kernel (out_of_focus_convolution.cpp);
// the host's pixels go in and out through the format's codec (uniform_rows.h, one call per run
// of pixels). OutOfFocusFilter only names a format: it hands its host arrays, with the format's
// codec, to the convolution of the format's work layout.
#pragma once

#include <cstdint>
#include <type_traits>

#include "defocus/iris_kernel.h"
#include "defocus/out_of_focus_geometry.h"
#include "defocus/uniform_rows.h"
#include "effect/highlight_weight.h"
#include "effect/settings.h"
#include "imaging/filter.h"
#include "imaging/formats.h"
#include "imaging/pixel.h"
#include "imaging/pixel_codec.h"

// The one-channel kernel of variant 0.
using GrayKernelArray = PixelArray<PixelRGB<LayoutGrayPixel<-1>, float, false, 0, 1>, false>;
// The transform buffers of a host pixel type: its channels as floats, without and with the
// extra float of the highlight factor.
template <class HostPixel>
using FftImageArray = PixelArray<WorkPixel<HostPixel>, false>;
template <class HostPixel>
using FftImageExtraArray = PixelArray<typename WorkPixelOf<HostPixel, 1>::type, false>;
// The kernel of a variant: one channel, or the image's channels.
template <class HostPixel, int Variant>
using OutOfFocusKernelArray = std::conditional_t<Variant == 0, GrayKernelArray, FftImageArray<HostPixel>>;

// The phases of the convolution for one work layout (ImageArray, the image buffer without the
// extra float) and one kernel type; the host's pixels come and go through the codec, which
// describes source, destination and highlightSource alike.
template <class ImageArray, class KernelArray>
class OutOfFocusConvolution : public TalvenmarkFilter {
 public:
  using ImagePixel = typename ImageArray::Pixel;
  using ImageExtraArray =
      PixelArray<PixelRGB<typename ImagePixel::Layout, float, ImagePixel::kHasAlpha, 1, 1>, false>;
  using KernelPixel = typename KernelArray::Pixel;
  static constexpr int kCi = ImagePixel::kElements;  // floats of the image pixel without the extra
  static constexpr int kCk = KernelPixel::kElements;
  static_assert(kCk == 1 || kCk == kCi, "one channel, or the image's channels");

  explicit OutOfFocusConvolution(TalvenmarkHost* host_) : host(host_) {}

  // The row bands of phases 8, 2 and 0, handed to RunParallel.
  [[nodiscard]] StatusCode store_rows(int part, int count, int threadIndex);
  [[nodiscard]] StatusCode load_rows(int part, int count, int threadIndex);
  [[nodiscard]] StatusCode clear_kernel_rows(int part, int count, int threadIndex);

  // The whole run for the destination's size, of the source's pixel scale. Phase p reports
  // inside step `step_` of `total_`.
  [[nodiscard]] StatusCode run(int step_, int total_);

  TalvenmarkHost* host;
  const PixelCodec* codec = nullptr;  // the host format of the three views
  PixelView source;
  PixelView destination;
  PixelView highlightSource;
  MaskArray selection;
  OutOfFocusParams params;
  KernelArray kernelWindow;
  KernelArray kernelBuffer;
  ImageExtraArray imageBufferExtra;
  ImageArray imageBuffer;
  bool additiveOn = false;
  bool preservativeOn = false;
  // The amounts that load_rows applies: the parameters', at most kMaxHighlightAmount.
  double highlightAmount = 0.0;
  double highlightAdditive = 0.0;
  static constexpr double kMaxHighlightAmount = 1e15;
  std::int32_t paddedWidth = 0;
  std::int32_t paddedHeight = 0;
  std::int32_t transformWidth = 0;
  std::int32_t transformHeight = 0;
  std::int32_t bufferWidth = 0;
  float kernelSum[kCk] = {};
  float* decodeTable = nullptr;
  float* encodeTable = nullptr;
  std::int32_t step = 0;
  std::int32_t total = 0;
  // Where the image lies in the image buffer: columns marginX .., rows marginY .., and the rows
  // 0 .. imageRows - 1 that carry image or margin (those below hold 0).
  std::int32_t marginX = 0;
  std::int32_t marginY = 0;
  std::int32_t imageRows = 0;

 private:
  // The phases' shares of the run's time as measured on 6-megapixel images, p = 0 .. 8 (in
  // percent: clear 5, kernel 1, load 33, shift 5, kernel rows 2, image rows 10, columns with the
  // product 25, inverse rows 8, store 11). The shift runs before the load, so that the kernel is
  // cut down before the image buffer is requested; the bar follows the order they run in.
  static constexpr double kPhaseShares[9] = {0.05, 0.01, 0.33, 0.05, 0.02, 0.10, 0.25, 0.08, 0.11};
  static constexpr int kRunOrder[9] = {0, 1, 3, 2, 4, 5, 6, 7, 8};
  static constexpr double phase_start(int p) {
    double start = 0.0;
    for (int i = 0; kRunOrder[i] != p; ++i) start += kPhaseShares[kRunOrder[i]];
    return start;
  }
  // Phase p's stage: its share of the run, its reports read as sub-step 9 step + p of 9 total.
  ProgressStage phase_stage(int p) {
    return ProgressStage(host, phase_start(p), p == 8 ? 1.0 : phase_start(p) + kPhaseShares[p], 9 * step + p,
                         9 * total);
  }
  [[nodiscard]] StatusCode rotate_and_sum();
  template <class View>
  [[nodiscard]] StatusCode convolve(View view, KernelRows held);
  [[nodiscard]] bool kernel_sum_is_zero() const {
    for (int c = 0; c < kCk; ++c) {
      if (kernelSum[c] != 0.0f) return false;
    }
    return true;
  }

  // The rows of the rotated kernel outside which it is all zero, found by rotate_and_sum.
  KernelRows heldRows;
  int imageWidth = 0;  // the destination's size, for the row passes
  int imageHeight = 0;
};

// The filter of one host format: its host arrays, handed with the format's codec to the
// convolution of its work layout.
template <class Src, class Dst, class Mask, int Variant, class KernelArray>
class OutOfFocusFilter : public OutOfFocusConvolution<FftImageArray<typename Src::Pixel>, KernelArray> {
  using Base = OutOfFocusConvolution<FftImageArray<typename Src::Pixel>, KernelArray>;
  using HostPixel = typename Src::Pixel;
  static_assert(std::is_same_v<Src, Dst> && Src::kStrided,
                "source and destination are the format's host arrays");
  static_assert(std::is_same_v<Mask, MaskArray>, "the selection is the host's mask");
  static_assert(Variant == 0 || Variant == 1);
  static_assert(std::is_same_v<KernelArray, OutOfFocusKernelArray<HostPixel, Variant>>,
                "the variant's kernel");

 public:
  explicit OutOfFocusFilter(TalvenmarkHost* host_) : Base(host_) {}

  [[nodiscard]] StatusCode execute(int step_, int total_) {
    this->codec = &pixel_codec<HostPixel>();
    Base::source = view_of(source);
    Base::destination = view_of(destination);
    Base::highlightSource = view_of(highlightSource);
    return this->run(step_, total_);
  }

  Src source;
  Dst destination;
  Src highlightSource;
};

// The catalogue: the phases of every work layout with the one-channel kernel and with its own.
#define DV_DECLARE_OUT_OF_FOCUS_CONVOLUTION(K)                                \
  extern template class OutOfFocusConvolution<WorkArray<K>, GrayKernelArray>; \
  extern template class OutOfFocusConvolution<WorkArray<K>, WorkArray<K>>;
DV_DECLARE_OUT_OF_FOCUS_CONVOLUTION(PixelFormat::kGrayAlphaF32)
DV_DECLARE_OUT_OF_FOCUS_CONVOLUTION(PixelFormat::kTwoChannelAlphaF32)
DV_DECLARE_OUT_OF_FOCUS_CONVOLUTION(PixelFormat::kRGBAlphaF32)
// The gray layout: its own kernel is gray too.
extern template class OutOfFocusConvolution<WorkArray<PixelFormat::kGrayF32>, GrayKernelArray>;
DV_DECLARE_OUT_OF_FOCUS_CONVOLUTION(PixelFormat::kTwoChannelF32)
DV_DECLARE_OUT_OF_FOCUS_CONVOLUTION(PixelFormat::kRGBF32)
#undef DV_DECLARE_OUT_OF_FOCUS_CONVOLUTION
