// DepthOfFieldFilter: the effect object of the path with a depth map. Render builds it on its
// stack with the host's arrays and a DepthOfFieldParams block and calls render once; render
// prepares the tables and the iris shapes of the 256 blur levels and then, by Show, blurs the
// image tile by tile on the worker pool (1, and 6 for the coverage of the blur), or renders the
// iris (2), the depth buffer (3) or sharpness (7) view, or the highlight selection (4, 5).
// Everything it allocates is freed before render returns, on every path.
#pragma once

#include <algorithm>
#include <cmath>

#include "dof/depth_of_field_core.h"
#include "dof/depth_sampling.h"
#include "dof/hsl_range_selection_filter.h"
#include "dof/iris_spans_image.h"
#include "dof_kernel/render_tile.h"
#include "imaging/copy_image_filter.h"
#include "imaging/formats.h"
#include "imaging/host_memory.h"
#include "resample/zoom_filter.h"
#include "shell/debug_log.h"

template <class Image, class Mask = MaskArray>
class DepthOfFieldFilter : public DepthOfFieldCore {
 public:
  using Pixel = typename Image::Pixel;
  using T = typename Pixel::Element;
  using Channels = KernelChannels<Pixel>;
  using GrayArray = PixelArray<GrayPixel<Pixel>, false>;
  static_assert(Image::kStrided && std::is_same_v<Mask, MaskArray>);

  explicit DepthOfFieldFilter(TalvenmarkHost* host_) : DepthOfFieldCore(host_) {}

  // The whole render (both arguments are unused). Returns the no-error status or the first other
  // status of a step.
  [[nodiscard]] virtual StatusCode render(int, int);

  // The tables, the iris block and, for Show 1 and 6, the shapes of the 256 levels.
  [[nodiscard]] StatusCode init_all();
  // Takes tiles until none is left and renders each with the kernel of the variant. A worker
  // index without a scratch record takes no tile (the other workers render them all).
  template <bool Highlights>
  [[nodiscard]] StatusCode render_callback(int index, int count, int threadID);
  template <bool Highlights>
  [[nodiscard]] StatusCode render_chunk(int thread_index, int thread_iterations, int threadID);

  [[nodiscard]] StatusCode show_iris();
  [[nodiscard]] StatusCode show_depth();
  [[nodiscard]] StatusCode show_highlight_selection();

  Image source;
  Image destination;
  Image highlightSource;
  Mask depthMap;
  Image irisImage;  // when it has data, the iris shapes are resampled from it

 private:
  [[nodiscard]] StatusCode init_image_shapes();
  [[nodiscard]] StatusCode blur();
  void prepare_kernel();
  // Draws `spans` (kernel values 0..1) into the cleared destination, centred.
  void draw_iris(const IrisSpans& spans);

  // Four tiles per thread. The picture depends slightly on the grid (a tile pixel gathers from
  // margin pixels, whose composites lack what lies beyond the working area), so the grid stays
  // the one the pictures were made with: six per thread was no faster in the end, and changed
  // small images with many tiles by up to 32 steps in 8 bits.
  static constexpr int kTilesPerThread = 4;
  static constexpr double kMaxHighlightAmount = 1e15;
  // The part of the bar that init_all fills: with the iris shapes of the 256 levels for the blur,
  // with the tables alone for the views. Shares of the render's time as measured on 6-megapixel
  // images (the blur's share falls as the radius grows).
  static constexpr double kBlurPrepareShare = 0.03;
  static constexpr double kViewPrepareShare = 0.02;
  KernelInputs<Pixel> kernel;
};

namespace dof_detail {
inline std::uint32_t logged(StatusCode status) { return static_cast<std::uint32_t>(status); }
}  // namespace dof_detail

template <class Image, class Mask>
StatusCode DepthOfFieldFilter<Image, Mask>::render(int, int) {
  LogScope scope("render()\n");
  GetDebugLog().Write(
      LogText("render frame:", host->GetFrame(), " size:", source.width, "x", source.height, "\n"),
      kLogTrace);
  const bool blurs = params.show == 1 || params.show == 6;
  // One bar: the tables and the iris shapes, then the blur or the view.
  const double prepared = blurs ? kBlurPrepareShare : kViewPrepareShare;
  StatusCode status;
  {
    ProgressStage stage(host, 0.0, prepared);
    status = init_all();
  }
  nextTile = 0;
  if (status == host->GetNoErrorCode()) {
    ProgressStage stage(host, prepared, 1.0);
    switch (params.show) {
      case 1:
      case 6:
        status = blur();
        break;
      case 2:
        status = show_iris();
        break;
      case 3:
      case 7:
        status = show_depth();
        break;
      case 4:
      case 5:
        status = show_highlight_selection();
        break;
      default:
        break;
    }
    if (status == host->GetNoErrorCode()) status = stage.finish();
  }
  free_all(irisImage.data != nullptr);
  GetDebugLog().Write(LogText("return (", dof_detail::logged(status), ")\n"), kLogTrace);
  return status;
}

