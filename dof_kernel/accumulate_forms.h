// Pass 6 of the tile kernel: span accumulation and level compositing. It depends only on the
// number of carried channels and the variant (the clamp of the composite comes as bounds,
// CompositeBounds), so eight forms serve the 36 kernels. The code of every form, in the
// namespace DV_LANES that the including unit names: accumulate.cpp and accumulate_wide.cpp
// instantiate the SSE2 forms (of one and two carried channels, and of three and four, so that
// neither unit takes long to compile), accumulate_avx.cpp, compiled for AVX, the AVX forms of
// three and four. Where AVX is there, the lane helpers take four lanes at once; each lane does
// the same operations either way.
// Included by those three units only. The AVX object must hold no copy of a function from a
// shared header: that copy, compiled for AVX, could stand in for every other caller's at link
// time. So the host is reached only through code compiled in an SSE2 unit (KernelProgress), the
// small shared helpers used here are inlined into the forms, and the test dof_kernel_avx_symbols
// checks that the optimised AVX object defines nothing outside DV_LANES.
#pragma once

#include <emmintrin.h>
#if defined(__AVX__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <limits>

#include "dof_kernel/accumulate_sets.h"
#include "dof_kernel/kernel.h"

namespace DV_LANES {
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

// Lane-wise double arithmetic, two lanes at a time in SSE2 and an odd last lane alone: each lane
// does the same IEEE operations as the scalar statement it stands for (nothing is contracted), so
// the results are those of the scalar loops.

// Two adjacent floats, widened to doubles (an 8-byte load: `p` needs no alignment).
inline __m128d load_float_pair(const float* p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// sum[k] += add[k] over N lanes.
template <int N>
inline void add_lanes_of(double* sum, const double* add) {
  int k = 0;
#if defined(__AVX__)
  for (; k + 4 <= N; k += 4) {
    _mm256_storeu_pd(sum + k, _mm256_add_pd(_mm256_loadu_pd(sum + k), _mm256_loadu_pd(add + k)));
  }
#endif
  for (; k + 2 <= N; k += 2) _mm_storeu_pd(sum + k, _mm_add_pd(_mm_loadu_pd(sum + k), _mm_loadu_pd(add + k)));
  if constexpr (N % 2 == 1) sum[N - 1] += add[N - 1];
}

// sum[k] += add[k] * f over N lanes.
template <int N>
inline void add_scaled_lanes(double* sum, const double* add, double f) {
  int k = 0;
#if defined(__AVX__)
  const __m256d f4 = _mm256_set1_pd(f);
  for (; k + 4 <= N; k += 4) {
    _mm256_storeu_pd(sum + k,
                     _mm256_add_pd(_mm256_loadu_pd(sum + k), _mm256_mul_pd(_mm256_loadu_pd(add + k), f4)));
  }
#endif
  const __m128d fv = _mm_set1_pd(f);
  for (; k + 2 <= N; k += 2) {
    _mm_storeu_pd(sum + k, _mm_add_pd(_mm_loadu_pd(sum + k), _mm_mul_pd(_mm_loadu_pd(add + k), fv)));
  }
  if constexpr (N % 2 == 1) sum[N - 1] += add[N - 1] * f;
}

// bank[k] += double(colour[k]) * w over K lanes (unaligned: K may be odd).
template <int K>
inline void add_lanes(double* bank, const float* colour, double w) {
  int k = 0;
#if defined(__AVX__)
  const __m256d w4 = _mm256_set1_pd(w);
  for (; k + 4 <= K; k += 4) {
    const __m256d c = _mm256_cvtps_pd(_mm_loadu_ps(colour + k));
    _mm256_storeu_pd(bank + k, _mm256_add_pd(_mm256_loadu_pd(bank + k), _mm256_mul_pd(c, w4)));
  }
#endif
  const __m128d wv = _mm_set1_pd(w);
  for (; k + 2 <= K; k += 2) {
    const __m128d c = load_float_pair(colour + k);
    _mm_storeu_pd(bank + k, _mm_add_pd(_mm_loadu_pd(bank + k), _mm_mul_pd(c, wv)));
  }
  if constexpr (K % 2 == 1) bank[K - 1] += static_cast<double>(colour[K - 1]) * w;
}

// gathered[k] = float(sums[k] * n + double(gathered[k])) over K lanes, the walk's rounding.
template <int K>
inline void gather_lanes(float* gathered, const double* sums, double n) {
  int k = 0;
#if defined(__AVX__)
  const __m256d n4 = _mm256_set1_pd(n);
  for (; k + 4 <= K; k += 4) {
    const __m256d g = _mm256_cvtps_pd(_mm_loadu_ps(gathered + k));
    _mm_storeu_ps(gathered + k,
                  _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(sums + k), n4), g)));
  }
#endif
  const __m128d nv = _mm_set1_pd(n);
  for (; k + 2 <= K; k += 2) {
    const __m128d g = load_float_pair(gathered + k);
    const __m128 f = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(sums + k), nv), g));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(gathered + k), _mm_castps_si128(f));
  }
  if constexpr (K % 2 == 1) {
    gathered[K - 1] = static_cast<float>(sums[K - 1] * n + static_cast<double>(gathered[K - 1]));
  }
}

// v[k] = std::clamp(v[k], lower[k], upper[k]) over N lanes (lower[k] <= upper[k]): the larger of
// lower and v, then the smaller of upper and that, in the operand order that gives std::clamp's
// result for every value, NaN and signed zeros included.
template <int N>
inline void clamp_lanes(double* v, const double* lower, const double* upper) {
  int k = 0;
#if defined(__AVX__)
  for (; k + 4 <= N; k += 4) {
    _mm256_storeu_pd(v + k, _mm256_min_pd(_mm256_loadu_pd(upper + k),
                                          _mm256_max_pd(_mm256_loadu_pd(lower + k), _mm256_loadu_pd(v + k))));
  }
#endif
  for (; k + 2 <= N; k += 2) {
    _mm_storeu_pd(
        v + k, _mm_min_pd(_mm_loadu_pd(upper + k), _mm_max_pd(_mm_loadu_pd(lower + k), _mm_loadu_pd(v + k))));
  }
  if constexpr (N % 2 == 1) {
    _mm_store_sd(v + N - 1, _mm_min_sd(_mm_load_sd(upper + N - 1),
                                       _mm_max_sd(_mm_load_sd(lower + N - 1), _mm_load_sd(v + N - 1))));
  }
}

}  // namespace

