// OutOfFocusFilter: blurs a whole image uniformly with one iris kernel, by convolution in the
// frequency domain.
//
// One run (execute):
//   sizes    the kernel window pw x ph (the image plus the blur margin), the image extent in the
//            image buffer (the window, widened where the kernel reaches further, up to 3w x 3h),
//            the power-of-two transform N x H (out_of_focus_geometry);
//   memory   kernel buffer (N + 2) x H x Ck floats, the decode and encode tables (32768 floats
//            each), image buffer (N + 2) x H x (Ci [+ 1]) floats, all from the host in this
//            order; a size that cannot be expressed or a refusal gives GetOutOfMemoryCode with
//            nothing drawn or written;
//   phase 0  clear the kernel buffer;
//   phase 1  draw the iris kernel (draw_iris_kernel) into the window centred in the buffer;
//   phase 2  load the image into the image buffer in row bands (load_rows): normalised to 0..1,
//            premultiplied, linearised, multiplied by the highlight boost b, with the
//            preservative boost p as extra float when preservativeOn; outside the image the
//            Outside setting; rows below the image extent 0. The two amounts count up to
//            kMaxHighlightAmount: beyond it the boosts would overflow the float buffers and the
//            transform, while the normalised result no longer changes in single precision;
//   phase 3  rotate the kernel so that its centre lies at (0, 0), decoding it through the table,
//            and sum it per channel (kernelSum);
//   phase 4  forward transform of the kernel;  phase 5  of the image;
//   phase 6  spectrum product;  phase 7  inverse transform of the image;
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
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "defocus/iris_kernel.h"
#include "defocus/out_of_focus_geometry.h"
#include "dof/highlight_weight.h"
#include "dof/rec709.h"
#include "dof/settings.h"
#include "fft/real_fft.h"
#include "fft/spectrum_product.h"
#include "imaging/clear_fill_filters.h"
#include "imaging/copy_image_filter.h"
#include "imaging/edge_mode.h"
#include "imaging/filter.h"
#include "imaging/host_memory.h"
#include "imaging/pixel.h"

// The one-channel kernel of variant 0.
using GrayKernelArray = PixelArray<PixelRGB<LayoutGrayPixel<-1>, float, false, 0, 1>, false>;
// The transform buffers of a host pixel type: its channels as floats of maximum 1, without and
// with the extra float of the highlight factor.
template <class HostPixel>
using FftImageArray = PixelArray<typename WorkPixelOf<HostPixel, 0, 1>::type, false>;
template <class HostPixel>
using FftImageExtraArray = PixelArray<typename WorkPixelOf<HostPixel, 1, 1>::type, false>;
// The kernel of a variant: one channel, or the image's channels.
template <class HostPixel, int Variant>
using OutOfFocusKernelArray = std::conditional_t<Variant == 0, GrayKernelArray, FftImageArray<HostPixel>>;

template <class Src, class Dst, class Mask, int Variant, class KernelArray>
class OutOfFocusFilter : public TalvenmarkFilter {
 public:
  using HostPixel = typename Src::Pixel;
  using Element = typename HostPixel::Element;
  using ImageArray = FftImageArray<HostPixel>;
  using ImageExtraArray = FftImageExtraArray<HostPixel>;
  using KernelPixel = typename KernelArray::Pixel;
  static_assert(std::is_same_v<Src, Dst> && Src::kStrided,
                "source and destination are the format's host arrays");
  static_assert(Variant == 0 || Variant == 1);
  static constexpr bool kFloat = HostPixel::kIsFloat;
  static constexpr bool kAlpha = HostPixel::kHasAlpha;
  static constexpr int kColors = HostPixel::kColors;
  static constexpr int kCi = HostPixel::kElements;  // floats of the image pixel without the extra
  static constexpr int kCk = KernelPixel::kElements;
  static constexpr double kMax = HostPixel::kMaxValue;
  static_assert(kCk == 1 || kCk == kCi, "one channel, or the image's channels");

  explicit OutOfFocusFilter(TalvenmarkHost* host_) : host(host_) {}

  [[nodiscard]] virtual StatusCode execute(int step_, int total_);
  [[nodiscard]] virtual StatusCode store_rows(int part, int count, int threadIndex);
  [[nodiscard]] virtual StatusCode load_rows(int part, int count, int threadIndex);

