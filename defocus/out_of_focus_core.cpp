// The uniform blur's effect, compiled once; its phases in the form of each work layout.
#include "defocus/out_of_focus_core.h"

#include <cstdint>

#include "defocus/iris_kernel.h"
#include "defocus/out_of_focus_filter.h"
#include "effect/hsl_range_selection_filter.h"
#include "imaging/clear_fill_filters.h"
#include "imaging/codec_copy.h"
#include "imaging/formats.h"
#include "imaging/host_memory.h"
#include "refract/info_buffer_filter.h"
#include "refract/refract_filter.h"

namespace {

// The iris view's bar: the clear of the fresh work image, the drawing (the shape, and the glow
// when softened), the copy; shares of its time as measured on 6-megapixel images.
constexpr double kIrisClearEnd = 0.5;
constexpr double kIrisDrawEnd = 0.6;

// The render of one work layout L (WorkArray<L>, L a float format) of the format that `codec` describes.
template <PixelFormat L>
class LayoutRender {
 public:
  using Work = WorkArray<L>;
  using WP = typename Work::Pixel;
  // The kernel with the layout's own channels; for gray without alpha it is the gray kernel.
  using ColourKernel = Work;

  LayoutRender(TalvenmarkHost* host_, const PixelCodec& codec_, const OutOfFocusArrays& arrays_,
               const OutOfFocusParams& params_)
      : host(host_), codec(codec_), arrays(arrays_), params(params_), max(codec_.maxValue) {}

  StatusCode blur() {
    const bool refraction = arrays.refractionSource.data != nullptr;
    const int total = refraction ? 4 : 1;
    StatusCode status;
    if (!(params.radius > 0.0)) {
      status =
          copy_through_codec(host, codec, CopyDirection::kImage, arrays.source, arrays.destination, 0, total);
    } else if (arrays.selection.data != nullptr && params.iris_color) {
      // Unreached: Render sets no iris_color. Kept, with its tests, for an iris that keeps the
      // selection's colours, which no setting selects yet
      // (ARCHITECTURE.md, "Code no render reaches").
      status = convolve<ColourKernel>(total);
    } else {
      status = convolve<GrayKernelArray>(total);
    }
    if (!refraction || status != host->GetNoErrorCode()) return status;
    return refraction_pass();
  }

  StatusCode iris_view() {
    const PixelView& destination = arrays.destination;
    const int W = destination.width;
    const int H = destination.height;
    const ByteCount rowBytes = checked_bytes(W, WP::kBytes);
    HostBlock block(host, checked_bytes(W, H, WP::kBytes));
    if (!block || !rowBytes) return host->GetOutOfMemoryCode();
    const Work iris(block.get(), W, H, static_cast<std::int32_t>(*rowBytes), destination.originX,
                    destination.originY, false, destination.scale);
    ClearImageFilter<Work> clear(host, iris);
    StatusCode status;
    {
      ProgressStage stage(host, 0.0, kIrisClearEnd, 0, 3);
      status = clear.execute(0, 3);
    }
    if (status == host->GetNoErrorCode()) {
      ProgressStage stage(host, kIrisClearEnd, kIrisDrawEnd, 1, 3);
      status = draw_iris_kernel(1, 3, host, iris, arrays.selection, params, max);
    }
    if (status == host->GetNoErrorCode()) {
      ProgressStage stage(host, kIrisDrawEnd, 1.0, 2, 3);
      status = copy_through_codec(host, codec, CopyDirection::kFromWork,
                                  packed_float_view(iris.data, W, H, WP::kElements), destination, 2, 3);
    }
    return status;
  }

 private:
  template <class Kernel>
  StatusCode convolve(int total) {
    OutOfFocusConvolution<Work, Kernel> filter(host);
    filter.codec = &codec;
    filter.source = arrays.source;
    filter.destination = arrays.destination;
    filter.highlightSource = arrays.highlightSource;
    filter.selection = arrays.selection;
    filter.params = params;
    return filter.run(0, total);
  }