// The compositing step of pixel (x, r) after its change points were applied: the
// levels from the running top `top` down to the minimum level, until their weights cover the
// pixel; then what the pixel offers the records still to come in the row. Sets `top` to the next
// pixel's running top level. The same code serves the list walk and the row-wise form, called
// rather than inlined: one copy per form, and a call is nothing beside the levels it goes through.
template <int C, bool Highlights>
[[gnu::noinline]] inline void composite_pixel(const TileGeometry& g, const AccumulateInputs& in,
                                              const CompositeBounds& bounds, const ChunkScratch& s,
                                              Banks<C, Highlights>& banks, const ScatterRecord<C>* records,
                                              std::int32_t x, std::int32_t r, int& top) {
  const std::int32_t W = g.W;
  // --- Compositing: the levels from the running top down to the minimum level, until
  // their weights cover the pixel; the level that crosses full coverage gives its share.
  const std::size_t i = std::size_t(r) * W + x;
  const int m = s.levelMap[i];
  const int own = records[i].level;
  const int st = top;
  constexpr int K = C + 1;
  constexpr int KH = C + 2;
  // The composite and the own-level sums in the levels' lane order: lane C of the composite is
  // not used, lane C of `own` is the own-level weight.
  alignas(16) double composite[K] = {};
  alignas(16) double own_[K] = {};
  // The highlight colour, shape and factor sums in the lane order of HighlightSums.
  alignas(16) double highlight[KH] = {};
  double coverage = 0.0;
  int nextTop = st;
  // Only tile pixels keep their composite; the others need their coverage, own-level sums and
  // next top level alone.
  const bool inTile = g.in_tile(x, r);
  for (int level = st; level >= m; --level) {
    const double* const sums = banks.level[level];
    const double w = sums[C];
    if (!(w > 0.0)) {
      if (coverage <= kEmptyCoverage) nextTop = level;
      continue;
    }
    if (level <= own) add_lanes_of<K>(own_, sums);
    if (!in.coverageExcess && (inTile ? coverage >= 1.0 : coverage > kEmptyCoverage)) {
      // Nothing reads this pixel's coverage further: only the own-level sums of the levels
      // below remain.
      for (int below = std::min(level - 1, own); below >= m; --below) {
        const double* const more = banks.level[below];
        if (more[C] > 0.0) add_lanes_of<K>(own_, more);
      }
      break;
    }
    if (coverage >= 1.0) {
      coverage += w;
      continue;
    }
    const double covered = coverage + w;
    coverage = covered;
    if (!inTile) continue;
    const double share = covered < 1.0 ? 1.0 : (1.0 - (covered - w)) / w;
    if (covered < 1.0) {
      add_lanes_of<K>(composite, sums);
    } else {
      add_scaled_lanes<K>(composite, sums, share);
    }
    if constexpr (Highlights) {
      const double* const hs = banks.highlight[level];
      if (covered < 1.0) {
        add_lanes_of<KH>(highlight, hs);
      } else {
        add_scaled_lanes<KH>(highlight, hs, share);
      }
    }
  }
  const double* const ownSums = own_;
  const double ownWeight = own_[C];
  const double* const highlightColour = highlight;
  const double highlightShape = highlight[C];
  const double highlightFactor = highlight[C + 1];

  if (inTile) {
    clamp_lanes<C>(composite, bounds.lower, bounds.upper);
    if constexpr (Highlights) {
      float factor = 1.0f;
      if (highlightFactor > kNoGatheredWeight) {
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
      s.highlightFactor[g.tile_index(x, r)] = factor;
    }
    float* const out = s.compositeColour + g.tile_index(x, r) * C;
    for (int c = 0; c < C; ++c) out[c] = static_cast<float>(composite[c]);
  }

  // --- What this pixel offers the records of levels own..st still to come in the row: its
  // own-level colour with a weight growing by one per level.
  if (own <= st) {
    // The own-level colour and a weight lane of 1, so that one pass over K lanes adds the colour
    // times d and d itself.
    alignas(16) double ownColour[K] = {};
    ownColour[C] = 1.0;
    if (ownWeight > 0.0) {
      const double q = 1.0 / ownWeight;
      for (int c = 0; c < C; ++c) ownColour[c] = ownSums[c] * q;
    }
    banks.touch(own, st);
    for (int j = own; j <= st; ++j) add_scaled_lanes<K>(banks.gather[j], ownColour, double(j - own + 1));
  }
  s.coverage[i] = static_cast<float>(coverage - 1.0);
  top = nextTop;
}

// Lists `record` (number `index`, on working-area row `row`) for its next iris row that has change
// points, at the column of that row's first point raised to 0 and lowered to W - 1, when that iris
// row falls into the working area; otherwise the record is done.
template <class Record>
inline void list_for_next_iris_row(const TileGeometry& g, const IrisSpans& shape, std::int32_t* heads,
                                   Record& record, std::int32_t index, std::int32_t row) {
  std::int32_t irisRow = row - record.y + 1;
  std::int32_t targetRow = row + 1;
  while (irisRow <= shape.lastRow && targetRow < g.Hx && !iris_row_has_points(shape, irisRow)) {
    ++irisRow;
    ++targetRow;
  }
  if (irisRow > shape.lastRow || targetRow >= g.Hx) return;
  const std::int32_t first = shape.rowFirst[irisRow + shape.centreRow];
  record.spanPoint = first;
  const std::int32_t column = std::clamp(record.x + shape.points[first].dx, 0, g.W - 1);
  std::int32_t& head = heads[std::size_t(targetRow) * g.W + column];
  record.next = head;
  head = index;
}

// Pass 6 by the list walk. The loop that applies a record's points in a column stays whole: it
// is the walk's hot path, and its exits (the next point in a later column, in this one, or past
// the right edge) share the state of the record being applied.
template <int C, bool Highlights>
[[gnu::noinline]] StatusCode accumulate_lists(const TileGeometry& g, const AccumulateInputs& in,
                                              const CompositeBounds& bounds, const ChunkScratch& s,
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
          add_lanes<K>(sums, record.colour, w);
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
          gather_lanes<K>(record.gathered_lanes(), offers, -static_cast<double>(P.delta));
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
            gather_lanes<K>(record.gathered_lanes(), offers, -static_cast<double>(S.points[next].delta));
          }
          list_for_next_iris_row(g, S, heads, record, index, r);
          break;
        }
        index = saved;
      }

      composite_pixel<C, Highlights>(g, in, bounds, s, banks, records, x, r, top);
    }
    const StatusCode status = progress.row(true);
    if (status != progress.no_error()) return status;
  }
  return progress.no_error();
}

