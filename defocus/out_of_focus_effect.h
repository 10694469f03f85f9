// OutOfFocusEffect: the effect object of the path without a depth map. Render builds one on its
// stack, fills its arrays and settings and calls render(0, 1) once.
//
// By params.show:
//   1  the blur: a plain copy when radius is not above 0 (zero, negative, NaN); otherwise
//      OutOfFocusFilter with the one-channel kernel, or with the work layout's channels when
//      the selection has data and iris_color is set. Then, only when refractionSource has data,
//      the refraction pass (below).
//   2  the iris view: the iris kernel image at the destination's size (a host block of
//      W x H work pixels, cleared, drawn by draw_iris_kernel), copied to the destination
//      (integer formats clamped and truncated). Progress steps 0, 1, 2 of 3.
//   other  the highlight view through HslRangeSelectionFilter (show_weight selects the gray
//      weight); formats with alpha then set every alpha to max, reporting 100 of 100 per row.
// Refraction pass: an InfoBuffer from the blurred destination's alpha (FillInfoBufferFilter),
// the refraction source displaced along it (RefractFilter) into a work image, and the blurred
// destination composited over that image. The two filters read float copies of the blurred
// destination and of the refraction source, so that they compile once per work layout; the
// pass holds four blocks (the InfoBuffer, the refracted image and the two copies), and any
// refusal gives the out-of-memory status with the blurred result kept. Its progress runs as
// steps 0 (the blur) to 3 (the compositing rows) of 4, so it never passes its total.
//
// Every status other than no error ends render and is returned unchanged; every block is
// freed on every path. The effect runs on the calling thread; its filters use the pool. Each
// format's effect is compiled once, in out_of_focus_catalogue.cpp.
#pragma once

#include <cmath>
#include <cstdint>

#include "defocus/iris_kernel.h"
#include "defocus/out_of_focus_filter.h"
#include "effect/hsl_range_selection_filter.h"
#include "effect/settings.h"
#include "imaging/clear_fill_filters.h"
#include "imaging/color.h"
#include "imaging/copy_image_filter.h"
#include "imaging/filter.h"
#include "imaging/formats.h"
#include "imaging/host_memory.h"
#include "imaging/pixel.h"
#include "refract/info_buffer_filter.h"
#include "refract/refract_filter.h"

template <class Src, class Dst, class Mask>
class OutOfFocusEffect : public TalvenmarkFilter {
 public:
  using HostPixel = typename Src::Pixel;
  using Work = PixelArray<WorkPixel<HostPixel>, false>;
  using Variant0 = OutOfFocusFilter<Src, Dst, Mask, 0, OutOfFocusKernelArray<HostPixel, 0>>;
  using Variant1 = OutOfFocusFilter<Src, Dst, Mask, 1, OutOfFocusKernelArray<HostPixel, 1>>;
  static constexpr double kMax = HostPixel::kMaxValue;

  explicit OutOfFocusEffect(TalvenmarkHost* host_) : host(host_) {}

  // The step and total are not read; every phase reports at fixed steps. The render is one bar,
  // reported full once it is done.
  [[nodiscard]] StatusCode render(int, int) {
    ProgressStage bar(host, 0.0, 1.0);
    StatusCode status;
    if (params.show == 1) {
      status = blur();
    } else if (params.show == 2) {
      status = iris_view();
    } else {
      status = highlight_view();
    }
    if (status == host->GetNoErrorCode()) status = bar.finish();
    return status;
  }

  TalvenmarkHost* host;
  Src source;
  Dst destination;
  Src highlightSource;
  Mask selection;
  Src refractionSource;
  OutOfFocusParams params;

 private:
  // The iris view's bar: the clear of the fresh work image, the drawing (the shape, and the glow
  // when softened), the copy; shares of its time as measured on 6-megapixel images.
  static constexpr double kIrisClearEnd = 0.5;
  static constexpr double kIrisDrawEnd = 0.6;

  StatusCode blur() {
    const bool refraction = refractionSource.data != nullptr;
    const int total = refraction ? 4 : 1;
    StatusCode status;
    if (!(params.radius > 0.0)) {
      CopyImageFilter<Src, Dst> copy(host, source, destination);
      status = copy.execute(0, total, -1);
    } else if (selection.data != nullptr && params.iris_color) {
      status = run_filter<Variant1>(total);
    } else {
      status = run_filter<Variant0>(total);
    }
    if (!refraction || status != host->GetNoErrorCode()) return status;
    return refraction_pass();
  }

  template <class Filter>
  StatusCode run_filter(int total) {
    Filter filter(host);
    filter.source = source;
    filter.destination = destination;
    filter.highlightSource = highlightSource;
    filter.selection = selection;
    filter.params = params;
    return filter.execute(0, total);
  }

