// Splitting an image into tiles for the worker threads, and rounding sizes to powers of two.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "hostsvc/talvenmark_host.h"

// An integer rectangle. As a tile, left and top are inclusive and right and bottom exclusive.
// As a margin (TileSet2D::overflow), left and top are the negative extents to the left and top
// and right and bottom the positive extents: margins of x columns and y rows are (-x, x, -y, y).
struct Rectangle {
  std::int32_t left = 0;
  std::int32_t right = 0;
  std::int32_t top = 0;
  std::int32_t bottom = 0;
};

// Appends "(Rectangle - left: L, right: R, top: T, bottom: B)" and a line end to a log text.
bool AppendLogPart(std::string& out, const Rectangle& rectangle);

// The same text on a stream, then a flush. A template, so that only code that writes streams
// instantiates it.
template <class Traits>
std::basic_ostream<char, Traits>& operator<<(std::basic_ostream<char, Traits>& stream,
                                             const Rectangle& rectangle) {
  std::string text;
  AppendLogPart(text, rectangle);
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  return stream.flush();
}

// A split of a width x height image into rows x cols tiles, each read with the margin
// `overflow`. Tile geometry: with tw = width / cols and th = height / rows, tile column j spans
// the columns j * tw to (j + 1) * tw, tile row i the rows i * th to (i + 1) * th, except that the
// last column ends at width and the last row at height (they take the remainders). Tiles are
// numbered row by row: tile t lies in tile row t / cols and tile column t % cols.
//
// Zeroed by value-initialisation (TileSet2D tiles{}); init chooses the split.
struct TileSet2D {
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t cpus = 0;
  Rectangle overflow;

  // Stores the arguments and chooses rows and cols (at least 1 each): of the splits into r rows
  // of cpus / r columns, r = 1 .. cpus, the one whose tiles, margins included, have the smallest
  // mean area (the fewer rows on a tie); then removes columns while tiles are narrower than 4
  // pixels and rows while they are lower than 4, without choosing again. Logs the call.
  void init(std::int32_t width, std::int32_t height, std::int32_t cpus, Rectangle overflow);

  // Refines the split for smaller per-worker buffers: adds a column when the tiles are wider
  // than high, else a row, provided that side is above 4 pixels. False, changing nothing, when
  // the tiles are already that small. Logs the call.
  bool increase();

  // The tile count rows * cols.
  std::int32_t count() const { return rows * cols; }
  // Tile t (0 <= t < count()) by the tile geometry, margins not included.
  Rectangle tile(std::int32_t t) const;
};

// The work of rendering one working area, a tile with its margins, given in image coordinates
// (it may reach beyond the image by the margins): work(context, area). Without `work`, a
// working area's work is its area in pixels.
struct TileCost {
  double (*work)(const void* context, const Rectangle& area) = nullptr;
  const void* context = nullptr;
  double of(const Rectangle& area) const;
};

// A tile grid and the number of workers that hold scratch for it (0: no grid fits the limit it was
// chosen for, or the choice was stopped), with its estimated time in units of work per worker, and
// the status that stopped the choice (the host's no-error status otherwise).
struct TilePlan {
  TileSet2D tiles{};
  std::int32_t workers = 0;
  double estimate = 0.0;
  StatusCode status = 0;
};

// At most this many tiles per thread: enough that workers taking tiles as they come free end
// together though the tiles of a depth gradient differ several times over in cost.
inline constexpr std::int32_t kMaxTilesPerThread = 4;
// At most this many tiles in a grid chosen under a memory limit: finer grids shrink a working
// area, which the margins bound from below, by ever less, while the choice weighs every tile of
// every candidate.
inline constexpr std::int32_t kMostLimitedTiles = 4096;
// The host is answered (KeepAlive) between candidates once this many working areas were weighed
// since its last answer, and after the last: a few milliseconds of a 32-bit build's time.
inline constexpr std::int64_t kAnswerEvaluations = 65536;

// Chooses the grid of a width x height image with margins `overflow` for up to `threads` workers
// by what it costs. A tile costs the work w of its working area (the tile with the margins,
// `cost`), so a grid costs W, the sum of its w, and k workers that take the tiles as they come
// free are done within
//   W / k + (1 - 1 / k) x max w,
// the bound of greedy scheduling: it holds in whatever order the tiles come free, and leaves room
// for tiles whose real work strays from its w (a schedule worked out from the w alone promised
// more than renders kept). Wide margins against the tiles (large radii, small images) make W grow
// with every tile and favour few large tiles; narrow ones favour many small ones, which shorten
// the wait for the last tile.
// The candidates are the splits that init makes for 1 .. threads threads and the refinements
// (increase) of the one for `threads` up to kMaxTilesPerThread x threads tiles; a grid gets
// k = min(tiles, threads) workers, fewer while k x A exceeds `scratchLimit`, with A the largest
// working area in pixels and the limit what the workers' scratch may hold in all, and is no
// candidate when A alone does. The finest candidate (the split refined to four tiles per thread)
// wins unless another is estimated at least a tenth sooner, in which case the least estimate wins
// (the finer grid on a tie).
// Where the limit leaves the finest with fewer workers than it has tiles and threads, its further
// refinements are candidates too, up to the first that every worker fits, but no further than
// kMostLimitedTiles tiles, nor, once a candidate fits, past tiles no larger than their two margins
// together on either axis: with tiles of tw x th and margins mx and my on each side, k workers
// hold at most limit / A of them, A = (tw + 2 mx)(th + 2 my), so each worker's share of the work
// grows with A^2 / (tw th), which is least at tw = 2 mx, th = 2 my and only grows below. So the
// choice weighs at most about kMostLimitedTiles x (rows + cols) working areas, whatever the limit.
// workers is 0 when even the finest candidate fits no worker.
// With `host`, the host is answered (KeepAlive) between candidates once kAnswerEvaluations working
// areas were weighed since its last answer, and after the last; a status other than no error ends
// the choice at once, with workers 0 and that status. Logs nothing.
TilePlan ChooseTileGrid(std::int32_t width, std::int32_t height, std::int32_t threads, Rectangle overflow,
                        std::int64_t scratchLimit, TileCost cost = {}, TalvenmarkHost* host = nullptr);

// Sets `out` to the largest tile of `tiles` (margins not included; the first of equal ones in
// row-by-row order) and returns it. Areas are compared exactly, whatever the image size.
Rectangle& LargestGridTile(const TileSet2D& tiles, Rectangle& out);

// The smallest power of two that is at least n, for 1 <= n <= 2^30; 2 for n of 0 or less; 0
// when n exceeds 2^30 (no power of two at least n fits an int32: callers refuse such a size).
std::int32_t NextPowerOfTwo(std::int32_t n);
