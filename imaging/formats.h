// The array types of one host format k (0 .. 17) and a list over all formats, for the
// catalogue of filter instantiations.
#pragma once

#include "imaging/pixel.h"

// The float work image of format k: the same channels, float elements (in the host's range).
// Formats k, k + 6 and k + 12 share it; the float formats 0 .. 5 name each work layout once.
template <int K>
using WorkArray = PixelArray<WorkPixel<HostPixelOf<K>>, false>;
// The packed gray copy of format k: one element of the host's type and maximum (for the float
// formats the float Gray work type of maximum 1).
template <int K>
using GrayCopyArray = PixelArray<GrayPixel<HostPixelOf<K>>, false>;

// The three packed gray arrays, one per element type.
using GrayArrayF32 = PixelArray<GrayPixel<HostPixelOf<3>>, false>;
using GrayArrayU16 = PixelArray<GrayPixel<HostPixelOf<9>>, false>;
using GrayArrayU8 = PixelArray<GrayPixel<HostPixelOf<15>>, false>;

// X(k) for every work layout, by the float format that has it.
#define DV_FOR_EACH_WORK_LAYOUT(X) X(0) X(1) X(2) X(3) X(4) X(5)

// X(k) for every format index, in format order.
#define DV_FOR_EACH_FORMAT(X) \
  X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17)
