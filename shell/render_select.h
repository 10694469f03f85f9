// The choice of the pixel format of one render, from the host's filter record.
#pragma once

#include <cstdint>

#include "hostsvc/filter_api.h"
#include "render/render.h"

// One field of the record by index, sign-extended: 0..3 outRect left, right, top, bottom;
// 4 inRowBytes; 5 outRowBytes; 6 maskRowBytes; 7..11 inLayerPlanes, inTransparencyMask,
// inLayerMasks, inInvertedLayerMasks, inNonLayerPlanes; 12 planes; 13 depth; 14 imageMode;
// 15 inData; 16 outData; 17 maskData. Any other index gives 0.
std::int64_t GetFilterRecordField(int index, const ps::FilterRecord* record);
// The indices by name.
namespace record_field {
inline constexpr int kOutLeft = 0;
inline constexpr int kOutRight = 1;
inline constexpr int kOutTop = 2;
inline constexpr int kOutBottom = 3;
inline constexpr int kInRowBytes = 4;
inline constexpr int kOutRowBytes = 5;
inline constexpr int kMaskRowBytes = 6;
inline constexpr int kInLayerPlanes = 7;
inline constexpr int kInTransparencyMask = 8;
inline constexpr int kInLayerMasks = 9;
inline constexpr int kInInvertedLayerMasks = 10;
inline constexpr int kInNonLayerPlanes = 11;
inline constexpr int kPlanes = 12;
inline constexpr int kDepth = 13;
inline constexpr int kImageMode = 14;
inline constexpr int kInData = 15;
inline constexpr int kOutData = 16;
inline constexpr int kMaskData = 17;
}  // namespace record_field

// The format the record delivers, as its PixelFormat number: k = D + A + (c - 1) with D 0 for
// float, 6 for 16-bit and 12 for 8-bit elements, A 0 with transparency and 3 without, c the
// colour channels (1..3); -1 when the mode, depth or channel count is not one the filter renders,
// kTooFewPlanes when `planes` cannot hold the colour channels and alpha that the format reads.
// `pixelBytes` receives the distance of two pixels (all delivered planes).
inline constexpr int kTooFewPlanes = -2;
int SelectPixelFormat(const ps::FilterRecord* record, std::int32_t* pixelBytes);

// Describes the delivered buffers and runs Render of their format. An image the filter cannot
// render returns the image-mode-not-supported status, a record whose planes cannot hold its
// channels the bad-parameters status, both without touching the output.
std::int16_t SelectRenderTemplate(TalvenmarkHost* host, const RenderInputs& inputs,
                                  const ps::FilterRecord* record);