  StatusCode iris_view() {
    const int W = destination.width;
    const int H = destination.height;
    using WP = typename Work::Pixel;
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
      status = draw_iris_kernel(1, 3, host, iris, selection, params, kMax);
    }
    if (status == host->GetNoErrorCode()) {
      ProgressStage stage(host, kIrisDrawEnd, 1.0, 2, 3);
      CopyImageFilter<Work, Dst> copy(host, iris, destination);
      status = copy.execute(2, 3, -1);
    }
    return status;
  }

  StatusCode highlight_view() {
    HslRangeSelectionFilter<Src> filter(host, source, destination, highlightSource,
                                        params.highlight_selection);
    StatusCode status = filter.execute(0, 1);
    if constexpr (HostPixel::kHasAlpha) {
      using T = typename HostPixel::Element;
      for (int y = 0; y < destination.height && status == host->GetNoErrorCode(); ++y) {
        for (int x = 0; x < destination.width; ++x) {
          store_element<T>(destination.pixel_address(x, y) + HostPixel::kAlphaIndex * sizeof(T),
                           static_cast<T>(kMax));
        }
        status = host->Progress(100, 100, 0);
      }
    }
    return status;
  }

  StatusCode refraction_pass() {
    const int W = destination.width;
    const int H = destination.height;
    const int Wr = refractionSource.width;
    const int Hr = refractionSource.height;
    using WP = typename Work::Pixel;
    HostBlock infoBlock(host, checked_bytes(W, H, 12));
    HostBlock workBlock(host, checked_bytes(Wr, Hr, WP::kBytes));
    // The refraction filters work on float images: float copies of the elements of the blurred
    // destination (the maps) and of the refraction source.
    HostBlock mapBlock(host, checked_bytes(W, H, WP::kBytes));
    HostBlock sourceBlock(host, checked_bytes(Wr, Hr, WP::kBytes));
    const ByteCount infoRow = checked_bytes(W, 12);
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
    fill.maxValue = kMax;
    StatusCode status = fill.execute(1, 4);
    if (status != host->GetNoErrorCode()) return status;

    RefractFilter<Work, Work, InfoBuffer> refract(host);
    refract.source = refraction;
    refract.maxValue = kMax;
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
  static void copy_elements(const Src& from, const Work& to) {
    using T = typename HostPixel::Element;
    for (int y = 0; y < from.height; ++y) {
      float* out = reinterpret_cast<float*>(to.row(y));
      const std::byte* in = from.row(y);
      for (int x = 0; x < from.width; ++x, in += from.pixelBytes) {
        for (int i = 0; i < HostPixel::kElements; ++i)
          *out++ = static_cast<float>(load_element<T>(in + i * sizeof(T)));
      }
    }
  }

  // The blurred destination over the refracted image, row by row on the calling thread.
  StatusCode composite(const Work& refracted) {
    StatusCode status = host->GetNoErrorCode();
    const int W = destination.width;
    const int H = destination.height;
    constexpr int kC = HostPixel::kColors;
    for (int y = 0; y < H && status == host->GetNoErrorCode(); ++y) {
      if constexpr (HostPixel::kHasAlpha) {
        for (int x = 0; x < W; ++x) {
          const int rx = x + source.originX - refractionSource.originX;
          const int ry = y + source.originY - refractionSource.originY;
          if (rx < 0 || ry < 0 || rx >= refracted.width || ry >= refracted.height) continue;
          std::byte* pixel = destination.pixel_address(x, y);
          const float* q = reinterpret_cast<const float*>(refracted.pixel_address(rx, ry));
          double p[kC + 1];
          for (int c = 0; c < kC; ++c)
            p[c] = load_channel<HostPixel>(pixel, HostPixel::Layout::kColorIndex[c]);
          const double A = load_channel<HostPixel>(pixel, HostPixel::kAlphaIndex);
          const double a = A / kMax;
          const double a2 = q[kC] / kMax;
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
          p[kC] = (a + k) * kMax;
          if constexpr (HostPixel::kIsFloat) {
            for (int c = 0; c < kC; ++c) {
              store_element<float>(pixel + HostPixel::Layout::kColorIndex[c] * sizeof(float),
                                   static_cast<float>(p[c]));
            }
            store_element<float>(pixel + HostPixel::kAlphaIndex * sizeof(float), static_cast<float>(p[kC]));
          } else {
            store_pixel<HostPixel>(p, pixel);
          }
        }
      }
      status = host->Progress(3 * H + y, 4 * H, 0);
    }
    return status;
  }
};

#define DV_DECLARE_OUT_OF_FOCUS_EFFECT(K) \
  extern template class OutOfFocusEffect<HostArray<K>, HostArray<K>, MaskArray>;
DV_FOR_EACH_FORMAT(DV_DECLARE_OUT_OF_FOCUS_EFFECT)
#undef DV_DECLARE_OUT_OF_FOCUS_EFFECT
