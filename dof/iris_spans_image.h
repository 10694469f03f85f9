// An iris given as a picture turned into per-row change points: the image counterpart of
// BuildIrisShape. Only the depth path's iris image uses it, which Render never passes; kept with
// its tests for callers of DepthOfFieldFilter that give one (ARCHITECTURE.md, "Code no render reaches").
#pragma once

#include <cstdint>

#include "hostsvc/talvenmark_host.h"
#include "imaging/host_memory.h"
#include "imaging/iris.h"
#include "imaging/pixel.h"
#include "imaging/pixel_codec.h"

// Encodes the one-channel kernel image `kernel` (W x H >= 1 x 1, read as packed elements of T,
// rows rowBytes apart, values 0..Max) into `spans`, centred on column W / 2 and row H / 2. A point
// is stored wherever the value has moved more than 0.002 from the value at the row's last point;
// a row that does not end at 0 is closed one column right of the image. `sum` is the total weight
// of the kernel as encoded (every pixel at the value of the run it lies in) and every shapeDelta
// equals its delta, since a picture carries no separate shape.
//
// The record's tables and points lie in a host block of 8 H + 12 H (W + 2) bytes (two int32 per
// row, and at most W + 2 points of 12 bytes per row: one per column, the closing one, the end) that `block`
// receives (and keeps after a failure too); the record is valid while `block` holds it. Returns the no-error
// status, the out-of-memory status (block refused or not expressible; the record is unchanged then), or the
// first other status of the per-row Progress(50, 100, 0).
template <class T, int Max>
[[nodiscard]] StatusCode build_iris_spans(
    TalvenmarkHost* host, const PixelArray<PixelRGB<LayoutGrayPixel<-1>, T, false, 0, Max>, false>& kernel,
    IrisSpans* spans, HostBlock* block);

extern template StatusCode build_iris_spans<float, 1>(
    TalvenmarkHost*, const PixelArray<PixelRGB<LayoutGrayPixel<-1>, float, false, 0, 1>, false>&, IrisSpans*,
    HostBlock*);
extern template StatusCode build_iris_spans<std::uint16_t, 32768>(
    TalvenmarkHost*, const PixelArray<PixelRGB<LayoutGrayPixel<-1>, std::uint16_t, false, 0, 32768>, false>&,
    IrisSpans*, HostBlock*);
extern template StatusCode build_iris_spans<std::uint8_t, 255>(
    TalvenmarkHost*, const PixelArray<PixelRGB<LayoutGrayPixel<-1>, std::uint8_t, false, 0, 255>, false>&,
    IrisSpans*, HostBlock*);

// build_iris_spans on the packed one-element gray block `gray` (w x h, rows w elements long) of
// the element type and maximum of `codec`'s format.
[[nodiscard]] StatusCode build_gray_spans(TalvenmarkHost* host, const PixelCodec& codec, void* gray,
                                          std::int32_t w, std::int32_t h, IrisSpans* spans, HostBlock* block);