// The change points of one iris row that the scatter takes together (a row with more goes in
// groups of this many).
constexpr int kFilterTaps = 16;

namespace {

inline int popcount64(std::uint64_t v) { return __builtin_popcountll(v); }

// bank[k] += sum over taps q of colour(x - reach[q])[k] * w[q], the terms of every point of an
// iris row for the records of columns `from` .. `to` - 1 whose every point falls inside the row:
// one pass over the bank instead of one per point, and each record's colour lanes read once per
// tap. `row` holds the K colour lanes of the source row's records by column, `stride` floats
// apart; `weights` each tap's weight twice.
template <int K>
inline void scatter_taps(double* bank, const float* row, std::size_t stride, std::int32_t from,
                         std::int32_t to, const std::int32_t* reach, const double* weights, int taps) {
  double* b = bank + std::size_t(from) * K;
  // The colour lanes of each tap's first record; the records of one tap follow at the stride.
  const float* tap[kFilterTaps];
  for (int q = 0; q < taps; ++q) tap[q] = row + std::size_t(from - reach[q]) * stride;
  std::size_t at = 0;  // the floats from a tap's first record to the current one
#if defined(__AVX__)
  if constexpr (K >= 4) {
    // Lanes 0..3 four at a time, the others as below.
    constexpr int R = K - 4;
    for (std::int32_t x = from; x < to; ++x, b += K, at += stride) {
      __m256d sum;
      __m128d pair;
      double tail = 0.0;
      {
        const float* const colour = tap[0] + at;
        sum = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(colour)), _mm256_set1_pd(weights[0]));
        if constexpr (R >= 2) pair = _mm_mul_pd(load_float_pair(colour + 4), _mm_loadu_pd(weights));
        if constexpr (R % 2 == 1) tail = static_cast<double>(colour[K - 1]) * weights[0];
      }
      for (int q = 1; q < taps; ++q) {
        const float* const colour = tap[q] + at;
        sum = _mm256_add_pd(
            sum, _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(colour)), _mm256_set1_pd(weights[2 * q])));
        if constexpr (R >= 2) {
          pair = _mm_add_pd(pair, _mm_mul_pd(load_float_pair(colour + 4), _mm_loadu_pd(weights + 2 * q)));
        }
        if constexpr (R % 2 == 1) tail += static_cast<double>(colour[K - 1]) * weights[2 * q];
      }
      _mm256_storeu_pd(b, _mm256_add_pd(_mm256_loadu_pd(b), sum));
      if constexpr (R >= 2) _mm_storeu_pd(b + 4, _mm_add_pd(_mm_loadu_pd(b + 4), pair));
      if constexpr (R % 2 == 1) b[K - 1] += tail;
    }
    return;
  }
#endif
  for (std::int32_t x = from; x < to; ++x, b += K, at += stride) {
    __m128d sum[K / 2 > 0 ? K / 2 : 1];
    double tail = 0.0;
    {
      const float* const colour = tap[0] + at;
      const __m128d w = _mm_loadu_pd(weights);
      for (int i = 0; i < K / 2; ++i) sum[i] = _mm_mul_pd(load_float_pair(colour + 2 * i), w);
      if constexpr (K % 2 == 1) tail = static_cast<double>(colour[K - 1]) * weights[0];
    }
    for (int q = 1; q < taps; ++q) {
      const float* const colour = tap[q] + at;
      const __m128d w = _mm_loadu_pd(weights + 2 * q);
      for (int i = 0; i < K / 2; ++i) {
        sum[i] = _mm_add_pd(sum[i], _mm_mul_pd(load_float_pair(colour + 2 * i), w));
      }
      if constexpr (K % 2 == 1) tail += static_cast<double>(colour[K - 1]) * weights[2 * q];
    }
    for (int i = 0; i < K / 2; ++i) _mm_storeu_pd(b + 2 * i, _mm_add_pd(_mm_loadu_pd(b + 2 * i), sum[i]));
    if constexpr (K % 2 == 1) b[K - 1] += tail;
  }
}

// Up to kFilterTaps points of an iris row, each with the columns [lo, hi) where the records of a
// run apply it, taken together by scatter_taps between the ends of those intervals.
struct TapGroup {
  int taps = 0;
  std::int32_t lo[kFilterTaps];
  std::int32_t hi[kFilterTaps];
  std::int32_t reach[kFilterTaps];  // the column of a point's term less its record's
  double weight[2 * kFilterTaps];   // each point's weight twice, as scatter_taps reads them

