// The views of the depth-of-field effect that are not the blur: the iris (Show 2), the depth
// buffer (3) and sharpness (7), and the highlight selection (4, 5). Pixels are written through
// the destination's codec, a run of up to kRun pixels per call.
#include <algorithm>
#include <cmath>

#include "dof/depth_of_field_core.h"
#include "dof/iris_spans_image.h"
#include "dof_kernel/depth_sampling.h"
#include "effect/hsl_range_selection_filter.h"
#include "imaging/host_memory.h"
#include "resample/zoom_filter.h"

namespace {

constexpr std::int32_t kRun = 64;  // pixels per codec call
constexpr int kMaxElements = 4;

// Writes columns [x0, x1) of row y of `image` with colour `value` (already in the format's range)
// in every colour element and full opacity in alpha.
void fill_run(const PixelCodec& codec, const PixelView& image, std::int32_t x0, std::int32_t x1,
              std::int32_t y, double value) {
  double values[kRun * kMaxElements];
  for (std::int32_t i = 0; i < kRun; ++i) {
    double* const v = values + std::ptrdiff_t(i) * codec.elements;
    for (int c = 0; c < codec.colors; ++c) v[c] = value;
    if (codec.alpha) v[codec.colors] = codec.maxValue;
  }
  for (std::int32_t x = x0; x < x1; x += kRun) {
    const std::int32_t n = std::min(kRun, x1 - x);
    codec.store_wide(image.pixel_address(x, y), image.pixelBytes, n, values, codec.elements);
  }
}

}  // namespace

void DepthOfFieldCore::draw_iris(const IrisSpans& spans) {
  const PixelView& destination = arrays.destination;
  const std::int32_t W = destination.width;
  const std::int32_t H = destination.height;
  // A kernel value v of 0..1 in the format's range.
  const auto level = [&](double v) { return codec.isFloat ? v : v * codec.maxValue; };
  for (std::int32_t y = 0; y < H; ++y) fill_run(codec, destination, 0, W, y, 0.0);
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
      if (end > x) fill_run(codec, destination, x, end, y, level(v));
      if (end > x) x = end;
      v += static_cast<double>(p.delta);
    }
    if (x < W) fill_run(codec, destination, x, x + 1, y, level(v));
  }
}

StatusCode DepthOfFieldCore::show_iris() {
  const PixelView& destination = arrays.destination;
  const PixelView& irisImage = arrays.irisImage;
  const double W = destination.width;
  const double H = destination.height;
  const double sx = params.scale_x;
  const double sy = params.scale_y;
  double r = iris_view_radius(W * sx, H * sy);
  if (2 * r > W * sx) r = W * sx * 0.5 - 1;
  if (2 * r > H * sy) r = H * sy * 0.5 - 1;
  const double rx = r / (sx * arrays.source.scale) * (1 + params.aspect);
  const double ry = r / sy * (1 - params.aspect);
  const double ratio = rx == 0.0 ? ry : ry / rx;
  IrisSpans spans;
  HostBlock block;
  StatusCode status;     // set on both ways below
  HostBlock spansBlock;  // the spans of an iris image
  if (irisImage.data == nullptr) {
    block = HostBlock(host, IrisShapeSize(rx, ratio, params.border_brightness));
    if (!block) return host->GetOutOfMemoryCode();
    status = BuildIrisShape(&spans, block.get(), iris_shape(rx, ratio), host, 0);
  } else {
    // Unreached by Render, which gives the depth path no iris image; kept with its tests, as
    // init_image_shapes (ARCHITECTURE.md, "Code no render reaches").
    const double cx = std::ceil(rx);
    const double cy = std::ceil(ry);
    if (!(cx >= 0 && cx < kLargestExtent / 2 && cy >= 0 && cy < kLargestExtent / 2))
      return host->GetOutOfMemoryCode();
    const auto w = static_cast<std::int32_t>(2 * cx + 1);
    const auto h = static_cast<std::int32_t>(2 * cy + 1);
    block = HostBlock(host, checked_bytes(w, h, codec.elementBytes));
    if (!block) return host->GetOutOfMemoryCode();
    const double s = std::max(double(irisImage.height) / h, double(irisImage.width) / w);
    status = zoom_to_gray(host, codec, irisImage, block.get(), w, h, s);
    if (status == host->GetNoErrorCode()) {
      status = build_gray_spans(host, codec, block.get(), w, h, &spans, &spansBlock);
    }
  }
  if (status == host->GetNoErrorCode()) draw_iris(spans);
  return status;
}

