// Pass 6 in its row-wise form against the list walk it replaces, on hand-made irises
// whose weights are powers of two and colours small integers: every sum is then exact in any
// order, so the two forms must agree bit for bit in the coverage, the composite and the gathered
// fields, also when the coverage is summed only as far as the blur reads it. The scenes cover runs shorter
// and longer than a block of SSE2 lanes, irises that enter a row late and rows wholly right of the working
// area, spans clamped at both ends, rows without points, single points with their closing point, rows of
// more points than the scatter takes at once, more levels in a row than one mask word holds, highlights,
// and the choice of the list walk for a noise-like tile.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "dof_kernel/kernel.h"
#include "dof_kernel/scatter_setup.h"
#include "tests/support/fake_host.h"

namespace {

// 256 irises with rows -m..m: row d spans dx -a(d) .. a(d) (change points +1 at -a, -1 at a + 1),
// shifted right by `shift` in the top rows of some levels (an iris that enters a row late), a
// single point with its closing point in one row, and a row without points in others; some
// levels have soft edges of many points instead.
struct HandIrises {
  std::vector<SpanPoint> points;
  std::vector<std::int32_t> counts;
  std::vector<std::int32_t> firsts;
  IrisSpans spans[kLevelCount];

  HandIrises() {
    struct Shape {
      std::int32_t m;
      std::vector<std::vector<SpanPoint>> rows;
    };
    std::vector<Shape> shapes(kLevelCount);
    std::size_t total = 0;
    for (int L = 0; L < kLevelCount; ++L) {
      Shape& shape = shapes[L];
      shape.m = L % 9;
      for (std::int32_t d = -shape.m; d <= shape.m; ++d) {
        std::vector<SpanPoint> row;
        const std::int32_t a = (L % 5) + (shape.m - (d < 0 ? -d : d)) + (L % 3 == 0 ? 9 : 0);
        if (L % 7 == 3 && d == 0 && shape.m > 0) {
          // no points in the centre row
        } else if (L % 11 == 5 && d == -shape.m) {
          row.push_back({1.0f, 0.5f, 2});  // a single point and its closing point
          row.push_back({-1.0f, -0.5f, 2});
        } else if (L % 13 == 6) {
          // Soft edges of eleven points each: more points than the scatter takes at once.
          for (std::int32_t i = 0; i < 11; ++i) row.push_back({0.125f, 0.0f, -a + i});
          for (std::int32_t i = 0; i < 11; ++i) row.push_back({-0.125f, 0.0f, std::max(a + 1, 11 - a) + i});
        } else {
          const std::int32_t shift = (L % 4 == 1 && d < 0) ? 6 : 0;  // entering late, to the right
          row.push_back({1.0f, 1.0f, -a + shift});
          if (L % 2 == 0) {
            row.push_back({0.5f, 0.0f, -a + shift + 1});  // a soft edge
            row.push_back({-0.5f, 0.0f, a + shift});
          }
          row.push_back({-1.0f, -1.0f, a + shift + 1});
        }
        total += row.size() + 1;
        shape.rows.push_back(std::move(row));
      }
    }
    points.reserve(total);
    std::size_t rowTables = 0;
    for (const Shape& shape : shapes) rowTables += shape.rows.size();
    counts.reserve(rowTables);
    firsts.reserve(rowTables);
    for (int L = 0; L < kLevelCount; ++L) {
      const Shape& shape = shapes[L];
      IrisSpans& S = spans[L];
      S.centreRow = shape.m;
      const std::size_t tableStart = counts.size();
      S.firstRow = shape.m;
      S.lastRow = -shape.m;
      for (std::int32_t d = -shape.m; d <= shape.m; ++d) {
        const auto& row = shape.rows[std::size_t(d + shape.m)];
        firsts.push_back(static_cast<std::int32_t>(points.size()));
        std::int32_t n = static_cast<std::int32_t>(row.size());
        if (n == 2 && row[0].dx == row[1].dx) n = 1;  // the closing point is not counted
        counts.push_back(n);
        for (const SpanPoint& p : row) points.push_back(p);
        points.push_back({0.0f, 0.0f, kSpanRowEnd});
        if (n > 0) {
          S.firstRow = std::min(S.firstRow, d);
          S.lastRow = std::max(S.lastRow, d);
        }
      }
      S.rowCounts = counts.data() + tableStart;
      S.rowFirst = firsts.data() + tableStart;
      S.inverseSum = 1.0 / 64;
    }
    for (IrisSpans& S : spans) S.points = points.data();
  }
};

// One working area with its scratch, and records filled and linked as pass 5 does.
template <int C>
struct Tile {
  using Record = ScatterRecord<C>;
  TileGeometry g;
  std::vector<float> composite, highlightFactor, coverage;
  std::vector<std::uint8_t> levels;
  std::vector<Record> records;
  std::vector<std::int32_t> heads;
  std::vector<unsigned char> rowBlock;
  ChunkScratch s;