  TalvenmarkHost* host;
  Src source;
  Dst destination;
  Src highlightSource;
  Mask selection;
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
  // Where phase p ends on the run's bar, p = 0 .. 8: the phases' shares of the run's time as
  // measured on 6-megapixel images (in percent: clear 4, kernel 2, load 28, shift 3, kernel
  // transform 7, image transform 16, product 3, inverse 17, store 20).
  static constexpr double kPhaseEnds[9] = {0.04, 0.06, 0.34, 0.37, 0.44, 0.60, 0.63, 0.80, 1.0};
  // Phase p's stage: its share of the run, its reports read as sub-step 9 step + p of 9 total.
  ProgressStage phase_stage(int p) {
    return ProgressStage(host, p == 0 ? 0.0 : kPhaseEnds[p - 1], kPhaseEnds[p], 9 * step + p, 9 * total);
  }
  [[nodiscard]] StatusCode rotate_and_sum();
  template <class View>
  [[nodiscard]] StatusCode convolve(View view);
  [[nodiscard]] bool kernel_sum_is_zero() const {
    for (int c = 0; c < kCk; ++c) {
      if (kernelSum[c] != 0.0f) return false;
    }
    return true;
  }
  template <class View>
  void load_row(View view, int y, const HslRanges& ranges, const double* outside) const;
  template <class View>
  void store_row(View view, int y, const float* scale) const;
};

template <class Src, class Dst, class Mask, int Variant, class KernelArray>
StatusCode OutOfFocusFilter<Src, Dst, Mask, Variant, KernelArray>::execute(int step_, int total_) {
  step = step_;
  total = total_;
  const HighlightSelectionParams& hs = params.highlight_selection;
  additiveOn = hs.enabled && params.highlight_additive > 0;
  preservativeOn = hs.enabled && params.highlight_amount > 0;
  highlightAmount = std::min(params.highlight_amount, kMaxHighlightAmount);
  highlightAdditive = std::min(params.highlight_additive, kMaxHighlightAmount);
  const StatusCode ok = host->GetNoErrorCode();

  const int w = destination.width;
  const int h = destination.height;
  const OutOfFocusGeometry g = out_of_focus_geometry(w, h, params, source.scale, selection.data != nullptr,
                                                     selection.width, selection.height, selection.scale);
  if (!g.valid) return host->GetOutOfMemoryCode();
  paddedWidth = g.paddedWidth;
  paddedHeight = g.paddedHeight;
  transformWidth = g.transformWidth;
  transformHeight = g.transformHeight;
  bufferWidth = g.bufferWidth;
  marginX = g.marginX;
  marginY = g.marginY;
  imageRows = g.imageHeight;
  const int N = transformWidth;
  const int H = transformHeight;
  const int B = bufferWidth;

  // Every size is checked before anything is requested: the buffers, and the iris of the
  // window, whose shape block the drawing would otherwise refuse only after the clear.
  const IrisKernelGeometry iris = iris_kernel_geometry(params, paddedWidth, paddedHeight, source.scale);
  const int imageFloats = kCi + (preservativeOn ? 1 : 0);
  const ByteCount kernelBytes = checked_bytes(B, H, kCk, sizeof(float));
  const ByteCount imageBytes = checked_bytes(B, H, imageFloats, sizeof(float));
  const ByteCount kernelRowBytes = checked_bytes(B, kCk, sizeof(float));
  const ByteCount imageRowBytes = checked_bytes(B, imageFloats, sizeof(float));
  if (!kernelBytes || !imageBytes || !kernelRowBytes || !imageRowBytes ||
      !IrisShapeSize(iris.radiusX, iris.ratio, params.border_brightness)) {
    return host->GetOutOfMemoryCode();
  }
  HostBlock kernelMemory(host, kernelBytes);
  HostBlock decodeMemory(host, checked_bytes(kTableSize, sizeof(float)));
  HostBlock encodeMemory(host, checked_bytes(kTableSize, sizeof(float)));
  HostBlock imageMemory(host, imageBytes);
  const auto release = [&] {
    decodeMemory.reset();
    encodeMemory.reset();
    kernelMemory.reset();
    imageMemory.reset();
  };
  if (!kernelMemory || !decodeMemory || !encodeMemory || !imageMemory) {
    release();
    return host->GetOutOfMemoryCode();
  }

  // The views. The kernel window's centre (pw/2, ph/2) is buffer pixel (N/2, H/2).
  const auto kRow = static_cast<std::int32_t>(*kernelRowBytes);
  const int xoff = (N - paddedWidth) / 2;
  const int yoff = (H - paddedHeight) / 2;
  kernelBuffer = KernelArray(kernelMemory.get(), B, H, kRow, 0, 0, true, source.scale);
  kernelWindow = KernelArray(kernelBuffer.pixel_address(xoff, yoff), paddedWidth, paddedHeight, kRow, 0, 0,
                             true, source.scale);
  imageBufferExtra = ImageExtraArray(imageMemory.get(), B, H, static_cast<std::int32_t>(B * 4 * (kCi + 1)), 0,
                                     0, true, source.scale);
  imageBuffer =
      ImageArray(imageMemory.get(), B, H, static_cast<std::int32_t>(B * 4 * kCi), 0, 0, true, source.scale);
  decodeTable = decodeMemory.get<float>();
  encodeTable = encodeMemory.get<float>();
  fill_gamma_tables(decodeTable, encodeTable, params.gamma_correction, kFloat ? 1.0 : kMax);

  // The run fills its step of the caller's bar, each phase its share of that.
  ProgressStage run(host, total > 0 ? double(step) / total : 0.0, total > 0 ? double(step + 1) / total : 1.0);
  StatusCode status = ok;
  {
    ClearImageFilter<KernelArray> clear(host, kernelBuffer);
    ProgressStage stage = phase_stage(0);
    status = clear.execute(9 * step, 9 * total);
    if (status == ok) status = stage.finish();
  }
  if (status == ok) {
    ProgressStage stage = phase_stage(1);
    status = draw_iris_kernel(9 * step + 1, 9 * total, host, kernelWindow, selection, params);
    if (status == ok) status = stage.finish();
  }
  if (status == ok) {
    ProgressStage stage = phase_stage(2);
    int n = 1;
    status = host->GetThreadCount(&n, H);
    if (status == ok) status = run_parts<&OutOfFocusFilter::load_rows>(host, this, n, -1);
    if (status == ok) status = stage.finish();
  }
  for (float& s : kernelSum) s = 0.0f;
  if (status == ok) {
    ProgressStage stage = phase_stage(3);
    status = rotate_and_sum();
    if (status == ok) status = stage.finish();
  }
  if (status == ok && kernel_sum_is_zero()) {
    // Nothing to normalise by: the image passes through unchanged, in the place of the phases
    // that remain.
    ProgressStage stage(host, kPhaseEnds[3], 1.0, 9 * step + 8, 9 * total);
    CopyImageFilter<Src, Dst> copy(host, source, destination);
    status = copy.execute(9 * step + 8, 9 * total, -1);
    if (status == ok) status = stage.finish();
  } else if (status == ok) {
    status = preservativeOn ? convolve(imageBufferExtra) : convolve(imageBuffer);
  }
  release();
  return status;
}

