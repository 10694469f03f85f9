// The depth-of-field tile kernel: one tile of the blurred result, rendered on one worker in eight
// passes over its working area (the tile with its margins):
//   0 list reset, 1 level pass, 2 minimum-level sweep, 3 level copy, 4 head reset (below, the
//   same for every pixel format), 5 scatter set-up (per format, scatter_setup.h), 6 accumulation
//   (per channel count, variant and clamp, below), 7 output (per format, output_pass.h).
// The frame that runs them is render_tile.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "dof_kernel/chunk_scratch.h"
#include "dof_kernel/kernel_progress.h"
#include "dof_kernel/tile_geometry.h"
#include "hostsvc/talvenmark_host.h"
#include "imaging/edge_mode.h"
#include "imaging/host_memory.h"
#include "imaging/iris.h"
#include "imaging/pixel.h"
#include "imaging/tiles.h"

inline constexpr int kLevelCount = 256;
static_assert(kLevelMaskWords * 64 == kLevelCount, "a bit per level in the level masks");

// What the level passes (and the linking of the scatter set-up) read: the iris shapes of the 256
// levels and the depth sampling of a working-area pixel.
struct LevelInputs {
  const IrisSpans* spans = nullptr;  // 256, index = blur level
  MaskArray depthMap;
  const float* depthCurveTable = nullptr;
  std::int32_t sourceWidth = 0;  // the source, whose edge modes map working-area positions
  std::int32_t sourceHeight = 0;
  std::int32_t depthShiftX = 0;  // source origin - depth-map origin
  std::int32_t depthShiftY = 0;
  std::int32_t modeX = 1;
  std::int32_t modeY = 1;
  std::int32_t depthSource = 1;
  double depthLow = 0.0;
  double depthHigh = 1.0;
  bool depthInvert = false;
};

// The blur levels of working-area pixels: pixel (c, r) takes its image position mapped by the
// edge modes, shifted into the depth map and sampled there (outside the map: depth 0). The
// sampling depends on nothing but the value read, so the levels of the 256 values are found once,
// and each row's mapping and depth-map row once per row: at(c) maps only the columns outside the
// image and reads one byte.
class PixelLevels {
 public:
  PixelLevels(const LevelInputs& in, const TileGeometry& g);
  // Makes at() give the levels of working-area row r.
  void set_row(std::int32_t r);
  // The level of column c of the row.
  std::uint8_t at(std::int32_t c) const;

 private:
  const LevelInputs& in_;
  std::int32_t left_;
  std::int32_t top_;
  std::int32_t width_;
  EdgeMode modeX_;
  std::int32_t shiftX_;
  std::int32_t mapWidth_;
  std::int32_t pixelBytes_;
  std::int32_t depthSource_;
  const std::byte* row_ = nullptr;     // the row's depth-map row; null outside the map
  std::uint8_t levelOf_[kLevelCount];  // the level of each depth value
};

// Whether iris row d has change points; a row without any holds only its end marker and
// contributes nothing.
inline bool iris_row_has_points(const IrisSpans& s, std::int32_t d) {
  return s.rowCounts[d + s.centreRow] > 0;
}
// The first and the last change point of iris row d (which has points).
inline const SpanPoint& iris_row_first(const IrisSpans& s, std::int32_t d) {
  return s.points[s.rowFirst[d + s.centreRow]];
}
inline const SpanPoint& iris_row_last(const IrisSpans& s, std::int32_t d) {
  return s.points[s.rowFirst[d + s.centreRow] + s.rowCounts[d + s.centreRow] - 1];
}

// Pass 0: every list head empty.
void reset_lists(const TileGeometry& g, const ChunkScratch& s);
// Pass 1: every pixel's blur level into its LevelRecord (as its minimum level too). The sweep
// reads the levels by position, so no record is listed.
[[nodiscard]] StatusCode level_pass(const TileGeometry& g, const LevelInputs& in, const ChunkScratch& s,
                                    KernelProgress& progress);
// Pass 2: every record's minimum level, the lowest level under its iris rows within the working
// area: in each iris row with points (from the first that falls into the working area), the
// levels of the span clamped to the working area's columns; a pixel whose first such row lies
// wholly right of the working area keeps its own level. Uses the worker's `sweep` block.
[[nodiscard]] StatusCode minimum_level_sweep(const TileGeometry& g, const LevelInputs& in,
                                             const ChunkScratch& s, KernelProgress& progress);