  // Unreached: Render passes no refraction source, since no setting asks for refraction. Kept,
  // with its tests, as the way this effect runs the refraction filters
  // (ARCHITECTURE.md, "Code no render reaches").
  StatusCode refraction_pass() {
    const PixelView& source = arrays.source;
    const PixelView& destination = arrays.destination;
    const PixelView& refractionSource = arrays.refractionSource;
    const int W = destination.width;
    const int H = destination.height;
    const int Wr = refractionSource.width;
    const int Hr = refractionSource.height;
    constexpr auto kInfoBytes = sizeof(InfoPixel);
    HostBlock infoBlock(host, checked_bytes(W, H, kInfoBytes));
    HostBlock workBlock(host, checked_bytes(Wr, Hr, WP::kBytes));
    // The refraction filters work on float images: float copies of the elements of the blurred
    // destination (the maps) and of the refraction source.
    HostBlock mapBlock(host, checked_bytes(W, H, WP::kBytes));
    HostBlock sourceBlock(host, checked_bytes(Wr, Hr, WP::kBytes));
    const ByteCount infoRow = checked_bytes(W, kInfoBytes);
    const ByteCount workRow = checked_bytes(Wr, WP::kBytes);
    const ByteCount mapRow = checked_bytes(W, WP::kBytes);
    if (!infoBlock || !workBlock || !mapBlock || !sourceBlock || !infoRow || !workRow || !mapRow) {
      return host->GetOutOfMemoryCode();
    }
    const InfoBuffer info(infoBlock.get(), W, H, static_cast<std::int32_t>(*infoRow), source.originX,
                          source.originY);
    const Work refracted(workBlock.get(), Wr, Hr, static_cast<std::int32_t>(*workRow),
                         refractionSource.originX, refractionSource.originY, false, 1.0);
    const Work maps(mapBlock.get(), W, H, static_cast<std::int32_t>(*mapRow), destination.originX,
                    destination.originY, destination.premultiplied, destination.scale);
    const Work refraction(sourceBlock.get(), Wr, Hr, static_cast<std::int32_t>(*workRow),
                          refractionSource.originX, refractionSource.originY, refractionSource.premultiplied,
                          1.0);
    copy_elements(destination, maps);
    copy_elements(refractionSource, refraction);

    FillInfoBufferFilter<Work, InfoBuffer> fill(host);
    fill.info_buffer = info;
    fill.direction_map = maps;
    fill.strength_map = maps;
    fill.direction_channel = 2;
    fill.strength_channel = 2;
    fill.angle_offset = 0.0;
    fill.maxValue = max;
    StatusCode status = fill.execute(1, 4);
    if (status != host->GetNoErrorCode()) return status;

    RefractFilter<Work, Work, InfoBuffer> refract(host);
    refract.source = refraction;
    refract.maxValue = max;
    refract.destination = refracted;
    refract.info_buffer = info;
    refract.amount = params.refract_amount;
    refract.samples = params.refract_samples;
    refract.edge_mode_x = params.outside.mode_x;
    refract.edge_mode_y = params.outside.mode_y;
    refract.outside_color[0] = params.outside.red;
    refract.outside_color[1] = params.outside.green;
    refract.outside_color[2] = params.outside.blue;
    refract.outside_color[3] = params.outside.alpha;
    refract.scale_x = params.scale_x;
    refract.scale_y = params.scale_y;
    status = refract.execute(2, 4);
    if (status != host->GetNoErrorCode()) return status;
    return composite(refracted);
  }

  // Every element of every pixel of `from` as a float in `to`, a work image of its size.
  void copy_elements(const PixelView& from, const Work& to) const {
    for (int y = 0; y < from.height; ++y) {
      codec.load(from.row(y), from.pixelBytes, from.width, reinterpret_cast<float*>(to.row(y)),
                 WP::kElements);
    }
  }