// Phases 4 to 8: the transforms, the product and the store pass.
template <class Src, class Dst, class Mask, int Variant, class KernelArray>
template <class View>
StatusCode OutOfFocusFilter<Src, Dst, Mask, Variant, KernelArray>::convolve(View view) {
  const StatusCode ok = host->GetNoErrorCode();
  StatusCode status = ok;
  {
    ProgressStage stage = phase_stage(4);
    RealFFFFilter<KernelArray> kernelFft(host, kernelBuffer, transformHeight);
    status = kernelFft.forward(9 * step + 4, 9 * total);
    if (status == ok) status = stage.finish();
  }
  if (status != ok) return status;
  RealFFFFilter<View> imageFft(host, view, imageRows);
  {
    ProgressStage stage = phase_stage(5);
    status = imageFft.forward(9 * step + 5, 9 * total);
    if (status == ok) status = stage.finish();
  }
  if (status == ok) {
    ProgressStage stage = phase_stage(6);
    MultiplyComplexHalfFilter<View, KernelArray> product(host);
    product.spectrum = view;
    product.kernelSpectrum = kernelBuffer;
    product.step = 9 * step + 6;
    product.total = 9 * total;
    status = run_parts<&MultiplyComplexHalfFilter<View, KernelArray>::multiply_spectrum_row>(
        host, &product, transformHeight, -1);
    if (status == ok) status = stage.finish();
  }
  if (status == ok) {
    ProgressStage stage = phase_stage(7);
    status = imageFft.inverse(9 * step + 7, 9 * total);
    if (status == ok) status = stage.finish();
  }
  if (status == ok) {
    ProgressStage stage = phase_stage(8);
    int n = 1;
    status = host->GetThreadCount(&n, destination.height);
    if (status == ok) status = run_parts<&OutOfFocusFilter::store_rows>(host, this, n, -1);
    if (status == ok) status = stage.finish();
  }
  return status;
}

