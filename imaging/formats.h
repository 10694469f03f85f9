// The array types of one host format and lists over the formats, for the catalogue of filter
// instantiations.
#pragma once

#include "imaging/pixel.h"

// The float work image of format K: the same channels, float elements (in the host's range).
// The formats of one channel set share it (gray with alpha in float, 16 and 8 bits, and so on);
// the six float formats name each work layout once.
template <PixelFormat K>
using WorkArray = PixelArray<WorkPixel<HostPixelOf<K>>, false>;
// The packed gray copy of format K: one element of the host's type and maximum (for the float
// formats the float Gray work type of maximum 1).
template <PixelFormat K>
using GrayCopyArray = PixelArray<GrayPixel<HostPixelOf<K>>, false>;

// The three packed gray arrays, one per element type.
using GrayArrayF32 = PixelArray<GrayPixel<HostPixelOf<PixelFormat::kGrayF32>>, false>;
using GrayArrayU16 = PixelArray<GrayPixel<HostPixelOf<PixelFormat::kGrayU16>>, false>;
using GrayArrayU8 = PixelArray<GrayPixel<HostPixelOf<PixelFormat::kGrayU8>>, false>;

// X(format) for every work layout, by the float format that has it, and X(format) for every
// format, in format order.
// clang-format off
#define DV_FOR_EACH_WORK_LAYOUT(X)                                                               \
  X(PixelFormat::kGrayAlphaF32) X(PixelFormat::kTwoChannelAlphaF32) X(PixelFormat::kRGBAlphaF32) \
  X(PixelFormat::kGrayF32)      X(PixelFormat::kTwoChannelF32)      X(PixelFormat::kRGBF32)
#define DV_FOR_EACH_FORMAT(X)                                                                    \
  DV_FOR_EACH_WORK_LAYOUT(X)                                                                     \
  X(PixelFormat::kGrayAlphaU16) X(PixelFormat::kTwoChannelAlphaU16) X(PixelFormat::kRGBAlphaU16) \
  X(PixelFormat::kGrayU16)      X(PixelFormat::kTwoChannelU16)      X(PixelFormat::kRGBU16)      \
  X(PixelFormat::kGrayAlphaU8)  X(PixelFormat::kTwoChannelAlphaU8)  X(PixelFormat::kRGBAlphaU8)  \
  X(PixelFormat::kGrayU8)       X(PixelFormat::kTwoChannelU8)       X(PixelFormat::kRGBU8)
// clang-format on