template <class Image, class Mask>
StatusCode DepthOfFieldFilter<Image, Mask>::init_all() {
  LogScope scope("init_all()\n");
  StatusCode status = init_tables(Channels::kMax);
  if (status == host->GetNoErrorCode()) status = init_iris_block(destination.scale);
  if (status == host->GetNoErrorCode() && (params.show == 1 || params.show == 6)) {
    status = irisImage.data == nullptr ? build_level_shapes(destination.scale) : init_image_shapes();
  }
  if (status != host->GetNoErrorCode()) free_all(irisImage.data != nullptr);
  GetDebugLog().Write(LogText("return (", dof_detail::logged(status), ")\n"), kLogTrace);
  return status;
}

template <class Image, class Mask>
StatusCode DepthOfFieldFilter<Image, Mask>::init_image_shapes() {
  const std::int32_t W = irisImage.width;
  const std::int32_t H = irisImage.height;
  HostBlock grayBlock(host, checked_bytes(W, H, sizeof(T)));
  if (!grayBlock) return host->GetOutOfMemoryCode();
  const GrayArray gray(grayBlock.get(), W, H, static_cast<std::int32_t>(W * sizeof(T)), 0, 0, false, 1.0);
  CopyImageFilter<Image, GrayArray> copy(host, irisImage, gray);
  // Progress totals stay above 0 for the host's progress procedure.
  StatusCode status = copy.execute(0, 1, -1);
  if (status != host->GetNoErrorCode()) return status;
  ZoomFilter<GrayArray, GrayArray> zoom(host);
  zoom.source = gray;
  zoom.edgeModeX = edge_mode::kColor;
  zoom.edgeModeY = edge_mode::kColor;
  status = zoom.build_table();
  for (int level = 0; level < kLevelCount && status == host->GetNoErrorCode(); ++level) {
    const double x = std::ceil(level_radius_x(level, destination.scale));
    const double y = std::ceil(level_radius_y(level));
    if (!(x < (1 << 29)) || !(y < (1 << 29))) return host->GetOutOfMemoryCode();
    const auto w = static_cast<std::int32_t>(2 * x);
    const auto h = static_cast<std::int32_t>(2 * y);
    HostBlock levelBlock(host, checked_bytes(w, h, sizeof(T)));
    if (!levelBlock) return host->GetOutOfMemoryCode();
    zoom.destination =
        GrayArray(levelBlock.get(), w, h, static_cast<std::int32_t>(w * sizeof(T)), 0, 0, false, 1.0);
    const double factor = std::max(double(W) / w, double(H) / h);
    zoom.scaleX = factor;
    zoom.scaleY = factor;
    status = zoom.resample();
    if (status == host->GetNoErrorCode()) {
      status = build_iris_spans<T, Pixel::kMaxValue>(host, zoom.destination, &irisSpans[level]);
    }
  }
  return status;
}

