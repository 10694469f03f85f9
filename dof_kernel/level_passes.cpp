// Passes 0 to 4 of the tile kernel: blur levels and minimum levels. They read no colour, so one
// compiled form serves every pixel format and both variants.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dof_kernel/depth_sampling.h"
#include "dof_kernel/kernel.h"
#include "imaging/edge_mode.h"

namespace {

LevelRecord* level_records(const ChunkScratch& s) { return static_cast<LevelRecord*>(s.records); }

// One iris row of one level in the sweep's tables: the offsets, from a ring row's start, of the
// two windows whose minimum is that of the row's span for the pixel in column 0 (-1: no points).
struct SweepEntry {
  std::int32_t first;
  std::int32_t second;
};
constexpr std::size_t kSweepAlignment = 16;

// Sixteen levels at once: SSE2 where the compiler offers it, else plain bytes.
#if defined(__SSE2__)
struct Bytes16 {
  __m128i v;
};
inline Bytes16 load16(const std::uint8_t* p) {
  return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
}
inline void store16(std::uint8_t* p, Bytes16 a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v); }
inline Bytes16 min16(Bytes16 a, Bytes16 b) { return {_mm_min_epu8(a.v, b.v)}; }
inline Bytes16 or16(Bytes16 a, Bytes16 b) { return {_mm_or_si128(a.v, b.v)}; }
inline Bytes16 not16(Bytes16 a) { return {_mm_xor_si128(a.v, _mm_set1_epi8(-1))}; }
inline Bytes16 eq16(Bytes16 a, Bytes16 b) { return {_mm_cmpeq_epi8(a.v, b.v)}; }
inline Bytes16 splat16(std::uint8_t v) { return {_mm_set1_epi8(static_cast<char>(v))}; }
inline unsigned mask16(Bytes16 a) { return static_cast<unsigned>(_mm_movemask_epi8(a.v)); }
#else
struct Bytes16 {
  std::uint8_t b[16];
};
inline Bytes16 load16(const std::uint8_t* p) {
  Bytes16 r;
  std::memcpy(r.b, p, 16);
  return r;
}
inline void store16(std::uint8_t* p, Bytes16 a) { std::memcpy(p, a.b, 16); }
template <class F>
inline Bytes16 each16(Bytes16 a, Bytes16 b, F f) {
  Bytes16 r;
  for (int i = 0; i < 16; ++i) r.b[i] = static_cast<std::uint8_t>(f(a.b[i], b.b[i]));
  return r;
}
inline Bytes16 min16(Bytes16 a, Bytes16 b) {
  return each16(a, b, [](int p, int q) { return std::min(p, q); });
}
inline Bytes16 or16(Bytes16 a, Bytes16 b) {
  return each16(a, b, [](int p, int q) { return p | q; });
}
inline Bytes16 not16(Bytes16 a) {
  return each16(a, a, [](int p, int) { return ~p; });
}
inline Bytes16 eq16(Bytes16 a, Bytes16 b) {
  return each16(a, b, [](int p, int q) { return p == q ? 255 : 0; });
}
inline Bytes16 splat16(std::uint8_t v) {
  Bytes16 r;
  std::memset(r.b, v, 16);
  return r;
}
inline unsigned mask16(Bytes16 a) {
  unsigned m = 0;
  for (int i = 0; i < 16; ++i) m |= unsigned(a.b[i] >> 7) << i;
  return m;
}
#endif

inline int lowest_bit(unsigned v) {
  int i = 0;
  while (!(v >> i & 1)) ++i;
  return i;
}

}  // namespace

PixelLevels::PixelLevels(const LevelInputs& in, const TileGeometry& g)
    : in_(in),
      left_(g.left()),
      top_(g.top()),
      width_(in.sourceWidth),
      modeX_(in.modeX),
      shiftX_(in.depthShiftX),
      mapWidth_(in.depthMap.width),
      pixelBytes_(in.depthMap.pixelBytes),
      depthSource_(in.depthSource) {
  for (int value = 0; value < kLevelCount; ++value) {
    const double amount =
        depth_amount_of_value(in.depthCurveTable, in.depthInvert, value, in.depthLow, in.depthHigh);
    levelOf_[value] = static_cast<std::uint8_t>(blur_level(amount));
  }
}

