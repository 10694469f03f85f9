// The phases of the uniform blur for every work layout and kernel.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "defocus/iris_kernel.h"
#include "defocus/iris_kernel_geometry.h"
#include "defocus/out_of_focus_filter.h"
#include "defocus/out_of_focus_geometry.h"
#include "effect/outside_colour.h"
#include "effect/rec709.h"
#include "fft/real_fft.h"
#include "fft/spectrum_product.h"
#include "imaging/clear_fill_filters.h"
#include "imaging/codec_copy.h"
#include "imaging/host_memory.h"
#include "imaging/iris.h"

template <class ImageArray, class KernelArray>
StatusCode OutOfFocusConvolution<ImageArray, KernelArray>::run(int step_, int total_) {
  step = step_;
  total = total_;
  const int width = destination.width;
  const int height = destination.height;
  const double scale = source.scale;
  imageWidth = width;
  imageHeight = height;
  const HighlightSelectionParams& hs = params.highlight_selection;
  additiveOn = hs.enabled && params.highlight_additive > 0;
  preservativeOn = hs.enabled && params.highlight_amount > 0;
  highlightAmount = std::min(params.highlight_amount, kMaxHighlightAmount);
  highlightAdditive = std::min(params.highlight_additive, kMaxHighlightAmount);
  const StatusCode ok = host->GetNoErrorCode();

  const OutOfFocusGeometry g = out_of_focus_geometry(width, height, params, scale, selection.data != nullptr,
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
  const IrisKernelGeometry iris = iris_kernel_geometry(params, paddedWidth, paddedHeight, scale);
  const int imageFloats = kCi + (preservativeOn ? 1 : 0);
  // The image buffer keeps only the rows the convolution keeps (RealFft2D::convolve_columns):
  // those below are zeros in the space domain and not needed after the column pass.
  const int keptRows = std::min(imageRows + 1, H);
  const ByteCount kernelBytes = checked_bytes(B, H, kCk, sizeof(float));
  const ByteCount imageBytes = checked_bytes(B, keptRows, imageFloats, sizeof(float));
  const ByteCount kernelRowBytes = checked_bytes(B, kCk, sizeof(float));
  const ByteCount imageRowBytes = checked_bytes(B, kCi, sizeof(float));
  const ByteCount extraRowBytes = checked_bytes(B, kCi + 1, sizeof(float));
  if (!kernelBytes || !imageBytes || !kernelRowBytes || !imageRowBytes || !extraRowBytes ||
      !IrisShapeSize(iris.radiusX, iris.ratio, params.border_brightness)) {
    return host->GetOutOfMemoryCode();
  }
  // The image buffer is requested only after the kernel is drawn, rotated and cut down to the
  // rows that hold it, so that the whole kernel buffer and the image buffer are never held at
  // once.
  HostBlock kernelMemory(host, kernelBytes);
  HostBlock decodeMemory(host, checked_bytes(kTableSize, sizeof(float)));
  HostBlock encodeMemory(host, checked_bytes(kTableSize, sizeof(float)));
  if (!kernelMemory || !decodeMemory || !encodeMemory) return host->GetOutOfMemoryCode();

  // The views. The kernel window's centre (pw/2, ph/2) is buffer pixel (N/2, H/2).
  const auto kRow = static_cast<std::int32_t>(*kernelRowBytes);
  const int xoff = (N - paddedWidth) / 2;
  const int yoff = (H - paddedHeight) / 2;
  kernelBuffer = KernelArray(kernelMemory.get(), B, H, kRow, 0, 0, true, scale);
  kernelWindow =
      KernelArray(kernelBuffer.pixel_address(xoff, yoff), paddedWidth, paddedHeight, kRow, 0, 0, true, scale);
  decodeTable = decodeMemory.get<float>();
  encodeTable = encodeMemory.get<float>();
  fill_gamma_tables(decodeTable, encodeTable, params.gamma_correction, double(codec->maxValue));

  // The run fills its step of the caller's bar, each phase its share of that.
  ProgressStage run(host, total > 0 ? double(step) / total : 0.0, total > 0 ? double(step + 1) / total : 1.0);
  StatusCode status = ok;
  {
    ProgressStage stage = phase_stage(0);
    int n = 1;
    status = host->GetThreadCount(&n, H);
    if (status == ok) status = run_parts<&OutOfFocusConvolution::clear_kernel_rows>(host, this, n, -1);
    if (status == ok) status = stage.finish();
  }
  if (status == ok) {
    ProgressStage stage = phase_stage(1);
    status = draw_iris_kernel(9 * step + 1, 9 * total, host, kernelWindow, selection, params);
    if (status == ok) status = stage.finish();
  }
  for (float& s : kernelSum) s = 0.0f;
  if (status == ok) {
    ProgressStage stage = phase_stage(3);
    status = rotate_and_sum();
    if (status == ok) status = stage.finish();
  }
  if (status != ok) return status;
  if (kernel_sum_is_zero()) {
    // Nothing to normalise by: the image passes through unchanged, in the place of the phases
    // that remain.
    ProgressStage stage(host, phase_start(2), 1.0, 9 * step + 8, 9 * total);
    status =
        copy_through_codec(host, *codec, CopyDirection::kImage, source, destination, 9 * step + 8, 9 * total);
    if (status == ok) status = stage.finish();
    return status;
  }
  HostBlock heldKernel;
  const KernelRows held = heldRows;
  if (held.top + held.bottom < H) {
    heldKernel = HostBlock(host, checked_bytes(B, held.top + held.bottom, kCk, sizeof(float)));
    if (!heldKernel) return host->GetOutOfMemoryCode();
    const std::size_t rowBytes = static_cast<std::size_t>(kRow);
    auto* to = heldKernel.get<std::byte>();
    std::memcpy(to, kernelBuffer.row(0), rowBytes * std::size_t(held.top));
    std::memcpy(to + rowBytes * std::size_t(held.top), kernelBuffer.row(H - held.bottom),
                rowBytes * std::size_t(held.bottom));
    kernelMemory.reset();
    kernelBuffer = KernelArray(heldKernel.get(), B, held.top + held.bottom, kRow, 0, 0, true, scale);
    kernelWindow = KernelArray();
  }

  HostBlock imageMemory(host, imageBytes);
  if (!imageMemory) return host->GetOutOfMemoryCode();
  imageBufferExtra = ImageExtraArray(imageMemory.get(), B, keptRows,
                                     static_cast<std::int32_t>(*extraRowBytes), 0, 0, true, scale);
  imageBuffer = ImageArray(imageMemory.get(), B, keptRows, static_cast<std::int32_t>(*imageRowBytes), 0, 0,
                           true, scale);
  {
    ProgressStage stage = phase_stage(2);
    int n = 1;
    status = host->GetThreadCount(&n, imageRows);
    if (status == ok) status = run_parts<&OutOfFocusConvolution::load_rows>(host, this, n, -1);
    if (status == ok) status = stage.finish();
  }
  if (status == ok) status = preservativeOn ? convolve(imageBufferExtra, held) : convolve(imageBuffer, held);
  return status;
}

// Phases 4 to 8: the kernel's transform; the image's row transforms; its column transforms with
// the product between them, one column group at a time; its inverse row transforms; the store.
template <class ImageArray, class KernelArray>
template <class View>
StatusCode OutOfFocusConvolution<ImageArray, KernelArray>::convolve(View view, KernelRows held) {
  const StatusCode ok = host->GetNoErrorCode();
  StatusCode status = ok;
  // The kernel's row transforms; its column transforms run group by group inside the image's
  // column pass, where the product takes them. The buffer holds the kernel's rows only.
  RealFFFFilter<KernelArray> kernelFft(host, kernelBuffer, transformHeight, transformHeight);
  kernelFft.hold_rows(held.top, held.bottom);
  {
    ProgressStage stage = phase_stage(4);
    status = kernelFft.forward_rows(9 * step + 4, 9 * total);
    if (status == ok) status = stage.finish();
  }
  if (status != ok) return status;
  RealFFFFilter<View> imageFft(host, view, imageRows, transformHeight);
  {
    ProgressStage stage = phase_stage(5);
    status = imageFft.forward_rows(9 * step + 5, 9 * total);
    if (status == ok) status = stage.finish();
  }
  if (status == ok) {
    ProgressStage stage = phase_stage(6);
    using Product = GatheredSpectrumProduct<View, KernelArray>;
    const Product product{&kernelFft};
    status = imageFft.convolve_columns(9 * step + 6, 9 * total, &Product::multiply, &product, kCk);
    if (status == ok) status = stage.finish();
  }
  if (status == ok) {
    ProgressStage stage = phase_stage(7);
    status = imageFft.inverse_rows(9 * step + 7, 9 * total);
    if (status == ok) status = stage.finish();
  }
  if (status == ok) {
    ProgressStage stage = phase_stage(8);
    int n = 1;
    status = host->GetThreadCount(&n, imageHeight);
    if (status == ok) status = run_parts<&OutOfFocusConvolution::store_rows>(host, this, n, -1);
    if (status == ok) status = stage.finish();
  }
  return status;
}

// Variant 0 rotates one channel; variant 1 prepares every channel (colours decoded, alpha by
// the alpha rule) and moves whole pixels.
template <class ImageArray, class KernelArray>
StatusCode OutOfFocusConvolution<ImageArray, KernelArray>::rotate_and_sum() {
  const StatusCode ok = host->GetNoErrorCode();
  const int N = transformWidth;
  const int H = transformHeight;
  StatusCode status = ok;
  heldRows = KernelRows();
  const auto report = [&](int y) {
    status = host->Progress((9 * step + 3) * (H / 2) + y, 9 * total * (H / 2), 0);
    return status == ok;
  };
  if constexpr (kCk == 1) {
    bool stopped = false;
    kernelSum[0] = rotate_kernel(static_cast<float*>(kernelBuffer.data), kernelBuffer.rowBytes / 4, N, H,
                                 decodeTable, report, &stopped, &heldRows);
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
          out[kC] = static_cast<float>(static_cast<double>((in[1] + in[0]) + in[2]) * kOneThird * a);
        }
      }
    };
    for (int y = 0; y < H / 2 && status == ok; ++y) {
      float* upper = reinterpret_cast<float*>(kernelBuffer.row(y));
      float* lower = reinterpret_cast<float*>(kernelBuffer.row(y + H / 2));
      bool upperHeld = false, lowerHeld = false;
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
          upperHeld = upperHeld || u[c] != 0.0f;
          lowerHeld = lowerHeld || t[c] != 0.0f;
        }
      }
      heldRows.hold(y, upperHeld, lowerHeld, H);
      for (int c = 0; c < 2 * kCk; ++c) upper[N * kCk + c] = 0.0f;
      report(y);
    }
  }
  return status;
}

