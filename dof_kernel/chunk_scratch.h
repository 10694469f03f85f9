// The per-worker work buffers of the depth-of-field tile kernel and the two per-pixel records that
// share one of them.
//
// A tile is rendered with a margin on every side: its working area (the extended tile) is W x Hx
// pixels, and every buffer holds one entry per working-area pixel at index row * W + column,
// used from its start (a smaller tile leaves the end untouched). Links between records are record
// indices into the same buffer; -1 ends a list.
#pragma once

#include <cstddef>
#include <cstdint>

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

// One worker's buffers, all but `sweep` of A entries (A the pixel count of the largest working
// area of the grid). Owned by the render driver; the kernel writes every element before it reads it.
struct ChunkScratch {
  float* compositeColour = nullptr;   // C floats per entry: the composite colour of tile pixels
  float* highlightFactor = nullptr;   // with highlights: the factor of the fill of tile pixels
  float* coverage = nullptr;          // coverage minus 1
  std::uint8_t* levelMap = nullptr;   // the minimum level of every pixel
  void* records = nullptr;            // LevelRecords, then ScatterRecord<C>s
  std::int32_t* listHeads = nullptr;  // the head of the list at every position
  void* sweep = nullptr;              // the minimum-level sweep's tables (sweep_bytes), unaligned

  // The row-wise accumulation pass (accumulate.cpp), all carved from `rowBlock` by
  // carve_row_scratch for a working area of at most rowWidth x rowHeight pixels.
  void* rowBlock = nullptr;                // the one allocation behind the fields below
  double* rowBank = nullptr;               // rowWidth * kRowSlots * (C + 1): differences, then GatherSums
  double* rowHighlightBank = nullptr;      // rowWidth * kRowSlots * (C + 2): highlight differences
  std::int32_t* runStarts = nullptr;       // rowHeight * (rowWidth + 1): where each run of equal level starts
  std::int32_t* runCounts = nullptr;       // 2 rowHeight: runs of each row, then its highlighted pixels
  std::uint64_t* rowLevelMasks = nullptr;  // rowHeight * 4: the levels of each source row
  std::uint64_t* presentMasks = nullptr;   // rowHeight * 4: the levels whose irises cross each row
  std::uint64_t* reachMasks = nullptr;     // (2 rowHeight - 1) * 4: the levels with iris row d
  std::uint8_t* columnTop = nullptr;       // rowWidth: the highest level walked at each column
  std::int32_t rowWidth = 0;
  std::int32_t rowHeight = 0;
  std::int32_t rowSlots = 0;  // levels the banks hold per row: row_slots(rowHeight)
};

// The most levels whose irises may cross one row of the row-wise accumulation; a tile with more
// in any row takes the list walk. The banks hold row_slots(Hx) levels for a working area Hx rows
// high, so that they grow with the area like every other buffer (a sixth of a row's pixels in
// doubles per level and lane) and shrink with the tiles when memory is short.
inline constexpr int kRowSlots = 96;
inline std::int32_t row_slots(std::int64_t Hx) {
  const std::int64_t slots = Hx / 6;
  return static_cast<std::int32_t>(slots < 8 ? 8 : (slots > kRowSlots ? kRowSlots : slots));
}

// Bytes of the row-wise block for a working area of W x Hx pixels and C channels, with room to
// align every part to 16 bytes (host memory may come 8-byte aligned). 0 when it overflows.
inline std::size_t row_scratch_bytes(std::int64_t W, std::int64_t Hx, int channels, std::int32_t slots = 0) {
  if (W <= 0 || Hx <= 0 || W > (std::int64_t{1} << 24) || Hx > (std::int64_t{1} << 24)) return 0;
  if (slots <= 0 || slots > kRowSlots) slots = row_slots(Hx);
  const std::int64_t doubles = W * slots * ((channels + 1) + (channels + 2));
  const std::int64_t ints = Hx * (W + 1) + 2 * Hx;
  const std::int64_t words = (Hx + Hx + 2 * Hx - 1) * 4;
  const std::int64_t bytes = doubles * 8 + ints * 4 + words * 8 + W + 8 * 16;
  if (static_cast<std::uint64_t>(bytes) > static_cast<std::uint64_t>(~std::size_t{0} / 2)) return 0;
  return static_cast<std::size_t>(bytes);
}

// Lays the row-wise buffers of `s` into s.rowBlock (row_scratch_bytes(W, Hx, channels, slots)
// bytes); `slots` 0 for row_slots(Hx).
inline void carve_row_scratch(ChunkScratch& s, std::int32_t W, std::int32_t Hx, int channels,
                              std::int32_t slots = 0) {
  auto* p = static_cast<unsigned char*>(s.rowBlock);
  const auto take = [&p](std::size_t bytes) {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    unsigned char* aligned = p + ((16 - address % 16) % 16);
    p = aligned + bytes;
    return static_cast<void*>(aligned);
  };
  const auto w = static_cast<std::size_t>(W);
  const auto h = static_cast<std::size_t>(Hx);
  if (slots <= 0 || slots > kRowSlots) slots = row_slots(Hx);
  s.rowBank = static_cast<double*>(take(w * std::size_t(slots) * std::size_t(channels + 1) * sizeof(double)));
  s.rowHighlightBank =
      static_cast<double*>(take(w * std::size_t(slots) * std::size_t(channels + 2) * sizeof(double)));
  s.runStarts = static_cast<std::int32_t*>(take(h * (w + 1) * sizeof(std::int32_t)));
  s.runCounts = static_cast<std::int32_t*>(take(2 * h * sizeof(std::int32_t)));
  s.rowLevelMasks = static_cast<std::uint64_t*>(take(h * 4 * sizeof(std::uint64_t)));
  s.presentMasks = static_cast<std::uint64_t*>(take(h * 4 * sizeof(std::uint64_t)));
  s.reachMasks = static_cast<std::uint64_t*>(take((2 * h - 1) * 4 * sizeof(std::uint64_t)));
  s.columnTop = static_cast<std::uint8_t*>(take(w));
  s.rowWidth = W;
  s.rowHeight = Hx;
  s.rowSlots = slots;
}
