// The tiles of the tile kernel: where tile t of a grid lies and the working area (the tile with
// its margins) that the kernel's buffers hold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/tiles.h"

// Tile t of a grid and its working area. The working-area pixel (c, r) stands for the image
// position (left + c, top + r); it belongs to the tile when mx <= c < mx + tileW and
// my <= r < my + tileH.
struct TileGeometry {
  std::int32_t x0 = 0;  // the tile, in destination pixels
  std::int32_t y0 = 0;
  std::int32_t tileW = 0;
  std::int32_t tileH = 0;
  std::int32_t mx = 0;  // margins
  std::int32_t my = 0;
  std::int32_t W = 0;  // the working area
  std::int32_t Hx = 0;
  std::int32_t left() const { return x0 - mx; }
  std::int32_t top() const { return y0 - my; }
  bool in_tile(std::int32_t c, std::int32_t r) const {
    return c >= mx && c < mx + tileW && r >= my && r < my + tileH;
  }
  // The index of tile pixel (c, r) among the tile's pixels, row by row.
  std::size_t tile_index(std::int32_t c, std::int32_t r) const {
    return std::size_t(r - my) * std::size_t(tileW) + std::size_t(c - mx);
  }
};

// The margins of one tile, in columns and rows.
struct TileMargins {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The margins of a grid: the larger magnitude of each pair of overflow sides.
std::int32_t margin_x(const TileSet2D& tiles);
std::int32_t margin_y(const TileSet2D& tiles);
// The geometry of tile t (0 <= t < tiles.count()) with the grid's margins, or with `margins`.
TileGeometry tile_geometry(const TileSet2D& tiles, std::int32_t t);
TileGeometry tile_geometry(const TileSet2D& tiles, std::int32_t t, TileMargins margins);
