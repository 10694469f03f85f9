// ZoomFilter: resamples one image into another of any size by exact area averaging over a
// summed-area table of the source.
//
// Destination pixel (x, y) is the average of the source over the box
//   x0 = (x - dstW / 2 - 0.5) * scaleX + srcW / 2,   x1 = x0 + scaleX,
//   y0 = (y - dstH / 2 - 0.5) * scaleY + srcH / 2,   y1 = y0 + scaleY
// in the sense of sample_area, that is scaleX + 1 by scaleY + 1 source pixels centred on the
// source position (x - dstW / 2) * scaleX + srcW / 2 (pixel centres): one source pixel wider and
// higher than the destination pixel's footprint, so equal sizes soften by 1-2-1 weights. The
// arrays' origins play no part. scaleX and scaleY are source pixels per destination pixel, set
// by the caller, as are both edge modes (what lies outside; kColor makes it count as 0).
//
// The averages then become the destination pixel:
//   host image to its gray copy (same element type and max M): a source with alpha and a
//     straight destination has its colours divided by a / M (a > 0 only); integer formats clamp
//     a and colour to [0, M], float formats a to [0, 1]; gray is the colour value (gray
//     sources), kGrayRed c0 + kGrayGreen c1 (two channels) or kGrayRed R + kGrayGreen G +
//     kGrayBlue B (RGB), the last two multiplied by a / M where the source has alpha;
//   the selection mask (0 .. 255) to a float work image of max M (destinationMax): g = v * M / 255 clamped to
//     [0, M] in every colour channel and M in alpha;
//   a gray copy to the same type: float unchanged, integers clamped to [0, M];
// and integer destinations store truncated toward zero.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "imaging/codec_copy.h"
#include "imaging/color.h"
#include "imaging/edge_mode.h"
#include "imaging/filter.h"
#include "imaging/formats.h"
#include "imaging/host_memory.h"
#include "imaging/pixel.h"
#include "imaging/pixel_codec.h"
#include "resample/area_table.h"

// The packed gray block of a host format known only at run time (CodecImage's gray copy): one
// element of the format's type per pixel, rows width elements long, stored through the codec of
// the format's gray.
struct CodecGrayBlock {
  using Pixel = PixelRGB<LayoutGrayPixel<-1>, float, false, 0, 1>;  // one channel; the type is the codec's
  static constexpr bool kStrided = false;

  CodecGrayBlock() = default;
  CodecGrayBlock(const PixelCodec& codec_, void* data_, std::int32_t width_, std::int32_t height_)
      : codec(&codec_),
        view(packed_gray_view(codec_, data_, width_, height_)),
        width(width_),
        height(height_) {}

  std::byte* row(int y) const { return view.row(y); }
  std::ptrdiff_t pixel_step() const { return view.pixelBytes; }

  const PixelCodec* codec = nullptr;  // the source's format
  PixelView view;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool premultiplied = false;
};

template <class Src, class Dst>
class ZoomFilter : public TalvenmarkFilter {
 public:
  using SrcPixel = typename Src::Pixel;
  using DstPixel = typename Dst::Pixel;
  using Table = AreaTableOf<Src>;
  static constexpr int kChannels = SrcPixel::kElements;
  // The mask spread over the channels of a float work image (else reduced to gray or kept).
  static constexpr bool kExpandsMask = std::is_same_v<Src, MaskArray> && DstPixel::kIsFloat;
  // A host image read through its codec, reduced to the gray block of its format.
  static constexpr bool kThroughCodec = std::is_same_v<Dst, CodecGrayBlock>;
  static_assert(!Dst::kStrided, "the destination is a packed array");
  static_assert(kExpandsMask || kThroughCodec ||
                    (DstPixel::kColors == 1 && !DstPixel::kHasAlpha &&
                     SrcPixel::kMaxValue == DstPixel::kMaxValue &&
                     std::is_same_v<typename SrcPixel::Element, typename DstPixel::Element>),
                "a zoom reduces to the gray copy of the source's own format, or spreads the mask");

  explicit ZoomFilter(TalvenmarkHost* host_) : host(host_) {}