// The kernel buffer is fresh memory: each worker clears one band of whole rows, so that the
// pages it touches first lie together rather than every worker faulting in the same stretch.
template <class ImageArray, class KernelArray>
StatusCode OutOfFocusConvolution<ImageArray, KernelArray>::clear_kernel_rows(int part, int count,
                                                                             int threadIndex) {
  StatusCode status = host->GetNoErrorCode();
  const int H = kernelBuffer.height;
  const auto [first, end] = part_rows(part, count, static_cast<std::uint32_t>(H));
  const auto rowFloats = static_cast<std::ptrdiff_t>(kernelBuffer.width) * kCk;
  for (std::uint32_t y = first; y < end && status == host->GetNoErrorCode(); ++y) {
    float* row = reinterpret_cast<float*>(kernelBuffer.row(static_cast<int>(y)));
    std::fill(row, row + rowFloats, 0.0f);
    status = host->Progress(9 * step * H + static_cast<int>(y), 9 * total * H, threadIndex);
  }
  return status;
}

template <class ImageArray, class KernelArray>
StatusCode OutOfFocusConvolution<ImageArray, KernelArray>::load_rows(int part, int count, int threadIndex) {
  StatusCode status = host->GetNoErrorCode();
  // Only the rows that carry image or margin: the column pass takes those below as zeros.
  const auto [first, end] = part_rows(part, count, static_cast<std::uint32_t>(imageRows));
  if (first >= end) return status;
  HslRanges ranges;
  prepare_hsl_ranges(params.highlight_selection, ranges, !codec->isFloat);
  // The outside colour in the host's range, in buffer element order (colours, then alpha).
  constexpr int kColors = ImagePixel::kColors;
  double outside[4];
  outside_in_range(params.outside, *codec, outside);
  UniformLoadPass pass;
  pass.width = imageWidth;
  pass.height = imageHeight;
  pass.bufferWidth = bufferWidth;
  pass.marginX = marginX;
  pass.marginY = marginY;
  pass.modeX = params.outside.mode_x;
  pass.modeY = params.outside.mode_y;
  pass.gammaCorrection = params.gamma_correction;
  pass.highlights = additiveOn || preservativeOn;
  pass.highlightAmount = highlightAmount;
  pass.highlightAdditive = highlightAdditive;
  pass.decodeTable = decodeTable;
  pass.ranges = &ranges;
  pass.outside = outside;
  constexpr bool kAlpha = ImagePixel::kHasAlpha;
  const auto load = preservativeOn ? (codec->isFloat ? &load_uniform_row<kColors, kAlpha, true, true>
                                                     : &load_uniform_row<kColors, kAlpha, true, false>)
                                   : (codec->isFloat ? &load_uniform_row<kColors, kAlpha, false, true>
                                                     : &load_uniform_row<kColors, kAlpha, false, false>);
  const int floats = kCi + (preservativeOn ? 1 : 0);
  for (std::uint32_t y = first; y < end && status == host->GetNoErrorCode(); ++y) {
    float* out = reinterpret_cast<float*>(imageBuffer.data) + std::ptrdiff_t(y) * bufferWidth * floats;
    load(pass, *codec, source, highlightSource, static_cast<int>(y), out);
    status =
        host->Progress((9 * step + 2) * imageRows + static_cast<int>(y), 9 * total * imageRows, threadIndex);
  }
  return status;
}