// Variant 0 rotates one channel; variant 1 prepares every channel (colours decoded, alpha by
// the alpha rule) and moves whole pixels.
template <class Src, class Dst, class Mask, int Variant, class KernelArray>
StatusCode OutOfFocusFilter<Src, Dst, Mask, Variant, KernelArray>::rotate_and_sum() {
  const StatusCode ok = host->GetNoErrorCode();
  const int N = transformWidth;
  const int H = transformHeight;
  StatusCode status = ok;
  const auto report = [&](int y) {
    status = host->Progress((9 * step + 3) * (H / 2) + y, 9 * total * (H / 2), 0);
    return status == ok;
  };
  if constexpr (kCk == 1) {
    bool stopped = false;
    kernelSum[0] = rotate_kernel(static_cast<float*>(kernelBuffer.data), kernelBuffer.rowBytes / 4, N, H,
                                 decodeTable, report, &stopped);
  } else {
    constexpr int kC = KernelPixel::kColors;
    const auto prepare = [&](const float* in, float* out) {
      for (int c = 0; c < kC; ++c) out[c] = decode_kernel_value(decodeTable, in[c]);
      if constexpr (KernelPixel::kHasAlpha) {
        // The kernel alpha: alpha x the mean of the colours as drawn, neither clamped nor decoded.
        const float a = in[kC];
        if constexpr (kC == 1) {
          out[kC] = in[0] * a;
        } else if constexpr (kC == 2) {
          out[kC] = static_cast<float>(static_cast<double>(in[1] + in[0]) * 0.5 * a);
        } else {
          out[kC] = static_cast<float>(static_cast<double>((in[1] + in[0]) + in[2]) * 0.3333333333333333 * a);
        }
      }
    };
    for (int y = 0; y < H / 2 && status == ok; ++y) {
      float* upper = reinterpret_cast<float*>(kernelBuffer.row(y));
      float* lower = reinterpret_cast<float*>(kernelBuffer.row(y + H / 2));
      for (int x = 0; x < N; ++x) {
        const int partner = x < N / 2 ? x + N / 2 : x - N / 2;
        float t[kCk];
        float u[kCk];
        prepare(upper + x * kCk, t);
        prepare(lower + partner * kCk, u);
        for (int c = 0; c < kCk; ++c) {
          upper[x * kCk + c] = u[c];
          lower[partner * kCk + c] = t[c];
          kernelSum[c] += t[c];
          kernelSum[c] += u[c];
        }
      }
      for (int c = 0; c < 2 * kCk; ++c) upper[N * kCk + c] = 0.0f;
      report(y);
    }
  }
  return status;
}

template <class Src, class Dst, class Mask, int Variant, class KernelArray>
StatusCode OutOfFocusFilter<Src, Dst, Mask, Variant, KernelArray>::load_rows(int part, int count,
                                                                             int threadIndex) {
  StatusCode status = host->GetNoErrorCode();
  const auto H = static_cast<std::uint32_t>(transformHeight);
  const std::uint32_t q = H / static_cast<std::uint32_t>(count);
  const std::uint32_t first = static_cast<std::uint32_t>(part) * q;
  const std::uint32_t end = part == count - 1 ? H : first + q;
  if (first >= end) return status;
  HslRanges ranges;
  prepare_hsl_ranges(params.highlight_selection, ranges, !kFloat);
  // The outside colour in the host's range, in buffer element order (colours, then alpha).
  const OutsideParams& o = params.outside;
  const float components[3] = {o.red, o.green, o.blue};
  double outside[kCi];
  for (int c = 0; c < kColors; ++c)
    outside[c] = static_cast<double>(components[c] * static_cast<float>(kMax));
  if constexpr (kAlpha) outside[kColors] = static_cast<double>(o.alpha * static_cast<float>(kMax));
  for (std::uint32_t y = first; y < end && status == host->GetNoErrorCode(); ++y) {
    if (preservativeOn) {
      load_row(imageBufferExtra, static_cast<int>(y), ranges, outside);
    } else {
      load_row(imageBuffer, static_cast<int>(y), ranges, outside);
    }
    status = host->Progress((9 * step + 2) * transformHeight + static_cast<int>(y),
                            9 * total * transformHeight, threadIndex);
  }
  return status;
}