  // One run: allocates the table (source width x height x 4C bytes; refused sizes and refused
  // allocations give GetOutOfMemoryCode() with nothing run), builds it as progress sub-step
  // 2 * step of 2 * total, resamples the destination in GetThreadCount(max = destination
  // height) bands on the worker pool as sub-step 2 * step + 1, frees the table and returns the
  // first status other than no error.
  [[nodiscard]] StatusCode execute(int step_, int total_) {
    step = step_;
    total = total_;
    HostBlock block(host, checked_bytes(source.width, source.height, kChannels * sizeof(float)));
    if (!block) return host->GetOutOfMemoryCode();
    describe_table(block.get());
    StatusCode status = build_area_table(2 * step, 2 * total, host, source, table);
    if (status == host->GetNoErrorCode()) status = run_bands();
    return status;
  }

  // Band `index` of `count`: rows index * (H / count) up to the next band's first row, the last
  // band to H. After each row y: Progress((2 * step + 1) * H + y, 2 * total * H, threadIndex).
  // A band without rows returns no error without a report.
  [[nodiscard]] StatusCode process_part(int index, int count, int threadIndex);

  // Gray copies to the same type only: builds the table once into tableMemory (progress step
  // and total 0), for any number of resample calls with new destinations and scale factors.
  // The out-of-memory status when the table is refused (tableMemory stays empty). tableMemory
  // frees the table when the filter goes out of scope, or earlier through tableMemory.reset().
  [[nodiscard]] StatusCode build_table() requires(std::is_same_v<Src, Dst>) {
    step = 0;
    total = 0;
    tableMemory = HostBlock(host, checked_bytes(source.width, source.height, kChannels * sizeof(float)));
    if (!tableMemory) return host->GetOutOfMemoryCode();
    describe_table(tableMemory.get());
    return build_area_table(0, 0, host, source, table);
  }

  // Resamples the current destination from the table of build_table (which must have
  // returned no error), with progress step and total 0.
  [[nodiscard]] StatusCode resample() requires(std::is_same_v<Src, Dst>) {
    step = 0;
    total = 0;
    return run_bands();
  }

  TalvenmarkHost* host;
  Src source;
  Dst destination;
  double scaleX = 1.0;
  double scaleY = 1.0;
  EdgeMode edgeModeX = edge_mode::kColor;
  EdgeMode edgeModeY = edge_mode::kColor;
  // The range of a float work destination that the mask is spread over (its format's maximum:
  // 1, 32768 or 255); the mask's 0 .. 255 become 0 .. destinationMax.
  double destinationMax = 1.0;
  HostBlock tableMemory;  // the table of build_table
  Table table;            // describes the table of the current run
  std::int32_t step = 0;
  std::int32_t total = 0;

 private:
  void describe_table(void* data) {
    // The row size fits: the whole table passed checked_bytes (with no rows it is never read).
    const auto rowBytes = static_cast<std::int32_t>(std::int64_t{source.width} * kChannels * 4);
    table = Table(data, source.width, source.height, rowBytes, source.originX, source.originY, true, 1.0);
  }

  StatusCode run_bands() {
    maskFactor = destinationMax / 255.0;
    int count = 1;
    const StatusCode status = host->GetThreadCount(&count, destination.height);
    if (status != host->GetNoErrorCode()) return status;
    return run_parts<&ZoomFilter::process_part>(host, this, count, -1);
  }

  // Converts the averages of one box into the destination pixel at `out`.
  void store(const double* average, std::byte* out) const;

  double maskFactor = 1.0;  // destinationMax / 255, set by run_bands
};

template <class Src, class Dst>
StatusCode ZoomFilter<Src, Dst>::process_part(int index, int count, int threadIndex) {
  StatusCode status = host->GetNoErrorCode();
  const auto [first, end] = part_rows(index, count, static_cast<std::uint32_t>(destination.height));
  if (first >= end) return status;

  const double srcW = source.width;
  const double srcH = source.height;
  const double dstW = destination.width;
  const double dstH = destination.height;
  for (std::uint32_t row = first; row < end; ++row) {
    const int y = static_cast<int>(row);
    const double y0 = (y - dstH / 2 - 0.5) * scaleY + srcH / 2;
    const double y1 = (y + 1 - dstH / 2 - 0.5) * scaleY + srcH / 2;
    std::byte* out = destination.row(y);
    for (int x = 0; x < destination.width; ++x, out += destination.pixel_step()) {
      const double x0 = (x - dstW / 2 - 0.5) * scaleX + srcW / 2;
      const double x1 = (x + 1 - dstW / 2 - 0.5) * scaleX + srcW / 2;
      double average[kChannels] = {};
      sample_area(edgeModeX, edgeModeY, source, table, x0, x1, y0, y1, average);
      store(average, out);
    }
    status =
        host->Progress((2 * step + 1) * destination.height + y, 2 * total * destination.height, threadIndex);
    if (status != host->GetNoErrorCode()) return status;
  }
  return status;
}

