// Passes 0 to 4 of the tile kernel: blur levels and minimum levels. They read no colour, so one
// compiled form serves every pixel format and both variants.
#include <algorithm>
#include <cstring>
#include <limits>

#include "dof/depth_sampling.h"
#include "dof_kernel/kernel.h"
#include "imaging/edge_mode.h"

namespace {

std::int32_t magnitude(std::int32_t v) {
  // |INT32_MIN| is not an int; such a margin cannot come from a render, but must not wrap.
  return v == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max()
                                                       : (v < 0 ? -v : v);
}

std::int32_t clamp_column(std::int32_t c, std::int32_t W) { return c < 0 ? 0 : (c >= W ? W - 1 : c); }

LevelRecord* level_records(const ChunkScratch& s) { return static_cast<LevelRecord*>(s.records); }

// The next iris row at or after d that has change points, with its working-area row t advanced
// alike. False when no such row lies within the iris and the working area. Rows without points
// are passed over, so that an empty row neither reads a neighbour's points nor shifts the rows
// after it.
bool next_row_with_points(const IrisSpans& S, std::int32_t& d, std::int32_t& t, std::int32_t Hx) {
  while (d <= S.lastRow && t < Hx && !iris_row_has_points(S, d)) {
    ++d;
    ++t;
  }
  return d <= S.lastRow && t < Hx;
}

// Lists record `index` at the right end of its span in iris row d (on working-area row t), where
// the sweep of row t has seen every column of the span. A row wholly right of the working area
// is listed at the last column.
void list_at_span(const TileGeometry& g, const ChunkScratch& s, const IrisSpans& S, std::int32_t index,
                  std::int32_t x, std::int32_t d, std::int32_t t) {
  LevelRecord* records = level_records(s);
  const std::int32_t right = clamp_column(x + iris_row_last(S, d).dx, g.W);
  const std::int32_t position = t * g.W + right;
  records[index].next = s.listHeads[position];
  s.listHeads[position] = index;
}

}  // namespace

std::int32_t margin_x(const TileSet2D& tiles) {
  return std::max(magnitude(tiles.overflow.left), magnitude(tiles.overflow.right));
}
std::int32_t margin_y(const TileSet2D& tiles) {
  return std::max(magnitude(tiles.overflow.top), magnitude(tiles.overflow.bottom));
}

TileGeometry tile_geometry(const TileSet2D& tiles, std::int32_t t) {
  const Rectangle r = tiles.tile(t);
  TileGeometry g;
  g.x0 = r.left;
  g.y0 = r.top;
  g.tileW = r.right - r.left;
  g.tileH = r.bottom - r.top;
  g.mx = margin_x(tiles);
  g.my = margin_y(tiles);
  g.W = g.tileW + 2 * g.mx;
  g.Hx = g.tileH + 2 * g.my;
  return g;
}

std::uint8_t pixel_level(const LevelInputs& in, const TileGeometry& g, std::int32_t c, std::int32_t r) {
  std::int32_t ix = g.left() + c;
  std::int32_t iy = g.top() + r;
  (void)MapEdgeCoordinate(ix, in.modeX, in.sourceWidth);
  (void)MapEdgeCoordinate(iy, in.modeY, in.sourceHeight);
  const double amount =
      sample_depth_amount(in.depthCurveTable, in.depthInvert, in.depthMap, ix + in.depthShiftX,
                          iy + in.depthShiftY, in.depthSource, in.depthLow, in.depthHigh);
  return static_cast<std::uint8_t>(blur_level(amount));
}

KernelProgress::KernelProgress(TalvenmarkHost* host, std::int32_t threadID,
                               std::atomic<std::int64_t>* rowsDone, std::int64_t totalRows)
    : host_(host), threadID_(threadID), rowsDone_(rowsDone), total_(totalRows > 0 ? totalRows : 1) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  divisor_ = total_ / kMax + 1;
}

StatusCode KernelProgress::row(bool advance) {
  const std::int64_t rows = advance ? rowsDone_->fetch_add(1, std::memory_order_relaxed) + 1
                                    : rowsDone_->load(std::memory_order_relaxed);
  const auto done = static_cast<int>(std::min(rows, total_) / divisor_);
  const auto total = static_cast<int>(total_ / divisor_);
  return host_->Progress(done, total, threadID_);
}

void reset_lists(const TileGeometry& g, const ChunkScratch& s) {
  std::fill_n(s.listHeads, std::size_t(g.W) * std::size_t(g.Hx), kNoRecord);
}

StatusCode level_pass(const TileGeometry& g, const LevelInputs& in, const ChunkScratch& s,
                      KernelProgress& progress) {
  LevelRecord* records = level_records(s);
  for (std::int32_t y = 0; y < g.Hx; ++y) {
    for (std::int32_t x = 0; x < g.W; ++x) {
      const std::int32_t index = y * g.W + x;
      const std::uint8_t level = pixel_level(in, g, x, y);
      LevelRecord& record = records[index];
      record.level = level;
      record.minLevel = level;
      record.x = x;
      record.y = y;
      const IrisSpans& S = in.spans[level];
      // The first iris row that falls into the working area.
      std::int32_t d = S.firstRow;
      std::int32_t t = y + d;
      if (t < 0) {
        d = -y;
        t = 0;
      }
      if (!next_row_with_points(S, d, t, g.Hx)) continue;
      // A first row wholly right of the working area keeps the pixel's own level.
      if (x + iris_row_first(S, d).dx >= g.W) continue;
      list_at_span(g, s, S, index, x, d, t);
    }
    const StatusCode status = progress.row(true);
    if (status != progress.host()->GetNoErrorCode()) return status;
  }
  return progress.host()->GetNoErrorCode();
}

StatusCode minimum_level_sweep(const TileGeometry& g, const LevelInputs& in, const ChunkScratch& s,
                               KernelProgress& progress) {
  LevelRecord* records = level_records(s);
  // The minima of a row from any column up to x are kept as a stack of the columns whose level is
  // below every level right of them, up to x (levels rising along the stack): the minimum over
  // [left, x] is the level of the first column on the stack at or right of left. The stack lives
  // in the coverage buffer (W columns at most), which pass 6 overwrites.
  auto* const stack = reinterpret_cast<std::int32_t*>(s.coverage);
  for (std::int32_t r = 0; r < g.Hx; ++r) {
    const LevelRecord* const row = records + std::size_t(r) * g.W;
    std::int32_t depth = 0;
    for (std::int32_t x = 0; x < g.W; ++x) {
      const std::uint8_t level = row[x].level;
      while (depth > 0 && row[stack[depth - 1]].level >= level) --depth;
      stack[depth++] = x;
      for (std::int32_t p = s.listHeads[r * g.W + x]; p != kNoRecord;) {
        LevelRecord& record = records[p];
        const std::int32_t next = record.next;
        const IrisSpans& S = in.spans[record.level];
        std::int32_t d = r - record.y;
        const std::int32_t left = clamp_column(record.x + iris_row_first(S, d).dx, g.W);
        const std::int32_t* const first = std::lower_bound(stack, stack + depth, left);
        record.minLevel = std::min(record.minLevel, row[*first].level);
        std::int32_t t = r + 1;
        ++d;
        // A later row wholly right of the working area counts the last column and goes on.
        if (next_row_with_points(S, d, t, g.Hx)) list_at_span(g, s, S, p, record.x, d, t);
        p = next;
      }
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
    for (std::int32_t c = 0; c < g.W; ++c) s.levels[base + c] = records[base + c].minLevel;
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
