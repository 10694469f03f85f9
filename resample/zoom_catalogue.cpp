// The zoom filters of every work layout, compiled once for all users.
#include "resample/zoom_filter.h"

// zoom_filter.h declares these instantiations extern template, so code including it links against
// the definitions here. One declared there without a match here fails at link time when used.
#define DV_DEFINE_ZOOM_FILTERS(K) template class ZoomFilter<CodecImage<K>, CodecGrayBlock>;
DV_FOR_EACH_WORK_LAYOUT(DV_DEFINE_ZOOM_FILTERS)
#define DV_DEFINE_MASK_ZOOM(K) template class ZoomFilter<MaskArray, WorkArray<K>>;
DV_FOR_EACH_WORK_LAYOUT(DV_DEFINE_MASK_ZOOM)

template class ZoomFilter<GrayArrayF32, GrayArrayF32>;
template class ZoomFilter<GrayArrayU16, GrayArrayU16>;
template class ZoomFilter<GrayArrayU8, GrayArrayU8>;

namespace {

template <PixelFormat L>
StatusCode zoom_layout(TalvenmarkHost* host, const PixelCodec& codec, const PixelView& source, void* gray,
                       std::int32_t w, std::int32_t h, double scale) {
  ZoomFilter<CodecImage<L>, CodecGrayBlock> zoom(host);
  zoom.source = CodecImage<L>(codec, source);
  // The block keeps a pointer to codec, which must outlive the zoom. Its premultiplied flag stays
  // false, so averaged colours with alpha above 0 are straightened: at maximum 1, gray 0.3 with
  // alpha 0.5 stores 0.6.
  zoom.destination = CodecGrayBlock(codec, gray, w, h);
  // A scale of 4 averages 5 by 5 source pixels into each gray pixel.
  zoom.scaleX = scale;
  zoom.scaleY = scale;
  zoom.edgeModeX = edge_mode::kColor;
  zoom.edgeModeY = edge_mode::kColor;
  // As step 0 of 1, the table build reports as sub-step 0 of 2 and the resampling as sub-step 1.
  return zoom.execute(0, 1);
}

}  // namespace

StatusCode zoom_to_gray(TalvenmarkHost* host, const PixelCodec& codec, const PixelView& source, void* gray,
                        std::int32_t w, std::int32_t h, double scale) {
  switch (codec.workLayout) {
    case PixelFormat::kGrayAlphaF32:
      return zoom_layout<PixelFormat::kGrayAlphaF32>(host, codec, source, gray, w, h, scale);
    case PixelFormat::kTwoChannelAlphaF32:
      return zoom_layout<PixelFormat::kTwoChannelAlphaF32>(host, codec, source, gray, w, h, scale);
    case PixelFormat::kRGBAlphaF32:
      return zoom_layout<PixelFormat::kRGBAlphaF32>(host, codec, source, gray, w, h, scale);
    case PixelFormat::kGrayF32:
      return zoom_layout<PixelFormat::kGrayF32>(host, codec, source, gray, w, h, scale);
    case PixelFormat::kTwoChannelF32:
      return zoom_layout<PixelFormat::kTwoChannelF32>(host, codec, source, gray, w, h, scale);
    // Serves kRGBF32 and also takes any layout not listed above.
    default:
      return zoom_layout<PixelFormat::kRGBF32>(host, codec, source, gray, w, h, scale);
  }
}