namespace {

// The depth buffer view of one pixel (Show 3): its depth amount as gray, full opacity.
void depth_pixel(const PixelCodec& codec, double amount, double* values) {
  const double depthValue = codec.isFloat ? amount : amount * codec.maxValue;
  for (int c = 0; c < codec.colors; ++c) values[c] = depthValue;
  if (codec.alpha) values[codec.colors] = codec.maxValue;
}

// The sharpness view of one pixel (Show 7): the source at half strength, lifted towards full
// intensity where the pixel's blur stays within 1.5 pixels (alpha kept as it is; sharp pixels,
// alpha included, limited to 0..max). `elements` holds the source's elements.
void sharpness_pixel(const PixelCodec& codec, const float* elements, bool soft, double* values) {
  const double max = codec.maxValue;
  for (int e = 0; e < codec.elements; ++e) {
    const bool isAlpha = codec.alpha && e == codec.colors;
    if (codec.isFloat) {
      const float c = elements[e];
      float v = c;
      if (!isAlpha) v = soft ? c * 0.5f : (c - 1.0f) * 0.5f + 1.0f;
      if (!soft) v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
      values[e] = v;
    } else {
      // Integer elements: the new value is truncated to the element type as it is stored, and
      // the limit applies to the truncated value, which the limit of the untruncated one equals.
      const double c = elements[e];
      double v = c;
      if (!isAlpha) v = soft ? c * 0.5 : (c - max) * 0.5 + max;
      if (!soft && std::trunc(v) > max) v = max;
      values[e] = v;
    }
  }
}

}  // namespace

StatusCode DepthOfFieldCore::show_depth() {
  const PixelView& source = arrays.source;
  const PixelView& destination = arrays.destination;
  const MaskArray& depthMap = arrays.depthMap;
  const double s = destination.scale;
  StatusCode status = host->GetNoErrorCode();
  float elements[kRun * kMaxElements];
  double values[kRun * kMaxElements];
  for (std::int32_t y = 0; y < destination.height; ++y) {
    for (std::int32_t x0 = 0; x0 < destination.width; x0 += kRun) {
      const std::int32_t n = std::min(kRun, destination.width - x0);
      if (params.show == depth_view::kSharpness)
        codec.load(source.pixel_address(x0, y), source.pixelBytes, n, elements, codec.elements);
      for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t x = x0 + i;
        const double amount = sample_depth_amount(
            depthCurveTable.get(), params.depth_invert, depthMap, x + source.originX - depthMap.originX,
            y + source.originY - depthMap.originY, params.depth_source, params.depth_low, params.depth_high);
        double* const v = values + std::ptrdiff_t(i) * codec.elements;
        if (params.show != depth_view::kSharpness) {
          depth_pixel(codec, amount, v);
          continue;
        }
        const int level = static_cast<int>(amount * 255.0);
        const double blur = level_blur(level);
        const double rx = blur / params.scale_x * (params.aspect + 1.0) / s * (s * params.scale_x);
        bool soft = rx > 1.5;
        if (!soft) {
          const double ry = blur / params.scale_y * (1.0 - params.aspect) * params.scale_y;
          soft = ry > 1.5;
        }
        sharpness_pixel(codec, elements + std::ptrdiff_t(i) * codec.elements, soft, v);
      }
      codec.store_wide(destination.pixel_address(x0, y), destination.pixelBytes, n, values, codec.elements);
    }
    status = host->Progress(y, destination.height, 0);
    if (status != host->GetNoErrorCode()) return status;
  }
  return status;
}

StatusCode DepthOfFieldCore::show_highlight_selection() {
  const PixelView& destination = arrays.destination;
  HslRangeSelectionFilter filter(host, codec, arrays.source, destination, arrays.highlightSource,
                                 params.highlight_selection);
  StatusCode status = filter.execute(0, 1);
  if (status != host->GetNoErrorCode()) return status;
  if (codec.alpha) {
    for (std::int32_t y = 0; y < destination.height; ++y) {
      codec.fill_alpha(destination.pixel_address(0, y), destination.pixelBytes, destination.width);
      status = host->Progress(100, 100, 0);
      if (status != host->GetNoErrorCode()) return status;
    }
  }
  return status;
}
