/*
 * Keeps a summed-area table of estimated kernel work over coarse blocks of the image and its
 * margins. init samples one level per block and accumulates the table; of shifts a rectangle into
 * the table's coordinates and combines four corner values from below. Queries need a successful
 * init first and only read what it stored.
 */
#include "dof/tile_work.h"

#include <algorithm>
#include <cmath>

#include "dof_kernel/tile_geometry.h"

namespace {
// About this many blocks at most: a map of a quarter megabyte, sampled in well under a
// millisecond, that still resolves a tile of a grid of 256.
constexpr double kMostBlocks = 32768.0;
}  // namespace

bool TileWork::init(TalvenmarkHost* host, const LevelInputs& levels, const double* rows, std::int32_t width,
                    std::int32_t height, std::int32_t mx, std::int32_t my) {
  width_ = width + 2 * mx;
  height_ = height + 2 * my;
  mx_ = mx;
  my_ = my;
  const double pixels = double(width_) * height_;
  // For 4000 x 3000 pixels with margins, sqrt(12000000 / 32768) is about 19.1, so blocks are 20
  // wide and the map holds 200 x 150. The floor of 1 keeps the divisions below valid for an empty
  // area.
  block_ = std::max(1, static_cast<std::int32_t>(std::ceil(std::sqrt(pixels / kMostBlocks))));
  blocksX_ = (width_ + block_ - 1) / block_;
  blocksY_ = (height_ + block_ - 1) / block_;
  // One extra column and row hold zeros, so corners on the left or top edge need no special case.
  const std::size_t stride = std::size_t(blocksX_) + 1;
  sums_ = HostBuffer<double>(host, checked_bytes(stride, std::size_t(blocksY_) + 1, sizeof(double)));
  if (!sums_) return false;
  // The working area of the whole image: its pixel (c, r) is the image position (c - mx, r - my).
  TileGeometry whole;
  whole.tileW = width;
  whole.tileH = height;
  whole.mx = mx;
  whole.my = my;
  whole.W = width_;
  whole.Hx = height_;
  PixelLevels sampled(levels, whole);
  for (std::int32_t i = 0; i <= blocksX_; ++i) sums_[i] = 0.0;
  for (std::int32_t by = 0; by < blocksY_; ++by) {
    const std::int32_t y0 = by * block_;
    // The last block may be cut by the edge; using its real size keeps both the sample point and
    // the pixel count inside the area.
    const std::int32_t h = std::min(block_, height_ - y0);
    sampled.set_row(y0 + h / 2);
    double* const above = &sums_[std::size_t(by) * stride];
    double* const here = above + stride;
    here[0] = 0.0;
    double row = 0.0;
    for (std::int32_t bx = 0; bx < blocksX_; ++bx) {
      const std::int32_t x0 = bx * block_;
      const std::int32_t w = std::min(block_, width_ - x0);
      row += double(w) * h * rows[sampled.at(x0 + w / 2)];
      // `row` sums this block row so far and `above` brings in all earlier ones: block works 1, 2
      // over 3, 4 give the second row 0, 4, 10.
      here[bx + 1] = above[bx + 1] + row;
    }
  }
  return true;
}

double TileWork::below(double x, double y) const {
  x = std::clamp(x, 0.0, double(width_));
  y = std::clamp(y, 0.0, double(height_));
  // At x == width_ the quotient can equal blocksX_; capping it picks the last block with tx = 1
  // and keeps top[1] within the table.
  const std::int32_t i = std::min(static_cast<std::int32_t>(x / block_), blocksX_ - 1);
  const std::int32_t j = std::min(static_cast<std::int32_t>(y / block_), blocksY_ - 1);
  const double x0 = double(i) * block_;
  const double y0 = double(j) * block_;
  // Divides by the block's real width: with width 50 and block 20, x = 45 lies in the block
  // 40..50, so tx is 0.5.
  const double tx = (x - x0) / (std::min(x0 + block_, double(width_)) - x0);
  const double ty = (y - y0) / (std::min(y0 + block_, double(height_)) - y0);
  const std::size_t stride = std::size_t(blocksX_) + 1;
  const double* const top = &sums_[std::size_t(j) * stride + i];
  const double* const bottom = top + stride;
  return top[0] + tx * (top[1] - top[0]) + ty * (bottom[0] - top[0]) +
         tx * ty * (bottom[1] - bottom[0] - top[1] + top[0]);
}

// The strips left of and above the area are subtracted, and their shared corner, taken off twice,
// is added back. An area of zero width or height yields 0.
double TileWork::of(const Rectangle& area) const {
  const double left = double(area.left) + mx_;
  const double right = double(area.right) + mx_;
  const double top = double(area.top) + my_;
  const double bottom = double(area.bottom) + my_;
  return below(right, bottom) - below(left, bottom) - below(right, top) + below(left, top);
}