  void add(std::int32_t from, std::int32_t to, std::int32_t reachOf, double w) {
    lo[taps] = from;
    hi[taps] = to;
    reach[taps] = reachOf;
    weight[2 * taps] = weight[2 * taps + 1] = w;
    ++taps;
  }

  // Adds every point's terms to `bank` (K doubles per column) from the colour lanes `row` (K
  // floats per column, `stride` floats apart), stretch by stretch between the intervals' ends,
  // and raises the column tops of the columns any point reaches to `level`.
  //
  // A row's points come in rising dx (IrisSpans), so the intervals' starts and their ends both
  // rise with the point: each is the run shifted by its reach, cut at the working area's edges.
  // The points that hold a stretch are then consecutive, from the first whose interval has not
  // ended to the last that has begun, and a column takes their terms in point order. Should the
  // intervals come in another order, each point goes alone over its own.
  template <int K>
  void scatter(double* bank, const float* row, std::size_t stride, std::uint8_t* columnTop,
               std::uint8_t level) const {
    if (taps == 0) return;
    bool ordered = true;
    for (int q = 1; q < taps; ++q) ordered = ordered && lo[q - 1] <= lo[q] && hi[q - 1] <= hi[q];
    if (!ordered) {
      for (int q = 0; q < taps; ++q) stretch<K>(bank, row, stride, columnTop, level, lo[q], hi[q], q, q + 1);
      return;
    }
    int begun = 0;  // the points whose intervals start at or before `from`
    int ended = 0;  // the points whose intervals end at or before `from`
    for (std::int32_t from = lo[0];;) {
      while (begun < taps && lo[begun] <= from) ++begun;
      while (ended < taps && hi[ended] <= from) ++ended;
      if (ended == taps) return;
      const std::int32_t to = begun < taps ? std::min(hi[ended], lo[begun]) : hi[ended];
      if (ended < begun) stretch<K>(bank, row, stride, columnTop, level, from, to, ended, begun);
      from = to;
    }
  }

 private:
  // The terms of points first .. last - 1 at the columns from .. to - 1.
  template <int K>
  void stretch(double* bank, const float* row, std::size_t stride, std::uint8_t* columnTop,
               std::uint8_t level, std::int32_t from, std::int32_t to, int first, int last) const {
    scatter_taps<K>(bank, row, stride, from, to, reach + first, weight + 2 * first, last - first);
    for (std::int32_t c = from; c < to; ++c) columnTop[c] = std::max(columnTop[c], level);
  }
};

// gather_lanes for two points in turn, with the same rounding after each.
template <int K>
inline void gather_two_points(float* gathered, const double* sums0, double n0, const double* sums1,
                              double n1) {
  int k = 0;
#if defined(__AVX__)
  for (; k + 4 <= K; k += 4) {
    const __m256d g = _mm256_cvtps_pd(_mm_loadu_ps(gathered + k));
    const __m256d g0 = _mm256_cvtps_pd(
        _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(sums0 + k), _mm256_set1_pd(n0)), g)));
    _mm_storeu_ps(gathered + k, _mm256_cvtpd_ps(_mm256_add_pd(
                                    _mm256_mul_pd(_mm256_loadu_pd(sums1 + k), _mm256_set1_pd(n1)), g0)));
  }
#endif
  const __m128d nv0 = _mm_set1_pd(n0);
  const __m128d nv1 = _mm_set1_pd(n1);
  for (; k + 2 <= K; k += 2) {
    const __m128d g = load_float_pair(gathered + k);
    const __m128d g0 = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(sums0 + k), nv0), g)));
    const __m128 f = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(sums1 + k), nv1), g0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(gathered + k), _mm_castps_si128(f));
  }
  if constexpr (K % 2 == 1) {
    const float g0 = static_cast<float>(sums0[K - 1] * n0 + static_cast<double>(gathered[K - 1]));
    gathered[K - 1] = static_cast<float>(sums1[K - 1] * n1 + static_cast<double>(g0));
  }
}

// Whether record (x, y) of level S walks iris row d (on working-area row y + d >= 0) in the list
// walk: from the first iris row inside the working area whose first change point lies left of
// the right edge (pass 5 links it there) on, every later row with points. A row whose first point
// lies at or beyond W is walked only when an earlier row linked the record.
inline bool row_walked(const IrisSpans& S, std::int32_t x, std::int32_t y, std::int32_t d, std::int32_t W) {
  if (x + iris_row_first(S, d).dx < W) return true;
  for (std::int32_t e = std::max(S.firstRow, -y); e < d; ++e) {
    if (x + S.points[S.rowFirst[e + S.centreRow]].dx < W) return true;
  }
  return false;
}

}  // namespace

// The per-tile preparation of the row-wise form: runs of equal level in every source row, the
// levels of each row, and the levels whose irises cross each row. False when the tile suits the
// list walk better: runs too short on average, or a row crossed by more levels than the banks hold.
struct RowPlan {
  std::int32_t minFirst = 0;  // the first and last walked iris row over the tile's levels
  std::int32_t maxLast = -1;
  // The rows that hold tile pixels or that the records of tile pixels gather from: no other row's
  // sums are read, so pass 6 leaves the others out.
  std::int32_t firstRow = 0;
  std::int32_t lastRow = -1;
};

