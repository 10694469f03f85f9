// The estimated work of the tile kernel over a working area, for choosing and ordering the tiles.
//
// A pixel's record is scattered into the rows of its level's iris, and a tile pixel gathers over
// the same rows, so the kernel's work over an area grows with the sum of the iris heights of its
// pixels' levels: in renders of a depth gradient at Radius 20, 50 and 200, tiles of one area took
// up to five times as long as each other, roughly in proportion to that sum. The map samples the
// level at the centre of every block of the image with its margins, so that a rectangle's work
// costs four look-ups.
#pragma once

#include <cstdint>

#include "dof_kernel/kernel.h"
#include "imaging/host_memory.h"
#include "imaging/tiles.h"

class TileWork {
 public:
  // Samples the levels of `levels` over the width x height image and margins of mx columns and my
  // rows on each side; `rows[L]` is the height of level L's iris in rows. False when the host
  // refuses the map's block (the caller then counts areas).
  [[nodiscard]] bool init(TalvenmarkHost* host, const LevelInputs& levels, const double* rows,
                          std::int32_t width, std::int32_t height, std::int32_t mx, std::int32_t my);
  // The work of rectangle `area` (image coordinates, within the image and its margins): iris rows
  // summed over its pixels, each block's pixels counted at its sampled level, a block cut by the
  // rectangle by the share of its area inside.
  double of(const Rectangle& area) const;
  // The map as a cost for ChooseTileGrid; valid while the map lives.
  TileCost cost() const {
    return {
        [](const void* self, const Rectangle& area) { return static_cast<const TileWork*>(self)->of(area); },
        this};
  }

 private:
  // The work of [0, x) x [0, y) in the map's coordinates (the margins' corner at 0, 0): bilinear
  // within a block, where the sampled level holds throughout.
  double below(double x, double y) const;

  HostBuffer<double> sums_;  // (blocksX + 1) x (blocksY + 1): the work of the blocks above and left
  std::int32_t block_ = 1;   // block side in pixels
  std::int32_t blocksX_ = 0;
  std::int32_t blocksY_ = 0;
  std::int32_t width_ = 0;  // of the image with its margins
  std::int32_t height_ = 0;
  std::int32_t mx_ = 0;
  std::int32_t my_ = 0;
};