void PixelLevels::set_row(std::int32_t r) {
  std::int32_t iy = top_ + r;
  (void)MapEdgeCoordinate(iy, in_.modeY, in_.sourceHeight);
  const std::int32_t y = iy + in_.depthShiftY;
  const MaskArray& map = in_.depthMap;
  const bool inside =
      map.data != nullptr && static_cast<std::uint32_t>(y) < static_cast<std::uint32_t>(map.height);
  row_ = inside ? map.row(y) : nullptr;
}

std::uint8_t PixelLevels::at(std::int32_t c) const {
  std::int32_t ix = left_ + c;
  if (static_cast<std::uint32_t>(ix) >= static_cast<std::uint32_t>(width_)) {
    (void)MapEdgeCoordinate(ix, modeX_, width_);
  }
  const std::int32_t x = ix + shiftX_;
  if (row_ == nullptr || static_cast<std::uint32_t>(x) >= static_cast<std::uint32_t>(mapWidth_)) {
    return levelOf_[0];
  }
  return levelOf_[depth_value_of_pixel(row_ + std::ptrdiff_t(x) * pixelBytes_, depthSource_)];
}

void reset_lists(const TileGeometry& g, const ChunkScratch& s) {
  std::fill_n(s.listHeads, std::size_t(g.W) * std::size_t(g.Hx), kNoRecord);
}

StatusCode level_pass(const TileGeometry& g, const LevelInputs& in, const ChunkScratch& s,
                      KernelProgress& progress) {
  LevelRecord* records = level_records(s);
  PixelLevels levels(in, g);
  for (std::int32_t y = 0; y < g.Hx; ++y) {
    levels.set_row(y);
    for (std::int32_t x = 0; x < g.W; ++x) {
      const std::int32_t index = y * g.W + x;
      const std::uint8_t level = levels.at(x);
      LevelRecord& record = records[index];
      record.level = level;
      record.minLevel = level;
      record.x = x;
      record.y = y;
    }
    const StatusCode status = progress.row(true);
    if (status != progress.host()->GetNoErrorCode()) return status;
  }
  return progress.host()->GetNoErrorCode();
}

SweepLayout sweep_layout(const IrisSpans* spans, std::int32_t W, std::int32_t Hx) {
  SweepLayout layout;
  std::int64_t reach = 0;  // the largest |dx| of a first or last change point
  std::int64_t longest = 1;
  for (int level = 0; level < kLevelCount; ++level) {
    const IrisSpans& S = spans[level];
    if (S.lastRow < S.firstRow) continue;
    layout.entries += std::int64_t{S.lastRow} - S.firstRow + 1;
    layout.rowFirst = std::min(layout.rowFirst, S.firstRow);
    layout.rowLast = std::max(layout.rowLast, S.lastRow);
    for (std::int32_t d = S.firstRow; d <= S.lastRow; ++d) {
      if (!iris_row_has_points(S, d)) continue;
      const std::int64_t a = iris_row_first(S, d).dx;
      const std::int64_t b = iris_row_last(S, d).dx;
      reach = std::max({reach, a < 0 ? -a : a, b < 0 ? -b : b});
      longest = std::max(longest, b - a + 1);
    }
  }
  // Ends beyond W columns are taken as W: for every column of the working area they still lie in
  // the replicas on their side, whose minimum is the edge level that the clamped span counts.
  layout.pad = static_cast<std::int32_t>(std::min<std::int64_t>(reach, std::max(W, 0)));
  longest = std::min<std::int64_t>(longest, 2 * std::int64_t{layout.pad} + 1);
  while ((std::int64_t{1} << layout.planes) <= longest) ++layout.planes;
  const std::int64_t plane =
      (std::int64_t{std::max(W, 0)} + 2 * std::int64_t{layout.pad} + 16 + 15) / 16 * 16;
  layout.planeBytes = static_cast<std::int32_t>(std::min<std::int64_t>(plane, kMaxBlockBytes));
  layout.ringRows = static_cast<std::int32_t>(std::max<std::int64_t>(
      1, std::min<std::int64_t>(std::int64_t{layout.rowLast} - layout.rowFirst + 1, Hx)));
  return layout;
}