template <class Image, class Mask>
void DepthOfFieldFilter<Image, Mask>::prepare_kernel() {
  kernel.host = host;
  kernel.params = &params;
  kernel.tiles = tiles;
  kernel.scratch = scratch;
  // Six reported passes over the working area of every tile that has one.
  std::int64_t rows = 0;
  for (std::int32_t t = 0; t < tiles.count(); ++t) {
    const TileGeometry g = tile_geometry(tiles, t);
    if (g.W > 0 && g.Hx > 0) rows += 6 * std::int64_t{g.Hx};
  }
  rowsDone.value.store(0, std::memory_order_relaxed);
  kernel.rowsDone = &rowsDone.value;
  kernel.totalRows = rows;
  LevelInputs& levels = kernel.levels;
  levels.spans = irisSpans;
  levels.depthMap = depthMap;
  levels.depthCurveTable = depthCurveTable;
  levels.sourceWidth = source.width;
  levels.sourceHeight = source.height;
  levels.depthShiftX = source.originX - depthMap.originX;
  levels.depthShiftY = source.originY - depthMap.originY;
  levels.modeX = params.outside.mode_x;
  levels.modeY = params.outside.mode_y;
  levels.depthSource = params.depth_source;
  levels.depthLow = params.depth_low;
  levels.depthHigh = params.depth_high;
  levels.depthInvert = params.depth_invert;
  ScatterInputs<Pixel>& scatter = kernel.scatter;
  scatter.source = source;
  scatter.highlightSource = highlightSource;
  scatter.decodeTable = decodeTable;
  scatter.decode = params.show <= 4 && params.gamma_correction;
  const float components[3] = {params.outside.red, params.outside.green, params.outside.blue};
  for (int c = 0; c < Channels::kColors; ++c) {
    scatter.outside[c] = Pixel::kIsFloat ? components[c] : components[c] * static_cast<float>(Channels::kMax);
  }
  if constexpr (Channels::kAlpha) {
    scatter.outside[Channels::kColors] =
        Pixel::kIsFloat ? params.outside.alpha : params.outside.alpha * static_cast<float>(Channels::kMax);
  }
  kernel.output.destination = destination;
  kernel.output.encodeTable = encodeTable;
  kernel.output.show = params.show;
  kernel.output.encode = params.gamma_correction;
  kernel.accumulate.spans = irisSpans;
  // The amount counts up to kMaxHighlightAmount, as in the uniform blur: beyond it a highlight's
  // float share (weight x iris share x amount) overflows to infinity and the pixel to NaN, while
  // the pull towards the highlights' mean colour has long reached its full strength.
  kernel.accumulate.highlightAmount = std::min(params.highlight_amount, kMaxHighlightAmount);
  kernel.accumulate.clampMax = Channels::kMax;
  kernel.accumulate.path = accumulate_path_for_tests();
}

template <class Image, class Mask>
StatusCode DepthOfFieldFilter<Image, Mask>::blur() {
  if (params.radius == 0.0) {
    CopyImageFilter<Image, Image> copy(host, source, destination);
    return copy.execute(0, 1, -1);
  }
  int n = 1;
  (void)host->GetThreadCount(&n, 999999);
  if (n < 1) n = 1;
  std::int32_t mx = 0;
  std::int32_t my = 0;
  if (!max_blur_radius(&mx, &my, destination.scale)) return host->GetOutOfMemoryCode();
  // Margins so wide that not even the smallest tiles' working areas can be expressed fail at
  // once, instead of after refining the grid to its end.
  const std::int64_t smallest[2] = {std::min(destination.width, 4) + 2 * std::int64_t{mx},
                                    std::min(destination.height, 4) + 2 * std::int64_t{my}};
  if (!checked_bytes(smallest[0], smallest[1], scatter_record_bytes(Channels::kCount))) {
    return host->GetOutOfMemoryCode();
  }
  tiles.init(destination.width, destination.height, n, Rectangle{-mx, mx, -my, my});
  // The cost of a tile grows with the blur of its levels, so tiles of a depth gradient differ
  // several times over: a few tiles per thread, taken as workers come free, keep every worker
  // busy to the end.
  while (tiles.count() < kTilesPerThread * n && tiles.increase()) {
  }
  StatusCode status = init_memory(n, Channels::kCount);
  while (status != host->GetNoErrorCode()) {
    if (!tiles.increase()) return host->GetOutOfMemoryCode();
    status = init_memory(n, Channels::kCount);
  }
  const int tileCount = tiles.count();
  const int jobCount = tileCount < n ? tileCount : n;
  GetDebugLog().Write(LogText("thread count  = ", jobCount, "\n"), kLogTrace);
  const bool highlights = params.highlight_selection.enabled && params.highlight_amount > 0.0;
  GetDebugLog().Write(LogText("highlights=", highlights ? 1 : 0, "\n"), kLogTrace);
  prepare_kernel();
  if (highlights) {
    status = run_parts<&DepthOfFieldFilter::render_callback<true>>(host, this, jobCount, -1);
  } else {
    status = run_parts<&DepthOfFieldFilter::render_callback<false>>(host, this, jobCount, -1);
  }
  free_memory(n);
  return status;
}

template <class Image, class Mask>
template <bool Highlights>
StatusCode DepthOfFieldFilter<Image, Mask>::render_callback(int index, int count, int threadID) {
  GetDebugLog().Write(LogText("tread index: ", index, " - Entering render callback\n"), kLogTrace);
  StatusCode status = host->GetNoErrorCode();
  if (threadID < 0 || threadID >= scratchCount) return status;
  for (;;) {
    const std::int32_t t = take_tile();
    if (t >= tiles.count()) return status;
    GetDebugLog().Write(
        LogText("tread index: ", index, " - calling render chunk for tile ", t, " of ", tiles.count(), "\n"),
        kLogTrace);
    status = render_chunk<Highlights>(t, count, threadID);
    if (status != host->GetNoErrorCode()) return status;
  }
}