template <class Src, class Dst, class Mask, int Variant, class KernelArray>
template <class View>
void OutOfFocusFilter<Src, Dst, Mask, Variant, KernelArray>::load_row(View view, int y,
                                                                      const HslRanges& ranges,
                                                                      const double* outside) const {
  constexpr int kFloats = kFloatsPerPixel<typename View::Pixel>;
  constexpr bool kExtra = kFloats > kCi;
  float* out = reinterpret_cast<float*>(view.row(y));
  if (y >= imageRows) {
    // Below the padded image: zero rows are their own transform.
    std::fill(out, out + static_cast<std::ptrdiff_t>(bufferWidth) * kFloats, 0.0f);
    return;
  }
  const int w = destination.width;
  const int h = destination.height;
  const EdgeMode modeX = params.outside.mode_x;
  const EdgeMode modeY = params.outside.mode_y;
  const bool highlights = additiveOn || preservativeOn;
  constexpr double kInvMax = kFloat ? 1.0 : (HostPixel::kMaxValue == 32768 ? 3.0517578125e-05 : kInverse255);
  std::int32_t sy = y - marginY;
  const bool insideY = MapEdgeCoordinate(sy, modeY, h);
  // Modes 1 to 3 map every coordinate inside; any other mode stands for the outside colour.
  const auto isColor = [](EdgeMode mode) { return mode < edge_mode::kBorder || mode > edge_mode::kRepeat; };
  const bool outsideRow = !insideY && isColor(modeY);
  const std::byte* sourceRow = outsideRow ? nullptr : source.row(sy);
  for (int x = 0; x < bufferWidth; ++x, out += kFloats) {
    std::int32_t sx = x - marginX;
    const bool insideX = MapEdgeCoordinate(sx, modeX, w);
    double v[kCi];
    double p = 1.0;
    double b = 1.0;
    if (outsideRow || (!insideX && isColor(modeX))) {
      for (int c = 0; c < kCi; ++c) v[c] = outside[c];
    } else {
      const std::byte* pixel = sourceRow + static_cast<std::ptrdiff_t>(sx) * source.pixelBytes;
      for (int c = 0; c < kColors; ++c)
        v[c] = load_channel<HostPixel>(pixel, HostPixel::Layout::kColorIndex[c]);
      if constexpr (kAlpha) v[kColors] = load_channel<HostPixel>(pixel, HostPixel::kAlphaIndex);
      if (highlights) {
        const int hx = sx + source.originX - highlightSource.originX;
        const int hy = sy + source.originY - highlightSource.originY;
        if (hx >= 0 && hy >= 0 && hx < highlightSource.width && hy < highlightSource.height) {
          Element colours[kColors];
          highlight_colours<HostPixel>(highlightSource.pixel_address(hx, hy), highlightSource.premultiplied,
                                       colours);
          const double weight = hsl_highlight_weight<Element, kColors, HostPixel::kMaxValue>(ranges, colours);
          if (weight > 0) {
            p = 1 + weight * highlightAmount;
            b = p + weight * highlightAdditive;
          }
        }
      }
    }
    double a = 1.0;
    if constexpr (kAlpha) {
      a = v[kColors] * kInvMax;
      if (!source.premultiplied) {
        for (int c = 0; c < kColors; ++c) v[c] *= a;
      }
    }
    for (int c = 0; c < kColors; ++c) {
      if constexpr (kFloat) {
        if (params.gamma_correction) v[c] = decode_rec709(v[c]);
      } else {
        // The clamp keeps the table index within 0 .. 32767.
        const double clamped = std::clamp(v[c], 0.0, kMax);
        v[c] =
            params.gamma_correction ? double(decodeTable[table_index(clamped, kInvMax)]) : clamped * kInvMax;
      }
      out[c] = static_cast<float>(v[c] * b);
    }
    if constexpr (kAlpha) out[kColors] = static_cast<float>(a * b);
    if constexpr (kExtra) out[kCi] = static_cast<float>(p);
  }
}