template <int C, bool Highlights>
bool prepare_rows(const TileGeometry& g, const AccumulateInputs& in, const ChunkScratch& s, bool force,
                  RowPlan& plan) {
  using Record = ScatterRecord<C>;
  const Record* const records = static_cast<const Record*>(s.records);
  const std::int32_t W = g.W;
  const std::int32_t Hx = g.Hx;
  if (s.rowBlock == nullptr || W > s.rowWidth || Hx > s.rowHeight) return false;
  std::int64_t runs = 0;
  std::uint64_t tileLevels[kLevelMaskWords] = {};
  for (std::int32_t y = 0; y < Hx; ++y) {
    const Record* const row = records + std::size_t(y) * W;
    std::int32_t* const starts = s.runStarts + std::size_t(y) * (W + 1);
    std::uint8_t* const levels = s.runLevels + std::size_t(y) * (W + 1);
    std::uint64_t* const mask = s.rowLevelMasks + std::size_t(y) * kLevelMaskWords;
    std::fill_n(mask, kLevelMaskWords, std::uint64_t{0});
    std::int32_t n = 0;
    for (std::int32_t x = 0; x < W; ++x) {
      if (x == 0 || row[x].level != row[x - 1].level) {
        levels[n] = row[x].level;
        starts[n++] = x;
        mask[row[x].level >> 6] |= std::uint64_t{1} << (row[x].level & 63);
      }
    }
    starts[n] = W;
    s.runCounts[y] = n;

    runs += n;
    for (int k = 0; k < kLevelMaskWords; ++k) tileLevels[k] |= mask[k];
  }
  if (!force && runs * in.minimumRun > std::int64_t(W) * Hx) return false;
  // reach[d] = the levels (of the tile) with a walked iris row d, d in -(Hx-1) .. Hx-1.
  std::uint64_t* const reach = s.reachMasks;
  std::fill_n(reach, std::size_t(2 * Hx - 1) * kLevelMaskWords, std::uint64_t{0});
  std::int32_t minFirst = Hx;
  std::int32_t maxLast = -Hx;
  for (int L = 0; L < kLevelCount; ++L) {
    if (!(tileLevels[L >> 6] >> (L & 63) & 1)) continue;
    const IrisSpans& S = in.spans[L];
    const std::int32_t lo = std::max(S.firstRow, -(Hx - 1));
    const std::int32_t hi = std::min(S.lastRow, Hx - 1);
    for (std::int32_t d = lo; d <= hi; ++d) {
      if (!iris_row_has_points(S, d)) continue;
      reach[std::size_t(d + Hx - 1) * kLevelMaskWords + (L >> 6)] |= std::uint64_t{1} << (L & 63);
      minFirst = std::min(minFirst, d);
      maxLast = std::max(maxLast, d);
    }
  }
  for (std::int32_t r = 0; r < Hx; ++r) {
    std::uint64_t present[kLevelMaskWords] = {};
    const std::int32_t yLo = std::max(0, r - maxLast);
    const std::int32_t yHi = std::min(Hx - 1, r - minFirst);
    for (std::int32_t y = yLo; y <= yHi; ++y) {
      const std::uint64_t* const mask = s.rowLevelMasks + std::size_t(y) * kLevelMaskWords;
      const std::uint64_t* const rm = reach + std::size_t(r - y + Hx - 1) * kLevelMaskWords;
      for (int k = 0; k < kLevelMaskWords; ++k) present[k] |= mask[k] & rm[k];
    }
    int count = 0;
    for (int k = 0; k < kLevelMaskWords; ++k) {
      s.presentMasks[std::size_t(r) * kLevelMaskWords + k] = present[k];
      count += popcount64(present[k]);
    }
    if (count > s.rowSlots) return false;
  }
  if constexpr (Highlights) {
    // The columns of each row's records with a highlight weight, in the row's list heads: the
    // row-wise form does not use them otherwise (and the list walk, which does, is not taken).
    for (std::int32_t y = 0; y < Hx; ++y) {
      const Record* const row = records + std::size_t(y) * W;
      std::int32_t* const lit = s.listHeads + std::size_t(y) * W;
      std::int32_t count = 0;
      for (std::int32_t x = 0; x < W; ++x) {
        if (row[x].highlightWeight > 0.0f) lit[count++] = x;
      }
      s.runCounts[Hx + y] = count;
    }
  }
  plan.minFirst = minFirst;
  plan.maxLast = maxLast;
  // The levels of the tile's pixels, from the runs of its rows that meet its columns.
  std::uint64_t ownLevels[4] = {};
  for (std::int32_t y = g.my; y < g.my + g.tileH; ++y) {
    const std::int32_t* const starts = s.runStarts + std::size_t(y) * (W + 1);
    const std::uint8_t* const levels = s.runLevels + std::size_t(y) * (W + 1);
    for (std::int32_t q = 0; q < s.runCounts[y]; ++q) {
      if (starts[q + 1] <= g.mx || starts[q] >= g.mx + g.tileW) continue;
      const int L = levels[q];
      ownLevels[L >> 6] |= std::uint64_t{1} << (L & 63);
    }
  }
  plan.firstRow = g.my;
  plan.lastRow = g.my + g.tileH - 1;
  for (int L = 0; L < kLevelCount; ++L) {
    if (!(ownLevels[L >> 6] >> (L & 63) & 1)) continue;
    plan.firstRow = std::min(plan.firstRow, g.my + in.spans[L].firstRow);
    plan.lastRow = std::max(plan.lastRow, g.my + g.tileH - 1 + in.spans[L].lastRow);
  }
  plan.firstRow = std::max(plan.firstRow, 0);
  plan.lastRow = std::min(plan.lastRow, Hx - 1);
  return true;
}