template <class Image, class Mask>
template <bool Highlights>
StatusCode DepthOfFieldFilter<Image, Mask>::render_chunk(int thread_index, int thread_iterations,
                                                         int threadID) {
  GetDebugLog().Write(
      LogText("tread index: ", thread_index, " - entering render_chunk (thread_index (", thread_index,
              "), thread_iterations (", thread_iterations, "), threadID (", threadID, ")\n"),
      kLogTrace);
  const StatusCode status = render_tile<Pixel, Highlights>(kernel, thread_index, threadID);
  GetDebugLog().Write(
      LogText("tread index: ", thread_index, " - return (", dof_detail::logged(status), ") thread_index (",
              thread_index, "), thread_iterations (", thread_iterations, "), threadID (", threadID, ")\n"),
      kLogTrace);
  return status;
}

template <class Image, class Mask>
void DepthOfFieldFilter<Image, Mask>::draw_iris(const IrisSpans& spans) {
  const std::int32_t W = destination.width;
  const std::int32_t H = destination.height;
  constexpr double kMax = Channels::kMax;
  const auto store = [&](std::byte* pixel, double v) {
    T value;
    if constexpr (Pixel::kIsFloat) {
      value = static_cast<T>(v);
    } else {
      value = static_cast<T>(v * kMax);
    }
    for (int c = 0; c < Pixel::kColors; ++c) {
      store_element<T>(pixel + Pixel::Layout::kColorIndex[c] * sizeof(T), value);
    }
  };
  for (std::int32_t y = 0; y < H; ++y) {
    for (std::int32_t x = 0; x < W; ++x) {
      std::byte* pixel = destination.pixel_address(x, y);
      store(pixel, 0.0);
      if constexpr (Pixel::kHasAlpha) {
        store_element<T>(pixel + Pixel::kAlphaIndex * sizeof(T), static_cast<T>(Pixel::kMaxValue));
      }
    }
  }
  if (spans.firstRow > spans.lastRow) return;
  const std::int32_t cy = H / 2;
  const std::int32_t cx = W / 2;
  for (std::int32_t k = spans.firstRow; k <= spans.lastRow; ++k) {
    const std::int32_t y = cy + k;
    if (y < 0 || y >= H) continue;
    const std::int32_t n = spans.rowCounts[k + spans.centreRow];
    const std::int32_t i0 = spans.rowFirst[k + spans.centreRow];
    double v = 0.0;
    std::int32_t x = 0;
    for (std::int32_t i = i0; i < i0 + n; ++i) {
      const SpanPoint& p = spans.points[i];
      const std::int64_t xe64 = std::int64_t{p.dx} + cx;
      const std::int32_t end = static_cast<std::int32_t>(std::min<std::int64_t>(xe64, W));
      for (std::int32_t c = x; c < end; ++c) store(destination.pixel_address(c, y), v);
      if (end > x) x = end;
      v += static_cast<double>(p.delta);
    }
    if (x < W) store(destination.pixel_address(x, y), v);
  }
}

template <class Image, class Mask>
StatusCode DepthOfFieldFilter<Image, Mask>::show_iris() {
  const double W = destination.width;
  const double H = destination.height;
  const double sx = params.scale_x;
  const double sy = params.scale_y;
  double r = 50 * (W * sx * 0.0015625 + H * sy * 0.0020833333333333333);
  if (2 * r > W * sx) r = W * sx * 0.5 - 1;
  if (2 * r > H * sy) r = H * sy * 0.5 - 1;
  const double rx = r / (sx * source.scale) * (1 + params.aspect);
  const double ry = r / sy * (1 - params.aspect);
  const double ratio = rx == 0.0 ? ry : ry / rx;
  IrisSpans spans;
  HostBlock block;
  StatusCode status = host->GetNoErrorCode();
  HostBlock ownBlock;  // the spans of an iris image
  if (irisImage.data == nullptr) {
    block = HostBlock(host, IrisShapeSize(rx, ratio, params.border_brightness));
    if (!block) return host->GetOutOfMemoryCode();
    status = BuildIrisShape(&spans, block.get(), iris_shape(rx, ratio), host, 0);
  } else {
    const double cx = std::ceil(rx);
    const double cy = std::ceil(ry);
    if (!(cx >= 0 && cx < (1 << 29) && cy >= 0 && cy < (1 << 29))) return host->GetOutOfMemoryCode();
    const auto w = static_cast<std::int32_t>(2 * cx + 1);
    const auto h = static_cast<std::int32_t>(2 * cy + 1);
    block = HostBlock(host, checked_bytes(w, h, sizeof(T)));
    if (!block) return host->GetOutOfMemoryCode();
    const GrayArray kernelImage(block.get(), w, h, static_cast<std::int32_t>(w * sizeof(T)), 0, 0, false,
                                1.0);
    const double s = std::max(double(irisImage.height) / h, double(irisImage.width) / w);
    ZoomFilter<Image, GrayArray> zoom(host);
    zoom.source = irisImage;
    zoom.destination = kernelImage;
    zoom.scaleX = s;
    zoom.scaleY = s;
    zoom.edgeModeX = edge_mode::kColor;
    zoom.edgeModeY = edge_mode::kColor;
    status = zoom.execute(0, 1);
    if (status == host->GetNoErrorCode())
      status = build_iris_spans<T, Pixel::kMaxValue>(host, kernelImage, &spans);
    ownBlock = HostBlock::adopt(host, spans.block);
    spans.block = nullptr;
  }
  if (status == host->GetNoErrorCode()) draw_iris(spans);
  return status;
}

