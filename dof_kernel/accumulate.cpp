// Pass 6 of the tile kernel: span accumulation and level compositing. It depends only on the
// number of carried channels, the variant and the clamp of the composite, so twenty forms serve
// the 36 kernels.
#include <algorithm>
#include <cstring>

#include "dof_kernel/kernel.h"

namespace {

// The per-row banks, one entry per blur level. LevelSums and GatherSums hold C colour sums and the
// weight (the record's lane order); HighlightSums C highlight colour sums, the shape sum and the
// factor sum. Rows clear only the levels the previous row wrote.
template <int C, bool Highlights>
struct Banks {
  static constexpr int kLanes = C + 1;
  static constexpr int kHighlightLanes = C + 2;
  alignas(16) double level[kLevelCount][kLanes];
  alignas(16) double gather[kLevelCount][kLanes];
  alignas(16) double highlight[Highlights ? kLevelCount : 1][kHighlightLanes];
  int dirtyLow = 0;
  int dirtyHigh = kLevelCount - 1;

  void touch(int low, int high) {
    dirtyLow = std::min(dirtyLow, low);
    dirtyHigh = std::max(dirtyHigh, high);
  }
  void clear_dirty() {
    if (dirtyLow <= dirtyHigh) {
      const std::size_t n = std::size_t(dirtyHigh - dirtyLow + 1);
      std::memset(level[dirtyLow], 0, n * sizeof(level[0]));
      std::memset(gather[dirtyLow], 0, n * sizeof(gather[0]));
      if constexpr (Highlights) std::memset(highlight[dirtyLow], 0, n * sizeof(highlight[0]));
    }
    dirtyLow = kLevelCount;
    dirtyHigh = -1;
  }
};

inline void gather_point(float* gathered, const double* gatherSums, double n, int lanes) {
  for (int k = 0; k < lanes; ++k) {
    gathered[k] = static_cast<float>(gatherSums[k] * n + static_cast<double>(gathered[k]));
  }
}

}  // namespace

