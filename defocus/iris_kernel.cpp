// draw_iris_kernel for every work layout.
#include "defocus/iris_kernel.h"

#include <cstdint>

#include "defocus/iris_kernel_geometry.h"
#include "fft/glow.h"
#include "imaging/clear_fill_filters.h"
#include "imaging/color.h"
#include "imaging/host_memory.h"
#include "imaging/iris.h"
#include "resample/zoom_filter.h"

namespace {

// The gray value of the colour step: the gray channel, kGrayRed c0 + kGrayGreen c1, or the RGB
// gray weights.
template <class Pixel>
double iris_gray_value(const float* p) {
  // The branch is chosen at compile time, so a layout with one or two colours never reads past its
  // own elements.
  if constexpr (Pixel::kColors == 1) {
    return p[0];
  } else if constexpr (Pixel::kColors == 2) {
    return kGrayRed * p[0] + kGrayGreen * p[1];
  } else {
    return kGrayRed * p[0] + kGrayGreen * p[1] + kGrayBlue * p[2];
  }
}

// Paints the spans into the kernel rows (polygon road), the iris centre at (width/2, height/2).
template <class Kernel>
void paint_iris_spans(const IrisSpans& spans, Kernel kernel, double max) {
  using P = typename Kernel::Pixel;
  constexpr int kFloats = P::kElements;
  const int W = kernel.width;
  const int H = kernel.height;
  for (int r = spans.firstRow; r <= spans.lastRow; ++r) {
    // Row r counts from the iris centre and may be negative; rows that fall outside the kernel are
    // skipped, which clips a shape taller than the image.
    const int y = H / 2 + r;
    if (y < 0 || y >= H) continue;
    float* row = reinterpret_cast<float*>(kernel.row(y));
    const auto paint = [&](int x, double v) {
      for (int c = 0; c < P::kColors; ++c)
        row[x * kFloats + P::Layout::kColorIndex[c]] = static_cast<float>(v * max);
    };
    const int i = r + spans.centreRow;
    const SpanPoint* point = spans.points + spans.rowFirst[i];
    int x = 0;
    double v = 0;
    // The points hold changes of brightness, and v is their running sum. With W = 8 and points (dx
    // -2, delta 1) and (dx 2, delta -1), pixels 0 and 1 get 0, pixels 2 to 5 get max, and pixel 6
    // gets the final sum 0. A point left of the image paints nothing, but its delta still counts.
    // Since x never moves back, the points must come in ascending dx.
    for (int p = 0; p < spans.rowCounts[i]; ++p) {
      const int end = point[p].dx + W / 2;
      for (; x < end && x < W; ++x) paint(x, v);
      v += point[p].delta;
    }
    if (x < W) paint(x, v);
  }
}

}  // namespace

// Each call covers three progress slots out of 3 * total: the zoom, the row pass or fill, and the
// glow. Step 1 of 2 reports slots 3, 4 and 5 of 6.
template <class Kernel>
StatusCode draw_iris_kernel(int step, int total, TalvenmarkHost* host, Kernel kernel, MaskArray selection,
                            OutOfFocusParams params, double maxValue) {
  using P = typename Kernel::Pixel;
  // The rows are read as plain floats at x * kFloats, so padding or a stride between pixels would
  // shift every access.
  static_assert(!Kernel::kStrided && P::kIsFloat && P::kExtraFloats == 0, "a float work image");
  constexpr int kFloats = P::kElements;
  const double max = maxValue;
  const int W = kernel.width;
  const int H = kernel.height;
  const IrisKernelGeometry g = iris_kernel_geometry(params, W, H, kernel.scale);

  const HostBlock block(host, IrisShapeSize(g.radiusX, g.ratio, params.border_brightness));
  if (!block) return host->GetOutOfMemoryCode();
  StatusCode status = host->GetNoErrorCode();

  if (selection.data != nullptr) {
    ZoomFilter<MaskArray, Kernel> zoom(host);
    const SelectionZoom z =
        selection_zoom(params, g.diameter, selection.width, selection.height, kernel.scale, selection.scale);
    zoom.source = selection;
    zoom.destination = kernel;
    zoom.scaleX = z.x;
    zoom.scaleY = z.y;
    zoom.edgeModeX = edge_mode::kColor;
    zoom.edgeModeY = edge_mode::kColor;
    zoom.destinationMax = maxValue;
    status = zoom.execute(3 * step, 3 * total);
    // A failed zoom skips this loop, and a Progress result other than the no-error code ends it
    // and is returned.
    for (int y = 0; y < H && status == host->GetNoErrorCode(); ++y) {
      float* row = reinterpret_cast<float*>(kernel.row(y));
      if constexpr (P::kHasAlpha || P::kColors > 1) {
        for (int x = 0; x < W; ++x) {
          float* p = row + x * kFloats;
          double a = max;
          if constexpr (P::kHasAlpha) a = p[P::kAlphaIndex];
          if (!params.iris_color) {
            const double gray = iris_gray_value<P>(p) * (P::kHasAlpha ? a / max : 1.0);
            for (int c = 0; c < P::kColors; ++c) p[c] = static_cast<float>(gray);
          }
          if constexpr (P::kHasAlpha) {
            // Colour is weighted by opacity before alpha becomes opaque: with max 1, colour 0.8 at
            // alpha 0.5 turns into 0.4 at alpha 1, and a fully transparent pixel turns black.
            for (int c = 0; c < P::kColors; ++c) p[c] = static_cast<float>(p[c] * (a / max));
            p[P::kAlphaIndex] = static_cast<float>(max);
          }
        }
      }
      status = host->Progress((3 * step + 1) * H + y, 3 * total * H, 0);
    }
  } else {
    // The painting writes colours only, so alpha has to be set here first. Layouts without alpha
    // are not filled: pixels the spans don't reach keep what the caller left in them.
    if constexpr (P::kHasAlpha) {
      P fill{};
      fill.elements[P::kAlphaIndex] = static_cast<float>(max);
      FillImageFilter<Kernel> filler(host, kernel, fill);
      status = filler.execute(3 * step + 1, 3 * total, -1);
    }
    IrisSpans spans;
    if (status == host->GetNoErrorCode()) {
      status = BuildIrisShape(&spans, block.get(),
                              {.facets = params.facets,
                               .radius = g.radiusX,
                               .roundness = params.round_facets,
                               .angle = params.angle,
                               .border = params.border,
                               .borderBrightness = params.border_brightness,
                               .ratio = g.ratio},
                              host, 1);
      // The spans are usable only after a successful build.
      if (status == host->GetNoErrorCode()) paint_iris_spans(spans, kernel, max);
    }
  }

  // The glow works in place on the finished shape of either road, so it comes last; a radius of 0
  // leaves the kernel as it is.
  if (status == host->GetNoErrorCode() && g.glowRadius > 0) {
    GlowFilter<Kernel> glow(host);
    glow.image = kernel;
    glow.radiusX = g.glowRadius;
    glow.radiusY = g.glowRadius;
    glow.scaleX = params.scale_x;
    glow.scaleY = params.scale_y;
    status = glow.execute(3 * step + 2, 3 * total);
  }
  return status;
}

// The template body is visible only in this source file, so other files can link only to the
// layouts instantiated here.
#define DV_DEFINE_IRIS_KERNEL(K)                                                                         \
  template StatusCode draw_iris_kernel<WorkArray<K>>(int, int, TalvenmarkHost*, WorkArray<K>, MaskArray, \
                                                     OutOfFocusParams, double);
DV_FOR_EACH_WORK_LAYOUT(DV_DEFINE_IRIS_KERNEL)