template <class Src, class Dst, class Mask, int Variant, class KernelArray>
StatusCode OutOfFocusFilter<Src, Dst, Mask, Variant, KernelArray>::store_rows(int part, int count,
                                                                              int threadIndex) {
  StatusCode status = host->GetNoErrorCode();
  const auto h = static_cast<std::uint32_t>(destination.height);
  const std::uint32_t q = h / static_cast<std::uint32_t>(count);
  const std::uint32_t first = static_cast<std::uint32_t>(part) * q;
  const std::uint32_t end = part == count - 1 ? h : first + q;
  if (first >= end) return status;
  // s_c = 2 max / (N S_c H): undoes the gain (N/2) H of the transform pair and scales channel c
  // of the kernel to a sum of 1. The product is formed in float, the quotient in double.
  const float N = static_cast<float>(transformWidth);
  const float H = static_cast<float>(transformHeight);
  const double numerator = 2 * (kFloat ? 1.0 : kMax);
  float scale[kCi];
  for (int c = 0; c < kCi; ++c) {
    const float sum = kernelSum[kCk == 1 ? 0 : c];
    scale[c] = static_cast<float>(numerator / static_cast<double>(N * sum * H));
  }
  for (std::uint32_t y = first; y < end && status == host->GetNoErrorCode(); ++y) {
    if (preservativeOn) {
      store_row(imageBufferExtra, static_cast<int>(y), scale);
    } else {
      store_row(imageBuffer, static_cast<int>(y), scale);
    }
    status = host->Progress((9 * step + 8) * destination.height + static_cast<int>(y),
                            9 * total * destination.height, threadIndex);
  }
  return status;
}

template <class Src, class Dst, class Mask, int Variant, class KernelArray>
template <class View>
void OutOfFocusFilter<Src, Dst, Mask, Variant, KernelArray>::store_row(View view, int y,
                                                                       const float* scale) const {
  constexpr int kFloats = kFloatsPerPixel<typename View::Pixel>;
  constexpr bool kExtra = kFloats > kCi;
  constexpr double kInvMax = kFloat ? 1.0 : (HostPixel::kMaxValue == 32768 ? 3.0517578125e-05 : kInverse255);
  // The sum of the kernel that the highlight factor was convolved with: the one channel, the
  // alpha channel, or the mean channel of a kernel without alpha.
  double weightSum = kernelSum[kCk - 1];
  if constexpr (kCk > 1 && !KernelPixel::kHasAlpha) {
    double s = 0;
    for (int c = 0; c < kCk; ++c) s += kernelSum[c];
    weightSum = s / kCk;
  }
  const double NH = static_cast<double>(transformWidth * transformHeight);
  const float* in = reinterpret_cast<const float*>(view.pixel_address(marginX, marginY + y));
  std::byte* outRow = destination.row(y);
  for (int x = 0; x < destination.width; ++x, in += kFloats) {
    double v[kCi];
    float s[kCi];
    for (int c = 0; c < kCi; ++c) s[c] = scale[c];
    if constexpr (kExtra) {
      const double weight = in[kCi];
      if (weight > 0) {
        // Divides by the convolved highlight factor instead of by the kernel sum.
        const double t = NH / (2 * weight) * weightSum;
        for (int c = 0; c < kCi; ++c) s[c] = static_cast<float>(s[c] * t);
      }
    }
    for (int c = 0; c < kCi; ++c) v[c] = s[c] * static_cast<double>(in[c]);
    std::byte* pixel = outRow + static_cast<std::ptrdiff_t>(x) * destination.pixelBytes;
    if constexpr (kFloat) {
      double a = 1.0;
      if constexpr (kAlpha) {
        a = std::clamp(v[kColors], 0.0, 1.0);
        v[kColors] = a;
      }
      for (int c = 0; c < kColors; ++c) v[c] = v[c] < 0 ? 0 : v[c];
      if (kAlpha && a < 0.00001) {
        for (double& value : v) value = 0;
        a = 0;
      }
      for (int c = 0; c < kColors; ++c) {
        if (params.gamma_correction) v[c] = encode_rec709(v[c]);
        if (kAlpha && !destination.premultiplied && a > 0) v[c] *= 1 / a;
        store_element<float>(pixel + HostPixel::Layout::kColorIndex[c] * sizeof(float),
                             static_cast<float>(v[c]));
      }
      if constexpr (kAlpha)
        store_element<float>(pixel + HostPixel::kAlphaIndex * sizeof(float), static_cast<float>(a));
    } else {
      for (double& value : v) value = std::clamp(value, 0.0, kMax);
      const double a = kAlpha ? v[kCi - 1] : kMax;
      for (int c = 0; c < kColors; ++c) {
        double e = encodeTable[table_index(v[c], kInvMax)];
        if (kAlpha && !destination.premultiplied && a > 0) e *= kMax / a;
        v[c] = e;
      }
      for (int c = 0; c < kCi; ++c) {
        const double rounded = std::clamp(v[c] + 0.5, 0.0, kMax);
        const int index = c < kColors ? HostPixel::Layout::kColorIndex[c] : HostPixel::kAlphaIndex;
        store_element<Element>(pixel + index * sizeof(Element), static_cast<Element>(rounded));
      }
    }
  }
}