// Pass 6 row by row, the equivalent of the list walk in three stages per row:
//  1. Scatter. Every change point that a record applies in the row goes into a difference bank,
//     per column and per level present in the row (runs of equal level in a source row at once,
//     and per column the terms of the points whose records apply them there, up to kFilterTaps
//     points at once); the highest level walked at each column is kept. A point
//     left of the working area counts at column 0; a first point at or right of W, of a row after the
//     record's first, at W - 1 (where the walk applies it); later points at or right of W add nothing, as in
//     the walk.
//  2. Sweep. Column by column the differences become LevelSums (the one departure from the walk:
//     LevelSums adds the same terms in another order, so its rounding may differ), the running top
//     level is raised by the levels walked there, the pixel is composited with the walk's code,
//     and each present level's GatherSums, as it stands before the pixel's offer, is kept in the
//     bank in place of the consumed differences.
//  3. Gather. Every record of a tile pixel goes through its points in point order, taking from
//     the kept GatherSums of the column where the walk applies each point, with the walk's float
//     rounding per point: exactly the walk's gathered fields. Each record's fields form one chain
//     of roundings, so the records of a run go side by side, two points per pass. Records of margin pixels,
//     whose gathered fields the output pass never reads, are not gathered.
// Rows are independent of one another but for the gathered fields, so only the tile's rows and
// those its pixels gather from are rendered (RowPlan). The highlight differences, which only the
// few highlighted records make, are kept sparse: each column notes the slots it holds entries of.
// The list heads and the records' spanPoint and next fields are not used.
template <int C, bool Highlights>
[[gnu::noinline]] StatusCode accumulate_rows(const TileGeometry& g, const AccumulateInputs& in,
                                             const CompositeBounds& bounds, const ChunkScratch& s,
                                             const RowPlan& plan, KernelProgress& progress) {
  using Record = ScatterRecord<C>;
  constexpr int K = C + 1;
  constexpr int KH = C + 2;
  Banks<C, Highlights> banks;
  Record* const records = static_cast<Record*>(s.records);
  const std::int32_t W = g.W;
  const std::int32_t Hx = g.Hx;
  const IrisSpans* const spans = in.spans;
  const std::int32_t minFirst = plan.minFirst;
  const std::int32_t maxLast = plan.maxLast;
  std::int16_t slotOf[kLevelCount];
  int slotLevel[kRowSlots];
  double* const bank = s.rowBank;
  double* const hbank = s.rowHighlightBank;
  std::uint8_t* const columnTop = s.columnTop;
  std::uint64_t* const litSlots = s.litSlots;
  const std::int32_t tileLeft = g.mx;
  const std::int32_t tileRight = g.mx + g.tileW;
  // The lanes the row-wise form reads and writes: every record's colour, and the gathered lanes
  // of the tile's pixels, the only ones gathered; in the records, `stride` floats apart, or packed
  // (ChunkScratch::rowColours) where the render gave the buffers.
  const bool packed = s.rowColours != nullptr && std::int64_t{g.tileW} * g.tileH <= s.rowTilePixels;
  static_assert(sizeof(Record) % sizeof(float) == 0);
  const std::size_t stride = packed ? std::size_t{K} : sizeof(Record) / sizeof(float);
  const float* const colours = packed ? s.rowColours : records[0].colour;
  // The gathered lanes of row y's first tile pixel (g.my <= y < g.my + tileH); the next follow
  // at the stride.
  const auto gathered_row = [&](std::int32_t y) {
    return packed ? s.rowGathered + std::size_t(y - g.my) * g.tileW * K
                  : records[std::size_t(y) * W + tileLeft].gathered_lanes();
  };
  if (packed) {
    for (std::size_t i = 0; i < std::size_t(W) * Hx; ++i) {
      std::memcpy(s.rowColours + i * K, records[i].colour, sizeof(float) * K);
    }
  }
  const auto copy_gathered = [&](bool in) {
    if (!packed) return;
    for (std::int32_t y = 0; y < g.tileH; ++y) {
      Record* const record = records + std::size_t(g.my + y) * W + g.mx;
      float* const lanes = s.rowGathered + std::size_t(y) * g.tileW * K;
      for (std::int32_t x = 0; x < g.tileW; ++x) {
        if (in) {
          std::memcpy(lanes + std::size_t(x) * K, record[x].gathered_lanes(), sizeof(float) * K);
        } else {
          std::memcpy(record[x].gathered_lanes(), lanes + std::size_t(x) * K, sizeof(float) * K);
        }
      }
    }
  };
  copy_gathered(true);

  for (std::int32_t r = 0; r < Hx; ++r) {
    if (r < plan.firstRow || r > plan.lastRow) {
      const StatusCode status = progress.row(true);
      if (status != progress.no_error()) return status;
      continue;
    }
    banks.clear_dirty();
    // The levels present in the row, in rising order, and their slots.
    int n = 0;
    for (int k = 0; k < kLevelMaskWords; ++k) {
      std::uint64_t word = s.presentMasks[std::size_t(r) * kLevelMaskWords + k];
      while (word != 0) {
        const int L = k * 64 + __builtin_ctzll(word);
        word &= word - 1;
        slotOf[L] = static_cast<std::int16_t>(n);
        slotLevel[n++] = L;
      }
    }
    if (n > 0) banks.touch(slotLevel[0], slotLevel[n - 1]);
    std::fill_n(bank, std::size_t(W) * n * K, 0.0);
    // Highlighted records are few: the highlight bank's entries are cleared as they are first
    // written in the row, and the sweep adds only those (a zero entry would leave its sum as it is).
    // The words of a column's bit set of slots in this row: only as many as its n slots take.
    const int words = (n + 63) / 64;
    if constexpr (Highlights) std::fill_n(litSlots, std::size_t(W) * words, std::uint64_t{0});
    std::fill_n(columnTop, W, std::uint8_t{0});
    const std::int32_t yLo = std::max(0, r - maxLast);
    const std::int32_t yHi = std::min(Hx - 1, r - minFirst);

    // --- 1. Scatter.
    for (std::int32_t y = yLo; y <= yHi; ++y) {
      const std::int32_t d = r - y;
      const std::int32_t* const starts = s.runStarts + std::size_t(y) * (W + 1);
      const std::uint8_t* const levels = s.runLevels + std::size_t(y) * (W + 1);
      const std::int32_t runs = s.runCounts[y];
      const Record* const row = records + std::size_t(y) * W;
      const float* const rowColours = colours + std::size_t(y) * W * stride;
      const std::int32_t* lit = s.listHeads + std::size_t(y) * W;  // highlighted columns
      const std::int32_t* const litEnd = lit + (Highlights ? s.runCounts[Hx + y] : 0);
      for (std::int32_t q = 0; q < runs; ++q) {
        const std::int32_t xs = starts[q];
        const std::int32_t len = starts[q + 1] - xs;
        const std::int32_t* const litRun = lit;
        if constexpr (Highlights) {
          while (lit != litEnd && *lit < xs + len) ++lit;
        }
        const int L = levels[q];
        const IrisSpans& S = spans[L];
        if (d < S.firstRow || d > S.lastRow || !iris_row_has_points(S, d)) continue;
        const std::uint8_t level = static_cast<std::uint8_t>(L);
        const int slot = slotOf[L];
        double* const B = bank + std::size_t(slot) * W * K;
        double* const HB = hbank + std::size_t(slot) * W * KH;
        const SpanPoint* P = &S.points[S.rowFirst[d + S.centreRow]];
        const auto add_highlight = [&](std::int32_t column, const Record& record, const SpanPoint& point,
                                       double w) {
          if (!(record.highlightWeight > 0.0f)) return;
          const double h =
              static_cast<float>(static_cast<double>(record.highlightWeight) * w * in.highlightAmount);
          double* const hb = HB + std::size_t(column) * KH;
          std::uint64_t& word = litSlots[std::size_t(column) * words + slot / 64];
          const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
          if (!(word & bit)) {
            word |= bit;
            std::fill_n(hb, KH, 0.0);
          }
          for (int c = 0; c < C; ++c) hb[c] += static_cast<double>(record.colour[c]) * h;
          hb[C] += static_cast<double>(point.shapeDelta);
          hb[C + 1] += h;
        };
        // Point k of record x applies at column x + reach, reach the largest dx of points 0..k
        // (the walk never moves a record left), raised to 0; from the first point k >= 1 with
        // x + dx at or beyond W, nothing more is applied (`limit` the largest dx of points 1..k).
        // Records whose first point lies at or beyond W (the run's tail from jEnd0 on) apply it
        // at W - 1 when the walk reaches the row, and nothing more.
        const std::int32_t dx0 = P[0].dx;
        const std::int32_t jEnd0 = std::clamp(W - (xs + dx0), 0, len);
        // The points go in groups of up to kFilterTaps. Point k's records j in [jNeg, jEnd) apply
        // it at the columns [base + jNeg, base + jEnd); the columns between the group's interval
        // ends take the terms of the points whose intervals hold them tap by tap (scatter_taps):
        // one pass over the bank per stretch instead of one per point. The sums of a column's
        // terms are added to its difference in another order than point by point (LevelSums'
        // departure from the walk).
        std::int32_t reach = dx0;
        std::int32_t limit = std::numeric_limits<std::int32_t>::min();
        bool left = false;  // every record has left the working area's row
        for (int k = 0; !left && P[k].dx != kSpanRowEnd;) {
          TapGroup group;
          for (; group.taps < kFilterTaps && P[k].dx != kSpanRowEnd; ++k) {
            const SpanPoint& point = P[k];
            const double w = static_cast<double>(point.delta) * S.inverseSum;
            reach = std::max(reach, point.dx);
            if (k > 0) limit = std::max(limit, point.dx);
            const std::int32_t base = xs + reach;  // the column of the run's first record
            const std::int32_t jNeg = std::clamp(-base, 0, jEnd0);
            const std::int32_t jEnd =
                k == 0 ? jEnd0 : std::clamp(W - (xs + limit), jNeg, std::max(jNeg, jEnd0));
            if (jEnd <= 0 && k > 0) {
              left = true;
              break;
            }
            if (jNeg > 0) {  // records whose point lies left of the working area: at column 0
              const std::int32_t n0 = std::min(jNeg, jEnd);
              for (std::int32_t j = 0; j < n0; ++j)
                add_lanes<K>(B, rowColours + std::size_t(xs + j) * stride, w);
              if (n0 > 0 && columnTop[0] < level) columnTop[0] = level;
            }
            if (jNeg < jEnd) group.add(base + jNeg, base + jEnd, reach, w);
            if constexpr (Highlights) {
              for (const std::int32_t* h = litRun; h != lit; ++h) {
                const std::int32_t j = *h - xs;
                if (j >= jEnd) continue;
                add_highlight(j < jNeg ? 0 : base + j, row[*h], point, w);
              }
            }
            if (k == 0) {
              for (std::int32_t j = jEnd0; j < len; ++j) {
                if (!row_walked(S, xs + j, y, d, W)) continue;
                add_lanes<K>(B + std::size_t(W - 1) * K, row[xs + j].colour, w);
                if constexpr (Highlights) add_highlight(W - 1, row[xs + j], point, w);
                if (columnTop[W - 1] < level) columnTop[W - 1] = level;
              }
            }
          }
          group.scatter<K>(B, rowColours, stride, columnTop, level);
        }
      }
    }

    // --- 2. Sweep and compositing.
    int top = kLevelCount - 1;
    const std::size_t slotStride = std::size_t(W) * K;  // doubles per slot
    const std::size_t slotStrideH = std::size_t(W) * KH;
    for (std::int32_t x = 0; x < W; ++x) {
      for (int q = 0; q < n; ++q) {
        const int L = slotLevel[q];
        double* const sums = banks.level[L];
        const double* const offers = banks.gather[L];
        double* const e = bank + q * slotStride + std::size_t(x) * K;
        add_lanes_of<K>(sums, e);
        std::memcpy(e, offers, sizeof(double) * K);
      }
      if constexpr (Highlights) {
        for (int k = 0; k < words; ++k) {
          for (std::uint64_t word = litSlots[std::size_t(x) * words + k]; word != 0; word &= word - 1) {
            const int q = k * 64 + __builtin_ctzll(word);
            double* const sums = banks.highlight[slotLevel[q]];
            const double* const e = hbank + q * slotStrideH + std::size_t(x) * KH;
            add_lanes_of<KH>(sums, e);
          }
        }
      }
      if (columnTop[x] > top) top = columnTop[x];
      composite_pixel<C, Highlights>(g, in, bounds, s, banks, records, x, r, top);
    }

    // --- 3. Gather, for the records of tile pixels.
    const std::int32_t gLo = std::max(yLo, g.my);
    const std::int32_t gHi = std::min(yHi, g.my + g.tileH - 1);
    for (std::int32_t y = gLo; y <= gHi; ++y) {
      const std::int32_t d = r - y;
      const std::int32_t* const starts = s.runStarts + std::size_t(y) * (W + 1);
      const std::uint8_t* const levels = s.runLevels + std::size_t(y) * (W + 1);
      const std::int32_t runs = s.runCounts[y];
      // The gathered lanes of the tile's pixels of this row: column x at (x - tileLeft) * stride.
      float* const tileLanes = gathered_row(y);
      for (std::int32_t q = 0; q < runs; ++q) {
        const std::int32_t xs = std::max(starts[q], tileLeft);
        const std::int32_t xe = std::min(starts[q + 1], tileRight);
        if (xs >= xe) continue;
        const int L = levels[q];
        const IrisSpans& S = spans[L];
        if (d < S.firstRow || d > S.lastRow || !iris_row_has_points(S, d)) continue;
        const double* const G = bank + std::size_t(slotOf[L]) * W * K;
        const SpanPoint* P = &S.points[S.rowFirst[d + S.centreRow]];
        std::int32_t points = 0;
        std::int32_t widest = P[0].dx;
        for (; P[points].dx != kSpanRowEnd; ++points) widest = std::max(widest, P[points].dx);
        // Records whose points all fall inside the working area take point k at x + the largest
        // dx of points 0..k: point by point over the run, so that the records' rounding chains run
        // side by side.
        const std::int32_t inLo = std::max(xs, -P[0].dx);
        const std::int32_t inHi = std::min(xe, W - widest);
        // Two points per pass: the fields stay in registers between the two, while the records'
        // chains still run side by side (a record through all its points at once waits on its
        // own chain and takes about twice as long).
        if (inLo < inHi) {
          std::int32_t reach = P[0].dx;
          std::int32_t k = 0;
          for (; k + 2 <= points; k += 2) {
            const std::int32_t reach0 = std::max(reach, P[k].dx);
            reach = std::max(reach0, P[k + 1].dx);
            const double n0 = -static_cast<double>(P[k].delta);
            const double n1 = -static_cast<double>(P[k + 1].delta);
            const double* sums0 = G + std::size_t(inLo + reach0) * K;
            const double* sums1 = G + std::size_t(inLo + reach) * K;
            float* lanes = tileLanes + std::size_t(inLo - tileLeft) * stride;
            for (std::int32_t x = inLo; x < inHi; ++x, lanes += stride, sums0 += K, sums1 += K) {
              gather_two_points<K>(lanes, sums0, n0, sums1, n1);
            }
          }
          if (k < points) {
            reach = std::max(reach, P[k].dx);
            const double nk = -static_cast<double>(P[k].delta);
            const double* sums = G + std::size_t(inLo + reach) * K;
            float* lanes = tileLanes + std::size_t(inLo - tileLeft) * stride;
            for (std::int32_t x = inLo; x < inHi; ++x, lanes += stride, sums += K) {
              gather_lanes<K>(lanes, sums, nk);
            }
          }
        }
        // The others one by one, as the walk goes: a point at or beyond W, and every point after
        // it, at the column reached before it.
        for (std::int32_t x = xs; x < xe; ++x) {
          if (x == inLo && inLo < inHi) x = inHi;
          if (x >= xe) break;
          float* const lanes = tileLanes + std::size_t(x - tileLeft) * stride;
          std::int32_t column = x + P[0].dx;
          if (column >= W) {
            if (!row_walked(S, x, y, d, W)) continue;
            column = W - 1;
          } else if (column < 0) {
            column = 0;
          }
          bool inside = true;
          for (std::int32_t k = 0;;) {
            gather_lanes<K>(lanes, G + std::size_t(column) * K, -static_cast<double>(P[k].delta));
            if (++k == points) break;
            const std::int32_t c = x + P[k].dx;
            if (c >= W) inside = false;
            if (inside) column = std::max(column, c);
          }
        }
      }
    }
    const StatusCode status = progress.row(true);
    if (status != progress.no_error()) return status;
  }
  copy_gathered(false);
  return progress.no_error();
}

