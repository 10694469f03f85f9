// The per-worker work buffers of the depth-of-field tile kernel and the two per-pixel records that
// share one of them.
//
// A tile is rendered with a margin on every side: its working area (the extended tile) is W x Hx
// pixels, and every buffer holds one entry per working-area pixel at index row * W + column,
// used from its start (a smaller tile leaves the end untouched). Links between records are record
// indices into the same buffer; -1 ends a list.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "imaging/host_memory.h"

inline constexpr std::int32_t kNoRecord = -1;

// Coverage up to which a pixel's walk down the levels still counts as having met nothing: the
// running sums leave residues of about this size where a level's irises have ended, and an empty
// level met before any real coverage becomes the next pixel's top level.
inline constexpr double kEmptyCoverage = 1e-05;
// A gathered weight or highlight factor sum up to which nothing counts as gathered: dividing by
// it would blow a rounding residue up to a colour, so the values stay as they stand.
inline constexpr double kNoGatheredWeight = 0.0001;

// The record of one working-area pixel during the level passes (listed at the right end of the
// pixel's iris span, row after row).
struct LevelRecord {
  std::int32_t next;  // next record of the same list
  std::int32_t x;     // the pixel's column and row in the working area
  std::int32_t y;
  std::uint8_t level;     // the pixel's blur level
  std::uint8_t minLevel;  // the lowest level under its iris found so far
};

// The record of one source pixel on its way through the iris of its level, from the scatter
// set-up on. C carried channels, colour channels (premultiplied, decoded when gamma is on) first
// and alpha last. `colour` carries a trailing 1 so that one loop over C + 1 lanes adds both the
// weighted colour and the weight to a level's sums; `gatheredColour` and `gatheredWeight` follow
// each other in the same lane order, and the accumulation takes them as C + 1 lanes too
// (gathered_lanes).
template <int C>
struct ScatterRecord {
  static constexpr int kLanes = C + 1;
  float gatheredColour[C];
  float gatheredWeight;
  std::int32_t spanPoint;  // index into the level's points of the change point applied next
  std::int32_t next;       // next record of the same list
  float colour[kLanes];
  float highlightWeight;  // with highlights only
  std::int32_t x;         // column and row in the working area
  std::int32_t y;
  std::uint8_t level;  // the pixel's own blur level (not its minimum level)

  // The gathered colour and weight as C + 1 consecutive floats, gatheredWeight last.
  float* gathered_lanes() {
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(this) +
                                    offsetof(ScatterRecord, gatheredColour));
  }
};
static_assert(offsetof(ScatterRecord<3>, gatheredWeight) ==
              offsetof(ScatterRecord<3>, gatheredColour) + 3 * sizeof(float));
static_assert(offsetof(ScatterRecord<1>, gatheredWeight) ==
              offsetof(ScatterRecord<1>, gatheredColour) + sizeof(float));

// Bytes of one entry of the records buffer for C carried channels (a LevelRecord fits in it).
constexpr std::size_t scatter_record_bytes(int channels) {
  return channels == 1   ? sizeof(ScatterRecord<1>)
         : channels == 2 ? sizeof(ScatterRecord<2>)
         : channels == 3 ? sizeof(ScatterRecord<3>)
                         : sizeof(ScatterRecord<4>);
}
static_assert(sizeof(LevelRecord) <= sizeof(ScatterRecord<1>));

// A level mask, a bit set of the 256 blur levels (kLevelCount, kernel.h), in 64-bit words.
inline constexpr int kLevelMaskWords = 256 / 64;

// One worker's buffers, the first two of one entry per pixel of the grid's largest tile (its
// pixels row by row, TileGeometry::tile_index), all but `sweep` of the others of A entries (A the
// pixel count of the largest working area). Owned by the render driver; the kernel writes every
// element before it reads it.
struct ChunkScratch {
  float* compositeColour = nullptr;   // C floats per tile pixel: its composite colour
  float* highlightFactor = nullptr;   // with highlights: the factor of the fill of each tile pixel
  float* coverage = nullptr;          // coverage minus 1
  std::uint8_t* levelMap = nullptr;   // the minimum level of every pixel
  void* records = nullptr;            // LevelRecords, then ScatterRecord<C>s
  std::int32_t* listHeads = nullptr;  // the head of the list at every position
  void* sweep = nullptr;              // the minimum-level sweep's tables (sweep_bytes), unaligned