  // Banks of `slots` levels; with `packed`, the row-wise form's packed lanes.
  Tile(std::int32_t tileW, std::int32_t tileH, std::int32_t margin, std::int32_t slots = kRowSlots,
       bool packed = false) {
    g.x0 = 0;
    g.y0 = 0;
    g.tileW = tileW;
    g.tileH = tileH;
    g.mx = margin;
    g.my = margin;
    g.W = tileW + 2 * margin;
    g.Hx = tileH + 2 * margin;
    const std::size_t A = std::size_t(g.W) * g.Hx;
    // The composite and the highlight factors hold the tile's pixels alone.
    composite.assign(std::size_t(tileW) * tileH * C, -7.0f);
    highlightFactor.assign(std::size_t(tileW) * tileH, -7.0f);
    coverage.assign(A, -7.0f);
    levels.assign(A, 0);
    records.assign(A, Record{});
    heads.assign(A, kNoRecord);
    const RowScratchLayout layout =
        row_scratch_layout(g.W, g.Hx, C, slots, packed ? std::int64_t{tileW} * tileH : 0);
    rowBlock.assign(layout.bytes.value(), 0);
    s.compositeColour = composite.data();
    s.highlightFactor = highlightFactor.data();
    s.coverage = coverage.data();
    s.levelMap = levels.data();
    s.records = records.data();
    s.listHeads = heads.data();
    s.rowBlock = rowBlock.data();
    carve_row_scratch(s, layout, g.W, g.Hx);
  }