// The shape of the minimum-level sweep's tables for working areas of up to W x Hx pixels: a ring
// of rows, each as range-minimum planes (plane k holds the minimum of every window of 2^k
// columns) over the row's levels with `pad` edge replicas on either side, and the two plane
// offsets of every iris row of every level. Sizes grow with W and Hx, so a block sized for the
// largest working area serves every smaller one.
struct SweepLayout {
  std::int32_t pad = 0;          // columns of replicas left and right of a row
  std::int32_t planes = 1;       // window lengths 1, 2, ..., 2^(planes - 1)
  std::int32_t planeBytes = 16;  // one plane: the padded row and a block of lanes, in 16s
  std::int32_t rowFirst = 0;     // the iris rows of all levels, row 0 included
  std::int32_t rowLast = 0;
  std::int32_t ringRows = 1;  // rows held at once
  std::int64_t entries = 0;   // iris rows of all 256 levels
};
SweepLayout sweep_layout(const IrisSpans* spans, std::int32_t W, std::int32_t Hx);
// The bytes of one worker's `sweep` block for `layout`, its alignment slack included; empty when
// they cannot be expressed.
ByteCount sweep_bytes(const SweepLayout& layout);
// Pass 3: every record's minimum level into the level map.
[[nodiscard]] StatusCode copy_levels(const TileGeometry& g, const ChunkScratch& s, KernelProgress& progress);
// Pass 4: every list head empty again.
[[nodiscard]] StatusCode reset_heads(const TileGeometry& g, const ChunkScratch& s, KernelProgress& progress);

// The clamp of the composite before it is stored: integer formats clamp every channel to
// 0..max, float formats with alpha the alpha alone to 0..1, float formats without alpha nothing.
enum class CompositeClamp { kNone, kAlpha, kAll };

// Which form of pass 6 a tile takes: chosen per tile (row by row unless the tile's runs of equal
// level are short on average, or too many levels cross a row), or, for tests, one of the two.
enum class AccumulatePath { kChoose, kLists, kRows };

// The form that renders take; kChoose but in tests that compare the two forms. Read by the render
// driver on the thread that starts a render, before the workers start.
AccumulatePath& accumulate_path_for_tests();

// Which lanes pass 6 takes: the widest the processor supports (AVX for three and four carried
// channels), or, for tests that compare the two, SSE2.
enum class AccumulateLanes { kWidest, kSse2 };

// The lanes that renders take; kWidest but in tests. Read by the render driver like the form.
AccumulateLanes& accumulate_lanes_for_tests();

struct AccumulateInputs {
  const IrisSpans* spans = nullptr;  // 256
  double highlightAmount = 0.0;      // with highlights
  double clampMax = 1.0;             // the upper bound of CompositeClamp::kAll
  AccumulatePath path = AccumulatePath::kChoose;
  AccumulateLanes lanes = AccumulateLanes::kWidest;
  int minimumRun = 3;  // the shortest mean run of equal level for which a tile goes row by row
  // Whether the output shows by how much a covered pixel's weights exceed full coverage (the
  // coverage view). Otherwise a tile pixel's coverage is summed only until it reaches 1 and a
  // margin pixel's until it exceeds kEmptyCoverage (which ends its say in the next top level):
  // nothing reads more of them, and the own-level sums of the levels below are all that remain.
  bool coverageExcess = true;
};

// Whether pass 6 takes the row-wise form for this tile (after pass 5): false when the tile's runs
// of equal level are short on average or more levels cross one of its rows than the banks hold.
// Builds the row-wise form's tables in `s` as a side effect.
template <int C, bool Highlights>
[[nodiscard]] bool row_form_suits(const TileGeometry& g, const AccumulateInputs& in, const ChunkScratch& s);

// Pass 6: row by row (accumulate_forms.h says how the row-wise form departs from the list walk),
// or, for tiles that do not suit it, by the list walk itself: the records listed at each pixel
// apply their change points to the per-level sums and gather the colour the pixels before them
// offered; then the pixel is composited from its highest level down until it is covered. Writes
// the composite colour (and, with highlights, the highlight factor) of the tile's pixels and the
// coverage deficit of every pixel it composites: those of every row in the list walk, those of the
// tile's rows and of the rows its pixels gather from in the row-wise form (no other row's sums
// are read). The deficit is exact where it is negative; at or above full coverage it is summed on
// only with coverageExcess.
template <int C, bool Highlights, CompositeClamp Clamp>
[[nodiscard]] StatusCode accumulate(const TileGeometry& g, const AccumulateInputs& in, const ChunkScratch& s,
                                    KernelProgress& progress);