template <class ImageArray, class KernelArray>
StatusCode OutOfFocusConvolution<ImageArray, KernelArray>::store_rows(int part, int count, int threadIndex) {
  StatusCode status = host->GetNoErrorCode();
  const auto [first, end] = part_rows(part, count, static_cast<std::uint32_t>(imageHeight));
  if (first >= end) return status;
  UniformStorePass pass;
  pass.gammaCorrection = params.gamma_correction;
  pass.encodeTable = encodeTable;
  // s_c = 2 max / (N S_c H): undoes the gain (N/2) H of the transform pair and scales channel c
  // of the kernel to a sum of 1. The product is formed in float, the quotient in double.
  const float N = static_cast<float>(transformWidth);
  const float H = static_cast<float>(transformHeight);
  const double numerator = 2 * double(codec->maxValue);
  for (int c = 0; c < kCi; ++c) {
    const float sum = kernelSum[kCk == 1 ? 0 : c];
    pass.scale[c] = static_cast<float>(numerator / static_cast<double>(N * sum * H));
  }
  // The sum of the kernel that the highlight factor was convolved with: the one channel, the
  // alpha channel, or the mean channel of a kernel without alpha.
  pass.weightSum = kernelSum[kCk - 1];
  if constexpr (kCk > 1 && !KernelPixel::kHasAlpha) {
    double s = 0;
    for (int c = 0; c < kCk; ++c) s += kernelSum[c];
    pass.weightSum = s / kCk;
  }
  pass.transformArea = static_cast<double>(transformWidth * transformHeight);
  constexpr int kColors = ImagePixel::kColors;
  constexpr bool kAlpha = ImagePixel::kHasAlpha;
  const auto store = preservativeOn ? (codec->isFloat ? &store_uniform_row<kColors, kAlpha, true, true>
                                                      : &store_uniform_row<kColors, kAlpha, true, false>)
                                    : (codec->isFloat ? &store_uniform_row<kColors, kAlpha, false, true>
                                                      : &store_uniform_row<kColors, kAlpha, false, false>);
  const int floats = kCi + (preservativeOn ? 1 : 0);
  const auto rowFloats = static_cast<std::ptrdiff_t>(bufferWidth) * floats;
  for (std::uint32_t y = first; y < end && status == host->GetNoErrorCode(); ++y) {
    const float* in = reinterpret_cast<const float*>(imageBuffer.data) +
                      (marginY + std::ptrdiff_t(y)) * rowFloats + std::ptrdiff_t(marginX) * floats;
    store(pass, *codec, in, destination, static_cast<int>(y));
    status = host->Progress((9 * step + 8) * imageHeight + static_cast<int>(y), 9 * total * imageHeight,
                            threadIndex);
  }
  return status;
}

// The second form of each layout, over a kernel of the layout's own channels, is the colour
// kernel's, which no render reaches (Render sets no iris_color); kept with its tests for an iris
// that keeps the selection's colours (ARCHITECTURE.md, "Code no render reaches").
#define DV_DEFINE_OUT_OF_FOCUS_CONVOLUTION(K)                          \
  template class OutOfFocusConvolution<WorkArray<K>, GrayKernelArray>; \
  template class OutOfFocusConvolution<WorkArray<K>, WorkArray<K>>;
DV_DEFINE_OUT_OF_FOCUS_CONVOLUTION(PixelFormat::kGrayAlphaF32)
DV_DEFINE_OUT_OF_FOCUS_CONVOLUTION(PixelFormat::kTwoChannelAlphaF32)
DV_DEFINE_OUT_OF_FOCUS_CONVOLUTION(PixelFormat::kRGBAlphaF32)
template class OutOfFocusConvolution<WorkArray<PixelFormat::kGrayF32>, GrayKernelArray>;
DV_DEFINE_OUT_OF_FOCUS_CONVOLUTION(PixelFormat::kTwoChannelF32)
DV_DEFINE_OUT_OF_FOCUS_CONVOLUTION(PixelFormat::kRGBF32)