template <int C, bool Highlights>
StatusCode accumulate(const TileGeometry& g, const AccumulateInputs& in, const CompositeBounds& bounds,
                      const ChunkScratch& s, KernelProgress& progress) {
  // The tests force either form; the row-wise form then still falls back when its buffers cannot
  // hold the tile.
  RowPlan plan;
  if (in.path != AccumulatePath::kLists &&
      prepare_rows<C, Highlights>(g, in, s, in.path == AccumulatePath::kRows, plan)) {
    return accumulate_rows<C, Highlights>(g, in, bounds, s, plan, progress);
  }
  return accumulate_lists<C, Highlights>(g, in, bounds, s, progress);
}

template <int C, bool Highlights>
bool row_form_suits(const TileGeometry& g, const AccumulateInputs& in, const ChunkScratch& s) {
  RowPlan plan;
  return prepare_rows<C, Highlights>(g, in, s, false, plan);
}

}  // namespace DV_LANES

// The explicit instantiations of the form of pass 6 for `C` carried channels, with and without
// highlights.
#define DV_ACCUMULATE(C)                                                                           \
  template StatusCode DV_LANES::accumulate<C, false>(const TileGeometry&, const AccumulateInputs&, \
                                                     const CompositeBounds&, const ChunkScratch&,  \
                                                     KernelProgress&);                             \
  template StatusCode DV_LANES::accumulate<C, true>(const TileGeometry&, const AccumulateInputs&,  \
                                                    const CompositeBounds&, const ChunkScratch&,   \
                                                    KernelProgress&);