template <class Image, class Mask>
StatusCode DepthOfFieldFilter<Image, Mask>::show_depth() {
  constexpr double kMax = Channels::kMax;
  const double s = destination.scale;
  StatusCode status = host->GetNoErrorCode();
  for (std::int32_t y = 0; y < destination.height; ++y) {
    for (std::int32_t x = 0; x < destination.width; ++x) {
      const double amount = sample_depth_amount(
          depthCurveTable, params.depth_invert, depthMap, x + source.originX - depthMap.originX,
          y + source.originY - depthMap.originY, params.depth_source, params.depth_low, params.depth_high);
      std::byte* out = destination.pixel_address(x, y);
      const std::byte* in = source.pixel_address(x, y);
      T values[Pixel::kElements];
      const T depthValue = Pixel::kIsFloat ? static_cast<T>(amount) : static_cast<T>(amount * kMax);
      for (int c = 0; c < Pixel::kColors; ++c) values[Pixel::Layout::kColorIndex[c]] = depthValue;
      if constexpr (Pixel::kHasAlpha) values[Pixel::kAlphaIndex] = static_cast<T>(Pixel::kMaxValue);
      if (params.show == 7) {
        const int level = static_cast<int>(amount * 255.0);
        const double blur = level_blur(level);
        const double rx = blur / params.scale_x * (params.aspect + 1.0) / s * (s * params.scale_x);
        bool soft = rx > 1.5;
        if (!soft) {
          const double ry = blur / params.scale_y * (1.0 - params.aspect) * params.scale_y;
          soft = ry > 1.5;
        }
        for (int e = 0; e < Pixel::kElements; ++e) {
          const T c = load_element<T>(in + e * sizeof(T));
          const bool isAlpha = Pixel::kHasAlpha && e == Pixel::kAlphaIndex;
          T v = c;
          if (!isAlpha) {
            if constexpr (Pixel::kIsFloat) {
              v = soft ? c * 0.5f : (c - 1.0f) * 0.5f + 1.0f;
            } else if (soft) {
              v = static_cast<T>(c * 0.5);
            } else {
              v = static_cast<T>((int(c) - Pixel::kMaxValue) * 0.5 + kMax);
            }
          }
          if (!soft) {
            // Sharp pixels, alpha included, are limited to 0..max.
            if constexpr (Pixel::kIsFloat) {
              v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
            } else {
              if (v > Pixel::kMaxValue) v = static_cast<T>(Pixel::kMaxValue);
            }
          }
          values[e] = v;
        }
      }
      for (int e = 0; e < Pixel::kElements; ++e) store_element<T>(out + e * sizeof(T), values[e]);
    }
    status = host->Progress(y, destination.height, 0);
    if (status != host->GetNoErrorCode()) return status;
  }
  return status;
}

template <class Image, class Mask>
StatusCode DepthOfFieldFilter<Image, Mask>::show_highlight_selection() {
  HslRangeSelectionFilter<Image> filter(host, source, destination, highlightSource,
                                        params.highlight_selection);
  StatusCode status = filter.execute(0, 1);
  if (status != host->GetNoErrorCode()) return status;
  if constexpr (Pixel::kHasAlpha) {
    for (std::int32_t y = 0; y < destination.height; ++y) {
      for (std::int32_t x = 0; x < destination.width; ++x) {
        store_element<T>(destination.pixel_address(x, y) + Pixel::kAlphaIndex * sizeof(T),
                         static_cast<T>(Pixel::kMaxValue));
      }
      status = host->Progress(100, 100, 0);
      if (status != host->GetNoErrorCode()) return status;
    }
  }
  return status;
}