  // The row-wise accumulation pass (accumulate.cpp), all carved from `rowBlock` by
  // carve_row_scratch for a working area of at most rowWidth x rowHeight pixels.
  void* rowBlock = nullptr;            // the one allocation behind the fields below
  double* rowBank = nullptr;           // rowWidth * rowSlots * (C + 1): differences, then GatherSums
  double* rowHighlightBank = nullptr;  // rowWidth * rowSlots * (C + 2): highlight differences
  std::int32_t* runStarts = nullptr;   // rowHeight * (rowWidth + 1): where each run of equal level starts
  std::uint8_t* runLevels = nullptr;   // rowHeight * (rowWidth + 1): the level of each run, beside its start
  std::int32_t* runCounts = nullptr;   // 2 rowHeight: runs of each row, then its highlighted pixels
  std::uint64_t* rowLevelMasks = nullptr;  // rowHeight level masks: the levels of each source row
  std::uint64_t* presentMasks = nullptr;   // rowHeight level masks: the levels whose irises cross each row
  std::uint64_t* reachMasks = nullptr;     // 2 rowHeight - 1 level masks: the levels with iris row d
  std::uint8_t* columnTop = nullptr;       // rowWidth: the highest level walked at each column
  std::uint64_t* litSlots = nullptr;       // rowWidth * kSlotWords: slots with highlight entries (a row
                                           // of n slots uses (n + 63) / 64 words per column)
  // The records' colour lanes and the gathered lanes of tile pixels, C + 1 floats per entry,
  // packed: a row crosses the records of every source row its irises reach, and reading and
  // writing those lanes in place would carry the records' other fields through the caches too.
  float* rowColours = nullptr;   // rowWidth * rowHeight * (C + 1), by record index
  float* rowGathered = nullptr;  // rowTilePixels * (C + 1), by tile pixel row by row
  std::int32_t rowWidth = 0;
  std::int32_t rowHeight = 0;
  std::int64_t rowTilePixels = 0;  // with packed lanes, the largest tile (no margins) they serve
  std::int32_t rowSlots = 0;       // levels the banks hold per row
};

// The banks of the row-wise accumulation hold `slots` levels per row, as many as the render
// finds the levels of a working area's pixels (a tile's rows are crossed by no others), at least
// kLeastRowSlots and at most every level: at large radii a row is crossed by hundreds of levels,
// and a tile whose banks held fewer would take the list walk, several times slower there. A
// tile one of whose rows more levels cross than its banks hold takes the list walk. Without a
// count, row_slots(Hx): a sixth of the rows, within the same bounds.
inline constexpr int kRowSlots = 256;
inline constexpr int kLeastRowSlots = 8;
// The records of the source rows that one row of the row-wise form reads, the iris height x the
// working area's width, beyond which it reads and writes its lanes packed (rowColours): about
// twice a core's second-level cache. In the records, each lane read carries the record's other
// fields through the caches; below this, packing costs more than it saves (at Radius 5 on 6
// megapixels, about a twentieth more time).
inline constexpr std::size_t kPackedWindowBytes = std::size_t{2} << 20;
// The 64-bit words of a bit set of slots.
inline constexpr int kSlotWords = (kRowSlots + 63) / 64;
inline std::int32_t row_slots(std::int64_t Hx) {
  const std::int64_t slots = Hx / 6;
  return static_cast<std::int32_t>(slots < kLeastRowSlots ? kLeastRowSlots
                                                          : (slots > kRowSlots ? kRowSlots : slots));
}

// Where the parts of the row-wise block lie for a working area of W x Hx pixels, C channels and
// `slots` bank levels: byte offsets from the block's first 16-byte boundary, each part 16-byte
// aligned, and the block's size with the slack for that boundary (host memory may come 8-byte
// aligned). `bytes` is empty when a size cannot be expressed.
struct RowScratchLayout {
  enum Part {
    kBank,
    kHighlightBank,
    kRunStarts,
    kRunLevels,
    kRunCounts,
    kLevelMasks,
    kPresentMasks,
    kReachMasks,
    kColumnTop,
    kLitSlots,
    kColours,
    kGathered,
    kParts
  };
  std::size_t offset[kParts] = {};
  std::int32_t slots = 0;
  std::int64_t tilePixels = 0;
  ByteCount bytes;
};