template <int C, bool Highlights, CompositeClamp Clamp>
StatusCode accumulate(const TileGeometry& g, const AccumulateInputs& in, const ChunkScratch& s,
                      KernelProgress& progress) {
  using Record = ScatterRecord<C>;
  constexpr int K = C + 1;
  Banks<C, Highlights> banks;
  Record* const records = static_cast<Record*>(s.records);
  std::int32_t* const heads = s.listHeads;
  const std::int32_t W = g.W;
  const IrisSpans* const spans = in.spans;

  for (std::int32_t r = 0; r < g.Hx; ++r) {
    banks.clear_dirty();
    std::int32_t* const rowHeads = heads + std::size_t(r) * W;
    int top = kLevelCount - 1;  // the running top level, raised by the records walked
    for (std::int32_t x = 0; x < W; ++x) {
      // --- List walk: the records listed here apply their change points in this column.
      for (std::int32_t index = rowHeads[x]; index != kNoRecord;) {
        Record& record = records[index];
        const std::int32_t saved = record.next;
        // The walk chases links through records spread over many rows: fetch the next one while
        // this one is applied.
        if (saved != kNoRecord) __builtin_prefetch(&records[saved]);
        const int L = record.level;
        const IrisSpans& S = spans[L];
        double* const sums = banks.level[L];
        const double* const offers = banks.gather[L];
        if (L > top) top = L;
        banks.touch(L, L);
        for (;;) {
          const SpanPoint& P = S.points[record.spanPoint];
          const double w = static_cast<double>(P.delta) * S.inverseSum;
          for (int k = 0; k < K; ++k) sums[k] += static_cast<double>(record.colour[k]) * w;
          if constexpr (Highlights) {
            if (record.highlightWeight > 0.0f) {
              const double h =
                  static_cast<float>(static_cast<double>(record.highlightWeight) * w * in.highlightAmount);
              double* const hs = banks.highlight[L];
              for (int c = 0; c < C; ++c) hs[c] += static_cast<double>(record.colour[c]) * h;
              hs[C] += static_cast<double>(P.shapeDelta);
              hs[C + 1] += h;
            }
          }
          gather_point(record.gathered, offers, -static_cast<double>(P.delta), K);
          std::int32_t next = record.spanPoint + 1;
          const std::int32_t column = record.x + S.points[next].dx;
          if (column < W) {
            record.spanPoint = next;
            if (column > x) {
              record.next = rowHeads[column];
              rowHeads[column] = index;
              break;
            }
            continue;  // the next point falls on this column too
          }
          // The rest of the iris row lies right of the working area: its points reduce the
          // gathered colour here, with the offers up to this column, and add no weight.
          for (; S.points[next].dx != kSpanRowEnd; ++next) {
            gather_point(record.gathered, offers, -static_cast<double>(S.points[next].delta), K);
          }
          // On to the next iris row that has points, if it falls into the working area.
          std::int32_t d = r - record.y + 1;
          std::int32_t t = r + 1;
          while (d <= S.lastRow && t < g.Hx && !iris_row_has_points(S, d)) {
            ++d;
            ++t;
          }
          if (d <= S.lastRow && t < g.Hx) {
            const std::int32_t first = S.rowFirst[d + S.centreRow];
            record.spanPoint = first;
            const std::int32_t c = std::clamp(record.x + S.points[first].dx, 0, W - 1);
            std::int32_t& head = heads[std::size_t(t) * W + c];
            record.next = head;
            head = index;
          }
          break;
        }
        index = saved;
      }

      // --- Compositing: the levels from the running top down to the minimum level, until
      // their weights cover the pixel; the level that crosses full coverage gives its share.
      const std::size_t i = std::size_t(r) * W + x;
      const int m = s.levels[i];
      const int own = records[i].level;
      const int st = top;
      double coverage = 0.0;
      double composite[C] = {};
      double ownSums[C] = {};
      double ownWeight = 0.0;
      double highlightColour[C] = {};
      double highlightShape = 0.0;
      double highlightFactor = 0.0;
      int nextTop = st;
      for (int level = st; level >= m; --level) {
        const double* const sums = banks.level[level];
        const double w = sums[C];
        if (!(w > 0.0)) {
          if (coverage <= 1e-05) nextTop = level;
          continue;
        }
        if (level <= own) {
          for (int c = 0; c < C; ++c) ownSums[c] += sums[c];
          ownWeight += w;
        }
        if (coverage >= 1.0) {
          coverage += w;
          continue;
        }
        const double covered = coverage + w;
        const double share = covered < 1.0 ? 1.0 : (1.0 - (covered - w)) / w;
        if (covered < 1.0) {
          for (int c = 0; c < C; ++c) composite[c] += sums[c];
        } else {
          for (int c = 0; c < C; ++c) composite[c] += sums[c] * share;
        }
        if constexpr (Highlights) {
          const double* const hs = banks.highlight[level];
          if (covered < 1.0) {
            for (int c = 0; c < C; ++c) highlightColour[c] += hs[c];
            highlightShape += hs[C];
            highlightFactor += hs[C + 1];
          } else {
            for (int c = 0; c < C; ++c) highlightColour[c] += hs[c] * share;
            highlightShape += hs[C] * share;
            highlightFactor += hs[C + 1] * share;
          }
        }
        coverage = covered;
      }

      if (g.in_tile(x, r)) {
        if constexpr (Clamp == CompositeClamp::kAll) {
          for (int c = 0; c < C; ++c) composite[c] = std::clamp(composite[c], 0.0, in.clampMax);
        } else if constexpr (Clamp == CompositeClamp::kAlpha) {
          composite[C - 1] = std::clamp(composite[C - 1], 0.0, 1.0);
        }
        if constexpr (Highlights) {
          float factor = 1.0f;
          if (highlightFactor > 0.0001) {
            // Pull the composite towards the mean highlight colour, the more the larger the
            // highlights' factor against the coverage and the share their shapes cover.
            const double k = coverage < 1.0 ? coverage : 1.0;
            const double inverse = 1.0 / highlightFactor;
            double ratio = highlightFactor / k;
            if (ratio > 1.0) ratio = 1.0;
            const double shape = highlightShape > 1.0 ? 1.0 : highlightShape;
            const double mix = 1.0 - shape * ratio;
            for (int c = 0; c < C; ++c) {
              const double hc = highlightColour[c] * inverse;
              composite[c] = (composite[c] - hc) * mix + hc;
            }
            factor = static_cast<float>(mix);
          }
          s.highlightFactor[i] = factor;
        }
        float* const out = s.composite + i * C;
        for (int c = 0; c < C; ++c) out[c] = static_cast<float>(composite[c]);
      }

      // --- What this pixel offers the records of levels own..st still to come in the row: its
      // own-level colour with a weight growing by one per level.
      if (own <= st) {
        double ownColour[C] = {};
        if (ownWeight > 0.0) {
          const double q = 1.0 / ownWeight;
          for (int c = 0; c < C; ++c) ownColour[c] = ownSums[c] * q;
        }
        banks.touch(own, st);
        for (int j = own; j <= st; ++j) {
          const double d = j - own + 1;
          double* const offer = banks.gather[j];
          for (int c = 0; c < C; ++c) offer[c] += ownColour[c] * d;
          offer[C] += d;
        }
      }
      s.coverage[i] = static_cast<float>(coverage - 1.0);
      top = nextTop;
    }
    const StatusCode status = progress.row(true);
    if (status != progress.host()->GetNoErrorCode()) return status;
  }
  return progress.host()->GetNoErrorCode();
}

#define DV_ACCUMULATE(C, CLAMP)                                                            \
  template StatusCode accumulate<C, false, CompositeClamp::CLAMP>(                         \
      const TileGeometry&, const AccumulateInputs&, const ChunkScratch&, KernelProgress&); \
  template StatusCode accumulate<C, true, CompositeClamp::CLAMP>(                          \
      const TileGeometry&, const AccumulateInputs&, const ChunkScratch&, KernelProgress&);
// Float formats without alpha (Gray, 2Ch, RGB), float formats with alpha (GrayA, 2ChA, RGBA), and
// the integer formats of every channel count.
DV_ACCUMULATE(1, kNone)
DV_ACCUMULATE(2, kNone)
DV_ACCUMULATE(3, kNone)
DV_ACCUMULATE(2, kAlpha)
DV_ACCUMULATE(3, kAlpha)
DV_ACCUMULATE(4, kAlpha)
DV_ACCUMULATE(1, kAll)
DV_ACCUMULATE(2, kAll)
DV_ACCUMULATE(3, kAll)
DV_ACCUMULATE(4, kAll)
#undef DV_ACCUMULATE
