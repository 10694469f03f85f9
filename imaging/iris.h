// The iris polygon: a regular polygon with rounded facets, an optional border ring of its own
// brightness and an aspect ratio, held as per-row change points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostsvc/talvenmark_host.h"
#include "imaging/host_memory.h"

// One change point of an iris row (12 bytes).
struct SpanPoint {
  float delta;       // change of the iris value from this column on
  float shapeDelta;  // change of the outer shape's coverage (the value without border shading)
  std::int32_t dx;   // column relative to the centre column; kSpanRowEnd ends the row
};
static_assert(sizeof(SpanPoint) == 12);

// dx of the end marker that closes every row (delta and shapeDelta 0).
inline constexpr std::int32_t kSpanRowEnd = 0x3fffffff;

// One iris shape. In a row the value is 0 left of the first point and, from each point's
// column on, the sum of the deltas of that point and all earlier points of the row. Points of a
// row are in increasing dx, except a closing point, which repeats the column of the point before
// it. Every row ends with an end marker. A reader either takes rowCounts[k] points from
// rowFirst[k] on for each row from firstRow to lastRow (k = row + centreRow), or walks from
// rowFirst[k] to the end marker.
//
// The record owns nothing: the three pointers lead into a block that its builder's caller owns.
struct IrisSpans {
  SpanPoint* points = nullptr;        // the points of all rows, row after row
  std::int32_t* rowCounts = nullptr;  // points of each row; a closing point and the end marker not counted
  std::int32_t* rowFirst = nullptr;   // index in points of each row's first point
  std::int32_t firstRow = 0;          // first row (relative to the centre; negative above) with a point
  std::int32_t lastRow = 0;           // last row with a point; kept when a build writes none
  std::int32_t centreRow = 0;         // m: the rows of the shape run from -m to m
  double inverseSum = 0.0;            // 1 / sum, or 0 when sum is 0
  double sum = 0.0;                   // total weight: the sum of the shape's values over all pixels
  double radius = 0.0;                // the horizontal radius the shape was built for

  IrisSpans() = default;
  ~IrisSpans() {
    points = nullptr;
    rowCounts = nullptr;
    rowFirst = nullptr;
  }
  IrisSpans(const IrisSpans&) = default;
  IrisSpans& operator=(const IrisSpans&) = default;
};

// Alignment of every shape placed into a block: the row tables and points are 4-byte fields.
inline constexpr std::size_t kIrisShapeAlignment = alignof(SpanPoint);

// The bytes one shape needs. With n = (int)(radius + 1), q = max(ratio, 0.05),
// m = (int)(n * q) + 1 and k = max(n, m):
//   (24k + 12) * 12 + 16m + 9   when borderBrightness is exactly 0,
//   (24k + 12) * 22 + 16m + 9   otherwise,
// that is the row tables (2m + 1 int32 each), a capacity of (2k + 1) * 12 (or * 22) points and
// one spare byte. Empty when the shape cannot be expressed: a radius that is not a number, whose
// extents do not fit an int32, or whose size exceeds kMaxBlockBytes. The caller then returns
// the out-of-memory status.
[[nodiscard]] ByteCount IrisShapeSize(double radius, double ratio, double borderBrightness);

// The distance from one shape's start to the next when several shapes share one block: the
// shape's IrisShapeSize rounded up to kIrisShapeAlignment (its figure is odd). Shape L starts
// at the sum of the slot sizes of shapes 0 .. L-1; the block needs the sum of all slot sizes.
// Empty exactly when IrisShapeSize is, or when the rounding exceeds kMaxBlockBytes.
[[nodiscard]] ByteCount IrisShapeSlotSize(double radius, double ratio, double borderBrightness);

// The polygon of one iris shape.
struct IrisShapeParams {
  std::int32_t facets = 5;        // corners of the polygon, 1000 at most used (3 or more)
  double radius = 0.0;            // the horizontal radius in pixels
  double roundness = 1.0;         // 0 straight facets .. 1 circle (capped at 0.999)
  double angle = 0.0;             // direction of facet 0, radians
  double border = 0.0;            // width of the border ring as a share of the radius, 0 .. 1
  double borderBrightness = 0.0;  // -1 .. 1: above 0 the ring stays 1 and the inside drops to
                                  // 1 - brightness; below 0 the ring drops to 1 + brightness and
                                  // the inside stays 1
  double ratio = 1.0;             // vertical radius / horizontal radius (raised to 0.05)
};

// Builds the iris `shape` into `spans`, laying out its row tables and points in `block` (at least
// IrisShapeSize(shape.radius, shape.ratio, shape.borderBrightness) bytes, aligned to
// kIrisShapeAlignment).
//   host              whose Progress(0, 1, threadIndex) is called once per row, and whose
//                     statuses are compared; nothing is allocated
//   threadIndex       passed to Progress unchanged (0 asks the host about cancelling)
// The shape's rows run from -m to m and its columns from -n to n (see IrisShapeSize). A shape
// whose total weight is below 1 has its deltas scaled to total 1. A shape whose shading would
// leave it no weight although its outline has some (a rim too thin to reach a pixel centre at
// brightness near 1, an inside too small to reach one at brightness near -1) has the part that
// carries the light drawn at the least size that reaches a pixel in the iris's narrow
// direction: a rim one pixel wide, an inside one pixel across (a pinhole when the iris is round). Every row
// keeps its end marker: points that would leave no room for the end markers of the rows still to come are
// dropped. Returns the no-error status, the first other status of Progress (the shape is then incomplete and
// must not be used), or the out-of-memory status when the shape cannot be expressed (IrisShapeSize is empty),
// in which case nothing is written.
[[nodiscard]] StatusCode BuildIrisShape(IrisSpans* spans, void* block, const IrisShapeParams& shape,
                                        TalvenmarkHost* host, std::int32_t threadIndex);
