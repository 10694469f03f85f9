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
// weighted colour and the weight to a level's sums; `gathered` holds the gathered colour and then
// the gathered weight in the same lane order.
template <int C>
struct ScatterRecord {
  static constexpr int kLanes = C + 1;
  float gathered[kLanes];
  std::int32_t spanPoint;  // index into the level's points of the change point applied next
  std::int32_t next;       // next record of the same list
  float colour[kLanes];
  float highlightWeight;  // with highlights only
  std::int32_t x;         // column and row in the working area
  std::int32_t y;
  std::uint8_t level;  // the pixel's own blur level (not its minimum level)
};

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
  float* composite = nullptr;         // C floats per entry: the composite colour of tile pixels
  float* highlightFactor = nullptr;   // with highlights: the factor of the fill of tile pixels
  float* coverage = nullptr;          // coverage minus 1
  std::uint8_t* levels = nullptr;     // the minimum level of every pixel
  void* records = nullptr;            // LevelRecords, then ScatterRecord<C>s
  std::int32_t* listHeads = nullptr;  // the head of the list at every position
  void* sweep = nullptr;              // the minimum-level sweep's tables (sweep_bytes), unaligned
};