ByteCount sweep_bytes(const SweepLayout& layout) {
  const ByteCount ring = checked_bytes(layout.ringRows, layout.planes, layout.planeBytes);
  const ByteCount entries = checked_bytes(layout.entries, sizeof(SweepEntry));
  const ByteCount rows =
      checked_bytes(std::int64_t{layout.rowLast} - layout.rowFirst + 1, sizeof(const std::uint8_t*));
  return checked_add(checked_add(checked_add(ring, entries), rows), std::size_t{kSweepAlignment});
}

// This pass departs from a walk along every row's columns with per-position lists: a minimum
// does not depend on the order in which it is taken, so every pixel takes the minimum of each of
// its iris rows from range-minimum planes of that row. The rules stay those of the walk: rows
// outside the working area and rows without points are passed over, a span is clamped to the
// working area's columns (a row wholly left or right counts column 0 or W - 1), and a pixel whose
// first counted row lies wholly right keeps its own level. The result, every record's minimum
// level, is the same byte for byte.
//
// Clamping is done by the planes: each row is extended by `pad` replicas of its first and last
// level, so the minimum over a raw span [x + a, x + b] is that over the clamped one. A window of
// n columns is the minimum of the two windows of 2^k <= n columns at its two ends. Sixteen pixels
// of a row are taken at once, one level of them after the other: for the pixels of level L two
// unaligned loads per iris row of L, the others masked to 255.
StatusCode minimum_level_sweep(const TileGeometry& g, const LevelInputs& in, const ChunkScratch& s,
                               KernelProgress& progress) {
  LevelRecord* const records = level_records(s);
  const SweepLayout layout = sweep_layout(in.spans, g.W, g.Hx);
  const std::size_t rowBytes = std::size_t(layout.planes) * layout.planeBytes;
  // The block: the ring of rows, the entries, the row pointers (16-byte aligned first).
  auto* const ring =
      reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(s.sweep) + (kSweepAlignment - 1)) &
                                      ~std::uintptr_t{kSweepAlignment - 1});
  auto* const entries = reinterpret_cast<SweepEntry*>(ring + layout.ringRows * rowBytes);
  auto* const rowPointers = reinterpret_cast<const std::uint8_t**>(entries + layout.entries);
  // The two plane offsets of every iris row of every level; -1 for a row without points.
  const SweepEntry* levelEntries[kLevelCount];
  {
    SweepEntry* e = entries;
    for (int level = 0; level < kLevelCount; ++level) {
      const IrisSpans& S = in.spans[level];
      levelEntries[level] = e;  // iris row d at d - firstRow
      for (std::int32_t d = S.firstRow; d <= S.lastRow; ++d, ++e) {
        if (!iris_row_has_points(S, d)) {
          *e = {-1, -1};
          continue;
        }
        const std::int32_t a = std::clamp(iris_row_first(S, d).dx, -layout.pad, layout.pad);
        const std::int32_t b = std::clamp(iris_row_last(S, d).dx, -layout.pad, layout.pad);
        std::int32_t k = 0;
        while ((std::int64_t{2} << k) <= std::int64_t{b} - a + 1) ++k;
        const std::int32_t plane = k * layout.planeBytes + layout.pad;
        *e = {plane + a, plane + b + 1 - (1 << k)};
      }
    }
  }
  const std::uint8_t** const rowAt = rowPointers - layout.rowFirst;  // rowAt[d]: row y + d
  std::int32_t built = -1;
  const std::int32_t N = layout.planeBytes;
  for (std::int32_t y = 0; y < g.Hx; ++y) {
    // The rows that the irises of row y reach, their planes built as they first come in.
    for (const std::int32_t last = std::min(g.Hx - 1, y + layout.rowLast); built < last;) {
      ++built;
      std::uint8_t* const row = ring + std::size_t(built % layout.ringRows) * rowBytes;
      const LevelRecord* const levels = records + std::size_t(built) * g.W;
      std::fill_n(row, layout.pad, levels[0].level);
      for (std::int32_t c = 0; c < g.W; ++c) row[layout.pad + c] = levels[c].level;
      std::fill(row + layout.pad + g.W, row + N, levels[g.W - 1].level);
      for (std::int32_t k = 1; k < layout.planes; ++k) {
        const std::uint8_t* const below = row + std::size_t(k - 1) * N;
        std::uint8_t* const plane = row + std::size_t(k) * N;
        const std::int32_t half = 1 << (k - 1);
        std::int32_t i = 0;
        for (; i + half + 16 <= N; i += 16) {
          store16(plane + i, min16(load16(below + i), load16(below + i + half)));
        }
        for (; i < N; ++i) plane[i] = i + half < N ? std::min(below[i], below[i + half]) : below[i];
      }
    }
    for (std::int32_t d = layout.rowFirst; d <= layout.rowLast; ++d) {
      const std::int32_t t = y + d;
      rowAt[d] = t >= 0 && t < g.Hx ? ring + std::size_t(t % layout.ringRows) * rowBytes : nullptr;
    }
    const std::uint8_t* const own = rowAt[0] + layout.pad;
    LevelRecord* const out = records + std::size_t(y) * g.W;
    for (std::int32_t x = 0; x < g.W; x += 16) {
      const std::int32_t lanes = std::min(16, g.W - x);
      const Bytes16 levels = load16(own + x);
      Bytes16 minimum = levels;
      unsigned pending = lanes == 16 ? 0xffffu : (1u << lanes) - 1;
      unsigned keep = 0;  // lanes whose first counted row lies wholly right
      while (pending != 0) {
        const int lane = lowest_bit(pending);
        const std::uint8_t L = own[x + lane];
        const Bytes16 same = eq16(levels, splat16(L));
        pending &= ~mask16(same);
        if (L == 0) continue;  // no level lies below
        const IrisSpans& S = in.spans[L];
        const std::int32_t d1 = std::min(S.lastRow, g.Hx - 1 - y);
        std::int32_t d = std::max(S.firstRow, -y);
        if (d > d1) continue;
        const SweepEntry* e = levelEntries[L] + (d - S.firstRow);
        while (d <= d1 && e->first < 0) ++d, ++e;
        if (d > d1) continue;
        // Lanes x + i with x + i + a >= W: their first row lies wholly right.
        const std::int64_t wholly = std::int64_t{g.W} - iris_row_first(S, d).dx - x;
        if (wholly < 16) keep |= mask16(same) & (wholly <= 0 ? 0xffffu : ~((1u << wholly) - 1));
        Bytes16 found = splat16(255);
        for (; d <= d1; ++d, ++e) {
          if (e->first < 0) continue;
          const std::uint8_t* const row = rowAt[d] + x;
          found = min16(found, min16(load16(row + e->first), load16(row + e->second)));
        }
        minimum = min16(minimum, or16(found, not16(same)));
      }
      std::uint8_t result[16];
      store16(result, minimum);
      for (std::int32_t i = 0; i < lanes; ++i) out[x + i].minLevel = (keep >> i & 1) ? own[x + i] : result[i];
    }
    const StatusCode status = progress.row(true);
    if (status != progress.host()->GetNoErrorCode()) return status;
  }
  return progress.host()->GetNoErrorCode();
}

StatusCode copy_levels(const TileGeometry& g, const ChunkScratch& s, KernelProgress& progress) {
  const LevelRecord* records = level_records(s);
  for (std::int32_t r = 0; r < g.Hx; ++r) {
    const std::size_t base = std::size_t(r) * g.W;
    for (std::int32_t c = 0; c < g.W; ++c) s.levelMap[base + c] = records[base + c].minLevel;
    const StatusCode status = progress.row(true);
    if (status != progress.host()->GetNoErrorCode()) return status;
  }
  return progress.host()->GetNoErrorCode();
}

StatusCode reset_heads(const TileGeometry& g, const ChunkScratch& s, KernelProgress& progress) {
  for (std::int32_t r = 0; r < g.Hx; ++r) {
    std::fill_n(s.listHeads + std::size_t(r) * g.W, g.W, kNoRecord);
    const StatusCode status = progress.row(false);
    if (status != progress.host()->GetNoErrorCode()) return status;
  }
  return progress.host()->GetNoErrorCode();
}