  // The blurred destination over the refracted image, row by row on the calling thread.
  StatusCode composite(const Work& refracted) {
    StatusCode status = host->GetNoErrorCode();
    const PixelView& source = arrays.source;
    const PixelView& destination = arrays.destination;
    const PixelView& refractionSource = arrays.refractionSource;
    const int W = destination.width;
    const int H = destination.height;
    constexpr int kC = WP::kColors;
    for (int y = 0; y < H && status == host->GetNoErrorCode(); ++y) {
      if constexpr (WP::kHasAlpha) {
        for (int x = 0; x < W; ++x) {
          const int rx = x + source.originX - refractionSource.originX;
          const int ry = y + source.originY - refractionSource.originY;
          if (rx < 0 || ry < 0 || rx >= refracted.width || ry >= refracted.height) continue;
          std::byte* pixel = destination.pixel_address(x, y);
          const float* q = reinterpret_cast<const float*>(refracted.pixel_address(rx, ry));
          float elements[kC + 1];
          codec.load(pixel, 0, 1, elements, kC + 1);
          double p[kC + 1];
          for (int c = 0; c < kC; ++c) p[c] = elements[c];
          const double A = elements[kC];
          const double a = A / max;
          const double a2 = q[kC] / max;
          double colour[kC];
          for (int c = 0; c < kC; ++c) {
            double pc = p[c];
            double qc = q[c];
            if (destination.premultiplied && A > 0) pc /= a;
            if (refractionSource.premultiplied && q[kC] > 0) qc /= a2;
            colour[c] = pc * a + qc * ((1 - a) * a2);
          }
          const double k = (1 - a) * a2;
          for (int c = 0; c < kC; ++c) {
            if (a + k > 0) colour[c] /= a + k;
            if (destination.premultiplied) colour[c] *= a + k;
            p[c] = colour[c];
          }
          p[kC] = (a + k) * max;
          codec.store_wide(pixel, 0, 1, p, kC + 1);
        }
      }
      status = host->Progress(3 * H + y, 4 * H, 0);
    }
    return status;
  }

  TalvenmarkHost* host;
  const PixelCodec& codec;
  const OutOfFocusArrays& arrays;
  const OutOfFocusParams& params;
  const double max;  // the format's maximum: 1, 32768 or 255
};

template <PixelFormat L>
StatusCode render_layout(TalvenmarkHost* host, const PixelCodec& codec, const OutOfFocusArrays& arrays,
                         const OutOfFocusParams& params) {
  LayoutRender<L> render(host, codec, arrays, params);
  return params.show == uniform_view::kBlur ? render.blur() : render.iris_view();
}

}  // namespace

StatusCode OutOfFocusCore::render_arrays(const OutOfFocusArrays& arrays) {
  ProgressStage bar(host, 0.0, 1.0);
  StatusCode status;
  if (params.show == uniform_view::kBlur || params.show == uniform_view::kIris) {
    // The form of the format's work layout, one of six: the entry of every format names the form
    // of its layout, and a work layout (a float format) is its own.
    using LayoutEntry =
        StatusCode (*)(TalvenmarkHost*, const PixelCodec&, const OutOfFocusArrays&, const OutOfFocusParams&);
    static constexpr auto kLayouts =
        format_table([]<PixelFormat K>() -> LayoutEntry { return &render_layout<work_layout_of(K)>; });
    status = kLayouts[static_cast<std::size_t>(format_index(codec.workLayout))](host, codec, arrays, params);
  } else {
    status = show_highlights(arrays);
  }
  if (status == host->GetNoErrorCode()) status = bar.finish();
  return status;
}

StatusCode OutOfFocusCore::show_highlights(const OutOfFocusArrays& arrays) {
  const PixelView& destination = arrays.destination;
  HslRangeSelectionFilter filter(host, codec, arrays.source, destination, arrays.highlightSource,
                                 params.highlight_selection);
  StatusCode status = filter.execute(0, 1);
  if (codec.alpha) {
    for (int y = 0; y < destination.height && status == host->GetNoErrorCode(); ++y) {
      codec.fill_alpha(destination.pixel_address(0, y), destination.pixelBytes, destination.width);
      status = host->Progress(100, 100, 0);
    }
  }
  return status;
}