template <class Src, class Dst>
void ZoomFilter<Src, Dst>::store(const double* average, std::byte* out) const {
  using DstT = typename DstPixel::Element;
  if constexpr (kExpandsMask) {
    // v * M / 255 with the factor formed once: 1/255, 32768/255 or exactly 1.
    const double g = std::clamp(average[0] * maskFactor, 0.0, destinationMax);
    for (int c = 0; c < DstPixel::kColors; ++c) {
      store_element<float>(out + DstPixel::Layout::kColorIndex[c] * sizeof(float), static_cast<float>(g));
    }
    if constexpr (DstPixel::kHasAlpha) {
      store_element<float>(out + DstPixel::kAlphaIndex * sizeof(float), static_cast<float>(destinationMax));
    }
  } else {
    const double kMax = source_max(source);
    const bool isFloat = source_is_float(source);
    constexpr int kColors = SrcPixel::kColors;
    double colour[3] = {average[0], kColors > 1 ? average[1] : 0.0, kColors > 2 ? average[2] : 0.0};
    double a = kMax;
    if constexpr (SrcPixel::kHasAlpha) {
      a = average[kColors];
      if (!destination.premultiplied && a > 0.0) {
        const double straighten = kMax / a;
        for (int c = 0; c < kColors; ++c) colour[c] *= straighten;
      }
    }
    if (isFloat) {
      a = std::clamp(a, 0.0, 1.0);
    } else {
      a = std::clamp(a, 0.0, kMax);
      for (int c = 0; c < kColors; ++c) colour[c] = std::clamp(colour[c], 0.0, kMax);
    }
    double g = colour[0];
    if constexpr (kColors == 2) g = kGrayRed * colour[0] + kGrayGreen * colour[1];
    if constexpr (kColors == 3) g = kGrayRed * colour[0] + kGrayGreen * colour[1] + kGrayBlue * colour[2];
    if constexpr (kColors > 1 && SrcPixel::kHasAlpha) {
      if (isFloat) {
        g *= a;
      } else {
        g = g * a / kMax;
      }
    }
    // Integer values lie in [0, M] here, so the conversion truncates toward zero safely.
    if constexpr (kThroughCodec) {
      destination.codec->gray->store_wide(out, 0, 1, &g, 1);
    } else {
      store_element<DstT>(out, static_cast<DstT>(g));
    }
  }
}

// A host image of the codec's format resampled into its packed gray block (w x h elements of the
// format's type and maximum), at `scale` source pixels per gray pixel, outside counting as 0:
// ZoomFilter<CodecImage<L>, CodecGrayBlock> of the format's work layout L.
[[nodiscard]] StatusCode zoom_to_gray(TalvenmarkHost* host, const PixelCodec& codec, const PixelView& source,
                                      void* gray, std::int32_t w, std::int32_t h, double scale);

// The catalogue: per work layout its codec-read zoom and its mask-to-work zoom, and one
// gray-to-gray zoom per element type.
#define DV_DECLARE_ZOOM_FILTERS(K) extern template class ZoomFilter<CodecImage<K>, CodecGrayBlock>;
DV_FOR_EACH_WORK_LAYOUT(DV_DECLARE_ZOOM_FILTERS)
#undef DV_DECLARE_ZOOM_FILTERS
#define DV_DECLARE_MASK_ZOOM(K) extern template class ZoomFilter<MaskArray, WorkArray<K>>;
DV_FOR_EACH_WORK_LAYOUT(DV_DECLARE_MASK_ZOOM)
#undef DV_DECLARE_MASK_ZOOM
extern template class ZoomFilter<GrayArrayF32, GrayArrayF32>;
extern template class ZoomFilter<GrayArrayU16, GrayArrayU16>;
extern template class ZoomFilter<GrayArrayU8, GrayArrayU8>;