  // Fills every record from `level(x, y)` and links it as the scatter set-up does.
  template <class LevelOf>
  void fill(const HandIrises& irises, LevelOf level, bool highlights) {
    for (std::int32_t y = 0; y < g.Hx; ++y) {
      for (std::int32_t x = 0; x < g.W; ++x) {
        const std::int32_t index = y * g.W + x;
        Record& r = records[std::size_t(index)];
        r = Record{};
        for (int c = 0; c < C; ++c) r.colour[c] = static_cast<float>((x * 3 + y * 5 + c * 7) % 16);
        r.colour[C] = 1.0f;
        r.highlightWeight = highlights && (x * 7 + y * 3) % 13 == 0 ? 0.5f : 0.0f;
        r.x = x;
        r.y = y;
        r.level = level(x, y);
        // A minimum level at or below the own level, as the level passes leave it.
        levels[std::size_t(index)] = static_cast<std::uint8_t>(r.level / 2);
        queue_at_first_row(r, index, irises.spans[r.level], x, y, g, heads.data());
      }
    }
  }
};

// Runs pass 6 over `tile` in form `path`, summing the coverage beyond full when `excess`.
template <int C, bool Highlights>
void run_pass(Tile<C>& tile, const HandIrises& irises, AccumulatePath path, bool excess) {
  AccumulateInputs in;
  in.spans = irises.spans;
  in.highlightAmount = 2.0;
  in.clampMax = 255.0;
  in.path = path;
  in.coverageExcess = excess;
  FakeHost host(1);
  std::atomic<std::int64_t> rowsDone{0};
  KernelProgress progress(&host, 0, &rowsDone, 8 * tile.g.Hx);
  ASSERT_EQ((accumulate<C, Highlights, CompositeClamp::kAll>(tile.g, in, tile.s, progress)),
            status::kNoError);
}

// The list walk and the row-wise form, with its lanes in the records and packed, agree bit for
// bit: in every tile pixel's composite, highlight factor and gathered fields, and in the coverage
// of every pixel that both write (the list walk writes every row; the row-wise form the rows of
// the tile and those that its pixels gather from, and every tile pixel). Summing the coverage only
// as far as it is read changes nothing of the tile's pixels but the coverage of covered ones,
// which stays at full or above.
template <int C, bool Highlights>
void expect_forms_agree(std::int32_t tileW, std::int32_t tileH, std::int32_t margin,
                        std::uint8_t (*level)(std::int32_t, std::int32_t), const char* what,
                        std::int32_t slots = kRowSlots) {
  SCOPED_TRACE(what);
  static const HandIrises irises;
  Tile<C> lists(tileW, tileH, margin, slots);
  Tile<C> rows(tileW, tileH, margin, slots);
  Tile<C> packedRows(tileW, tileH, margin, slots, true);
  Tile<C> leanLists(tileW, tileH, margin, slots);
  Tile<C> leanRows(tileW, tileH, margin, slots);
  for (Tile<C>* tile : {&lists, &rows, &packedRows, &leanLists, &leanRows})
    tile->fill(irises, level, Highlights);
  ASSERT_NE(packedRows.s.rowColours, nullptr);
  run_pass<C, Highlights>(lists, irises, AccumulatePath::kLists, true);
  run_pass<C, Highlights>(rows, irises, AccumulatePath::kRows, true);
  run_pass<C, Highlights>(packedRows, irises, AccumulatePath::kRows, true);
  run_pass<C, Highlights>(leanLists, irises, AccumulatePath::kLists, false);
  run_pass<C, Highlights>(leanRows, irises, AccumulatePath::kRows, false);
  const TileGeometry& g = lists.g;
  int differences = 0;
  const auto differ = [&](const char* field, std::int32_t x, std::int32_t y) {
    if (++differences < 5) ADD_FAILURE() << field << " differs at " << x << ", " << y;
  };
  for (std::int32_t y = 0; y < g.Hx; ++y) {
    for (std::int32_t x = 0; x < g.W; ++x) {
      const std::size_t i = std::size_t(y) * g.W + x;
      for (const Tile<C>* row : {&rows, &packedRows}) {
        const bool written = row->coverage[i] != -7.0f;
        if (g.in_tile(x, y) && !written) differ("unwritten coverage", x, y);
        if (written && std::memcmp(&lists.coverage[i], &row->coverage[i], sizeof(float)) != 0) {
          differ("coverage", x, y);
        }
      }
      if (!g.in_tile(x, y)) continue;
      const std::size_t t = g.tile_index(x, y);
      for (Tile<C>* other : {&rows, &packedRows, &leanLists, &leanRows}) {
        if (std::memcmp(&lists.composite[t * C], &other->composite[t * C], sizeof(float) * C) != 0) {
          differ("composite", x, y);
        }
        if (Highlights && lists.highlightFactor[t] != other->highlightFactor[t])
          differ("highlight factor", x, y);
        if (std::memcmp(lists.records[i].gathered_lanes(), other->records[i].gathered_lanes(),
                        sizeof(float) * (C + 1)) != 0) {
          differ("gathered", x, y);
        }
      }
      const float full = lists.coverage[i];
      for (const Tile<C>* lean : {&leanLists, &leanRows}) {
        const float partial = lean->coverage[i];
        if (full < 0.0f ? partial != full : !(partial >= 0.0f && partial <= full))
          differ("lean coverage", x, y);
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

// Levels in horizontal bands, runs as long as the working area.
std::uint8_t bands(std::int32_t x, std::int32_t y) {
  (void)x;
  return static_cast<std::uint8_t>(20 + (y / 3) * 17 % 230);
}
// Blocks of 5 x 4 pixels: runs of 5, longer than one pair of lanes.
std::uint8_t blocks(std::int32_t x, std::int32_t y) {
  return static_cast<std::uint8_t>(((x / 5) * 41 + (y / 4) * 13) % 256);
}
// Runs of one and two pixels, and more than 64 levels crossing a row.
std::uint8_t shortRuns(std::int32_t x, std::int32_t y) {
  return static_cast<std::uint8_t>(((x / (1 + (y % 2))) * 37 + y * 11) % 90 + 100);
}
// Every pixel its own level.
std::uint8_t noise(std::int32_t x, std::int32_t y) {
  std::uint32_t v = std::uint32_t(x) * 2654435761u ^ std::uint32_t(y) * 40503u;
  v ^= v >> 13;
  return static_cast<std::uint8_t>(v * 2246822519u >> 24);
}

// The most levels whose irises cross one row of a W x Hx working area at `level`, counted from
// the irises' own rows: a pixel of row y at level L crosses row y + d for each row d of L's iris
// that has points.
int most_levels_in_a_row(const HandIrises& irises, std::uint8_t (*level)(std::int32_t, std::int32_t),
                         std::int32_t W, std::int32_t Hx) {
  int most = 0;
  for (std::int32_t r = 0; r < Hx; ++r) {
    std::vector<bool> crossing(kLevelCount, false);
    for (std::int32_t y = 0; y < Hx; ++y) {
      for (std::int32_t x = 0; x < W; ++x) {
        const int L = level(x, y);
        const IrisSpans& S = irises.spans[L];
        const std::int32_t d = r - y;
        if (d >= -S.centreRow && d <= S.centreRow && S.rowCounts[d + S.centreRow] > 0) crossing[L] = true;
      }
    }
    most = std::max(most, static_cast<int>(std::count(crossing.begin(), crossing.end(), true)));
  }
  return most;
}

}  // namespace

TEST(RowForm, AgreesBitForBitWithTheListWalk) {
  expect_forms_agree<1, false>(23, 17, 12, bands, "bands, gray");
  expect_forms_agree<3, false>(23, 17, 12, bands, "bands, RGB");
  expect_forms_agree<3, true>(23, 17, 12, bands, "bands, RGB, highlights");
  expect_forms_agree<3, false>(30, 21, 12, blocks, "blocks");
  expect_forms_agree<4, true>(30, 21, 12, blocks, "blocks, RGBA, highlights");
  expect_forms_agree<2, false>(30, 21, 12, shortRuns, "short runs");
  expect_forms_agree<3, true>(30, 21, 12, shortRuns, "short runs, highlights");
  // A margin narrower than the irises: spans clamped at both ends, rows wholly right of the area.
  expect_forms_agree<3, true>(9, 7, 3, blocks, "narrow margins");
  expect_forms_agree<1, false>(4, 3, 1, bands, "a tiny tile");
}

// More levels cross the rows of the short-run scene than one 64-bit mask word holds, and the row
// form holds them.
TEST(RowForm, HoldsMoreLevelsInARowThanOneMaskWord) {
  static const HandIrises irises;
  Tile<3> tile(30, 21, 12);
  tile.fill(irises, shortRuns, false);
  AccumulateInputs in;
  in.spans = irises.spans;
  in.minimumRun = 0;
  ASSERT_TRUE((row_form_suits<3, false>(tile.g, in, tile.s)));
  int most = 0;
  for (std::int32_t r = 0; r < tile.g.Hx; ++r) {
    int n = 0;
    for (int k = 0; k < 4; ++k) n += __builtin_popcountll(tile.s.presentMasks[std::size_t(r) * 4 + k]);
    most = std::max(most, n);
  }
  EXPECT_GT(most, 64);
}

// A noise-like tile (every pixel its own level) takes the list walk; blocky and banded ones the
// row-wise form.
TEST(RowForm, NoiseTakesTheListWalk) {
  static const HandIrises irises;
  AccumulateInputs in;
  in.spans = irises.spans;
  {
    Tile<3> tile(40, 30, 8);
    tile.fill(irises, noise, false);
    EXPECT_FALSE((row_form_suits<3, false>(tile.g, in, tile.s)));
  }
  {
    Tile<3> tile(40, 30, 8);
    tile.fill(irises, blocks, false);
    EXPECT_TRUE((row_form_suits<3, false>(tile.g, in, tile.s)));
  }
  {
    Tile<1> tile(40, 30, 8);
    tile.fill(irises, bands, false);
    EXPECT_TRUE((row_form_suits<1, false>(tile.g, in, tile.s)));
  }
}

// A row crossed by more levels than the banks have slots goes to the list walk even when the
// row form is asked for, with the list walk's result.
TEST(RowForm, TooManyLevelsFallBackToTheListWalk) {
  static const HandIrises irises;
  constexpr std::int32_t kFewSlots = 96;
  Tile<3> tile(60, 40, 12, kFewSlots);
  tile.fill(irises, noise, false);
  AccumulateInputs in;
  in.spans = irises.spans;
  in.minimumRun = 0;
  EXPECT_FALSE((row_form_suits<3, false>(tile.g, in, tile.s)));
  expect_forms_agree<3, false>(60, 40, 12, noise, "noise", kFewSlots);
  // With highlights the row form keeps its highlighted columns in the list heads: only once it
  // is taken, so that the list walk finds its lists intact.
  expect_forms_agree<3, true>(60, 40, 12, noise, "noise, highlights", kFewSlots);
}

// Banks of exactly as many levels as cross the most crowded row take the row form, with the list
// walk's result; one slot fewer, and the tile goes to the list walk.
TEST(RowForm, BanksJustLargeEnoughHoldTheMostCrowdedRow) {
  static const HandIrises irises;
  const int most = most_levels_in_a_row(irises, shortRuns, 30 + 2 * 12, 21 + 2 * 12);
  ASSERT_GT(most, 64);
  ASSERT_LT(most, kRowSlots);
  AccumulateInputs in;
  in.spans = irises.spans;
  in.minimumRun = 0;
  for (const int slots : {most, most - 1}) {
    Tile<3> tile(30, 21, 12, slots);
    tile.fill(irises, shortRuns, false);
    EXPECT_EQ((row_form_suits<3, false>(tile.g, in, tile.s)), slots == most) << slots << " slots";
  }
  expect_forms_agree<3, true>(30, 21, 12, shortRuns, "short runs, banks just large enough", most);
}
