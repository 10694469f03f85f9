/*
 * Turns the host's filter record into one typed render call. The record's planes, mode and depth
 * are reduced to a pixel format number and a pixel distance; the number then indexes a table of
 * render functions, one for each format. The chosen function describes the input, output and mask
 * buffers with the record's rectangle and row sizes and runs the render on them. No state is kept
 * between calls, and a record that fits no format ends in an error status before a buffer is
 * touched.
 */
#include "shell/render_select.h"

#include <cstddef>

#include "hostsvc/debug_log.h"

namespace {

// Goes through the signed pointer-sized integer, so a 32-bit address is sign-extended like the
// record's other fields.
std::int64_t ReadPointer(const void* pointer) {
  return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(pointer));
}

// The most colour channels an image mode carries; 0 for the modes the filter does not render.
int MaxChannelsOfMode(std::int64_t mode) {
  // Multichannel images share the RGB limit: one with two planes keeps both, one with five is cut
  // to three.
  switch (mode) {
    case ps::kModeGrayScale:
    case ps::kModeGray16:
    case ps::kModeGray32:
      return 1;
    case ps::kModeRGB:
    case ps::kModeMultichannel:
    case ps::kModeRGB48:
    case ps::kModeDeepMultichannel:
    case ps::kModeRGB96:
      return 3;
    default:
      return 0;
  }
}

template <PixelFormat K>
std::int16_t RenderFormat(TalvenmarkHost* host, const RenderInputs& inputs, const ps::FilterRecord* record,
                          std::int32_t pixelBytes) {
  // The rectangle's right and bottom are exclusive: left 10 and right 110 give a width of 100. The
  // input and the mask are given this same size, so their data must cover the output rectangle.
  const std::int32_t width = record->outRect.right - record->outRect.left;
  const std::int32_t height = record->outRect.bottom - record->outRect.top;
  const HostArray<K> source(record->inData, width, height, record->inRowBytes, pixelBytes);
  const HostArray<K> destination(record->outData, width, height, record->outRowBytes, pixelBytes);
  const MaskArray mask(record->maskData, width, height, record->maskRowBytes, record->maskData != nullptr, 1);
  return static_cast<std::int16_t>(Render<K>(host, inputs, source, destination, mask));
}

using RenderEntry = std::int16_t (*)(TalvenmarkHost*, const RenderInputs&, const ps::FilterRecord*,
                                     std::int32_t);

}  // namespace

// The 64-bit result holds pointers as well as counts. An unknown index and a field that is really
// zero look the same to the caller.
std::int64_t GetFilterRecordField(int index, const ps::FilterRecord* r) {
  namespace f = record_field;
  switch (index) {
    case f::kOutLeft:
      return r->outRect.left;
    case f::kOutRight:
      return r->outRect.right;
    case f::kOutTop:
      return r->outRect.top;
    case f::kOutBottom:
      return r->outRect.bottom;
    case f::kInRowBytes:
      return r->inRowBytes;
    case f::kOutRowBytes:
      return r->outRowBytes;
    case f::kMaskRowBytes:
      return r->maskRowBytes;
    case f::kInLayerPlanes:
      return r->inLayerPlanes;
    case f::kInTransparencyMask:
      return r->inTransparencyMask;
    case f::kInLayerMasks:
      return r->inLayerMasks;
    case f::kInInvertedLayerMasks:
      return r->inInvertedLayerMasks;
    case f::kInNonLayerPlanes:
      return r->inNonLayerPlanes;
    case f::kPlanes:
      return r->planes;
    case f::kDepth:
      return r->depth;
    case f::kImageMode:
      return r->imageMode;
    case f::kInData:
      return ReadPointer(r->inData);
    case f::kOutData:
      return ReadPointer(r->outData);
    case f::kMaskData:
      return ReadPointer(r->maskData);
    default:
      return 0;
  }
}

int SelectPixelFormat(const ps::FilterRecord* record, std::int32_t* pixelBytes) {
  namespace f = record_field;
  const std::int64_t planes = GetFilterRecordField(f::kPlanes, record);
  const std::int64_t layerPlanes = GetFilterRecordField(f::kInLayerPlanes, record);
  // Layer planes count first, then non-layer planes for an image with neither layer planes nor
  // transparency, and at last all delivered planes. Transparency is dropped when no plane is left
  // for it: 3 planes with 3 layer planes render as opaque RGB.
  std::int64_t channels = layerPlanes;
  bool alpha = GetFilterRecordField(f::kInTransparencyMask, record) != 0;
  if (alpha) {
    if (planes < layerPlanes + 1) alpha = false;
  } else if (layerPlanes == 0) {
    channels = GetFilterRecordField(f::kInNonLayerPlanes, record);
  }
  if (channels == 0) channels = planes;

  const int maxChannels = MaxChannelsOfMode(GetFilterRecordField(f::kImageMode, record));
  if (maxChannels == 0) return -1;
  // Surplus planes are not rendered but still count in the pixel distance, which is taken from
  // `planes`.
  if (channels > maxChannels) channels = maxChannels;

  int depthBase = 0;
  int elementBytes = 0;
  switch (GetFilterRecordField(f::kDepth, record)) {
    case 32:
      depthBase = format_index(PixelFormat::kGrayAlphaF32);
      elementBytes = 4;
      break;
    case 16:
      depthBase = format_index(PixelFormat::kGrayAlphaU16);
      elementBytes = 2;
      break;
    case 8:
    case 0:
      depthBase = format_index(PixelFormat::kGrayAlphaU8);
      elementBytes = 1;
      break;
    default:
      return -1;
  }
  // The mode has already limited the count to 3, so this stops a record that yields no channels,
  // such as one with zero planes.
  if (channels < 1 || channels > 3) return -1;
  // The step from one pixel to the next is all delivered planes, and the format reads its
  // channels and alpha within it: fewer planes would read into the next pixel and, at a row's
  // end, past the row.
  if (planes < channels + (alpha ? 1 : 0)) return kTooFewPlanes;
  *pixelBytes = static_cast<std::int32_t>(planes * elementBytes);
  // The formats without transparency follow those with it within each depth.
  constexpr int kOpaque = format_index(PixelFormat::kGrayF32) - format_index(PixelFormat::kGrayAlphaF32);
  // Layered 8-bit RGB with transparency and 4 planes gives 12 + 0 + 2 = 14 at 4 bytes a pixel;
  // flat 16-bit gray with one plane gives 6 + 3 + 0 = 9 at 2 bytes.
  return depthBase + (alpha ? 0 : kOpaque) + static_cast<int>(channels - 1);
}

std::int16_t SelectRenderTemplate(TalvenmarkHost* host, const RenderInputs& inputs,
                                  const ps::FilterRecord* record) {
  LogScope scope("SelectRenderTemplate()\n");
  std::int32_t pixelBytes = 0;
  const int format = SelectPixelFormat(record, &pixelBytes);
  // The property list tells hosts not to pre-fill the output, so an image left unrendered must
  // not be reported as a success.
  if (format == kTooFewPlanes) return ps::kFilterBadParameters;
  // Must come before the table lookup, where a negative format cast to an unsigned index would lie
  // far outside the table.
  if (format < 0) return ps::kFilterBadMode;
  static constexpr auto kRender =
      format_table([]<PixelFormat K>() -> RenderEntry { return &RenderFormat<K>; });
  return kRender[static_cast<std::size_t>(format)](host, inputs, record, pixelBytes);
}
