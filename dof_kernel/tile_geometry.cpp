/*
 * Turns a tile's rectangle and the grid's overflow into a working area with equal margins on
 * opposite sides, so one number per axis locates the tile inside it.
 */
#include "dof_kernel/tile_geometry.h"

#include <algorithm>
#include <limits>

namespace {

std::int32_t magnitude(std::int32_t v) {
  // |INT32_MIN| is not an int; such a margin cannot come from a render, but must not wrap.
  return v == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max()
                                                       : (v < 0 ? -v : v);
}

}  // namespace

std::int32_t margin_x(const TileSet2D& tiles) {
  return std::max(magnitude(tiles.overflow.left), magnitude(tiles.overflow.right));
}
std::int32_t margin_y(const TileSet2D& tiles) {
  return std::max(magnitude(tiles.overflow.top), magnitude(tiles.overflow.bottom));
}

TileGeometry tile_geometry(const TileSet2D& tiles, std::int32_t t) {
  return tile_geometry(tiles, t, {margin_x(tiles), margin_y(tiles)});
}

// A 64 by 32 tile with margins 10 and 4 gives W = 84 and Hx = 40. Nothing is clipped to the image,
// so left() and top() may be negative.
TileGeometry tile_geometry(const TileSet2D& tiles, std::int32_t t, TileMargins margins) {
  const Rectangle r = tiles.tile(t);
  TileGeometry g;
  g.x0 = r.left;
  g.y0 = r.top;
  g.tileW = r.right - r.left;
  g.tileH = r.bottom - r.top;
  g.mx = margins.x;
  g.my = margins.y;
  g.W = g.tileW + 2 * g.mx;
  g.Hx = g.tileH + 2 * g.my;
  return g;
}