// The layout for W x Hx pixels and C channels; `slots` 0 (or beyond 1..kRowSlots) for
// row_slots(Hx). With `packedTilePixels` above 0, the packed lanes (rowColours, rowGathered) for
// tiles of up to that many pixels (at most W x Hx); without, none.
inline RowScratchLayout row_scratch_layout(std::int64_t W, std::int64_t Hx, int channels,
                                           std::int32_t slots = 0, std::int64_t packedTilePixels = 0) {
  RowScratchLayout layout;
  if (slots <= 0 || slots > kRowSlots) slots = row_slots(Hx);
  layout.slots = slots;
  layout.tilePixels = std::clamp<std::int64_t>(packedTilePixels, 0, W * Hx);
  if (W <= 0 || Hx <= 0 || W > (std::int64_t{1} << 24) || Hx > (std::int64_t{1} << 24)) return layout;
  const ByteCount sizes[RowScratchLayout::kParts] = {
      checked_bytes(W, slots, channels + 1, sizeof(double)),
      checked_bytes(W, slots, channels + 2, sizeof(double)),
      checked_bytes(Hx, W + 1, sizeof(std::int32_t)),
      checked_bytes(Hx, W + 1),
      checked_bytes(2, Hx, sizeof(std::int32_t)),
      checked_bytes(Hx, kLevelMaskWords, sizeof(std::uint64_t)),
      checked_bytes(Hx, kLevelMaskWords, sizeof(std::uint64_t)),
      checked_bytes(2 * Hx - 1, kLevelMaskWords, sizeof(std::uint64_t)),
      checked_bytes(W),
      checked_bytes(W, kSlotWords, sizeof(std::uint64_t)),
      checked_bytes(layout.tilePixels > 0 ? W * Hx : 0, channels + 1, sizeof(float)),
      checked_bytes(layout.tilePixels, channels + 1, sizeof(float)),
  };
  ByteCount end = std::size_t{0};
  for (int part = 0; part < RowScratchLayout::kParts; ++part) {
    end = checked_align_up(end, 16);
    if (end) layout.offset[part] = *end;
    end = checked_add(end, sizes[part]);
  }
  layout.bytes = checked_add(end, std::size_t{16});
  return layout;
}

// Lays the row-wise buffers of `s` into s.rowBlock, a block of layout.bytes for W x Hx pixels.
inline void carve_row_scratch(ChunkScratch& s, const RowScratchLayout& layout, std::int32_t W,
                              std::int32_t Hx) {
  const auto address = reinterpret_cast<std::uintptr_t>(s.rowBlock);
  unsigned char* const base = static_cast<unsigned char*>(s.rowBlock) + (16 - address % 16) % 16;
  const auto at = [&](RowScratchLayout::Part part) { return static_cast<void*>(base + layout.offset[part]); };
  s.rowBank = static_cast<double*>(at(RowScratchLayout::kBank));
  s.rowHighlightBank = static_cast<double*>(at(RowScratchLayout::kHighlightBank));
  s.runStarts = static_cast<std::int32_t*>(at(RowScratchLayout::kRunStarts));
  s.runLevels = static_cast<std::uint8_t*>(at(RowScratchLayout::kRunLevels));
  s.runCounts = static_cast<std::int32_t*>(at(RowScratchLayout::kRunCounts));
  s.rowLevelMasks = static_cast<std::uint64_t*>(at(RowScratchLayout::kLevelMasks));
  s.presentMasks = static_cast<std::uint64_t*>(at(RowScratchLayout::kPresentMasks));
  s.reachMasks = static_cast<std::uint64_t*>(at(RowScratchLayout::kReachMasks));
  s.columnTop = static_cast<std::uint8_t*>(at(RowScratchLayout::kColumnTop));
  s.litSlots = static_cast<std::uint64_t*>(at(RowScratchLayout::kLitSlots));
  const bool packed = layout.tilePixels > 0;
  s.rowColours = packed ? static_cast<float*>(at(RowScratchLayout::kColours)) : nullptr;
  s.rowGathered = packed ? static_cast<float*>(at(RowScratchLayout::kGathered)) : nullptr;
  s.rowWidth = W;
  s.rowHeight = Hx;
  s.rowSlots = layout.slots;
  s.rowTilePixels = layout.tilePixels;
}
