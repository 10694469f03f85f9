// The format-independent half of the depth-of-field effect object: the settings, the tables, the
// iris shapes of the 256 blur levels, the tile grid, the tile counter and the per-worker scratch.
// DepthOfFieldFilter<Image, Mask> adds the host arrays and the per-format operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "dof/settings.h"
#include "dof_kernel/chunk_scratch.h"
#include "dof_kernel/kernel.h"
#include "imaging/filter.h"
#include "imaging/iris.h"
#include "imaging/tiles.h"
#include "shell/os.h"

class DepthOfFieldCore : public TalvenmarkFilter {
 public:
  explicit DepthOfFieldCore(TalvenmarkHost* host_) : host(host_) {}
  ~DepthOfFieldCore() override = default;
  DepthOfFieldCore(const DepthOfFieldCore&) = delete;
  DepthOfFieldCore& operator=(const DepthOfFieldCore&) = delete;

  // The x and y radius of blur level L in pixels of the arrays, with `destinationScale` the
  // scale of the destination (which divides x alone):
  //   b(L) = |L - focal_point| x radius / 255 + 1,
  //   x(L) = b(L) / scale_x x (1 + aspect) / destinationScale,  y(L) = b(L) / scale_y x (1 - aspect).
  double level_blur(int level) const;
  double level_radius_x(int level, double destinationScale) const;
  double level_radius_y(int level) const;
  // y(L) / x(L), or y(L) when x(L) is exactly 0.
  double level_ratio(int level, double destinationScale) const;
  // The settings' iris at horizontal radius `radius` (pixels) and vertical / horizontal `ratio`.
  IrisShapeParams iris_shape(double radius, double ratio) const;

  // The tile margins: the ceiling of the largest x and y radius over the 256 levels. False when a
  // margin is not a number or too large to express (2^30 or more): the render cannot be done.
  [[nodiscard]] bool max_blur_radius(std::int32_t* x, std::int32_t* y, double destinationScale) const;

  // Allocates the three tables (32768 floats each, in the order decode, encode, depth curve) and
  // fills them when all three were had: the decode and encode tables scaled by `maximum` (1,
  // 32768 or 255). Out of memory leaves what it got for free_all.
  [[nodiscard]] StatusCode init_tables(double maximum);
  // Sizes one block for the shapes of all 256 levels and allocates it; out of memory when a size
  // cannot be expressed or the block is refused.
  [[nodiscard]] StatusCode init_iris_block(double destinationScale);
  // Builds the polygon iris of every level into its piece of the block, level after level,
  // stopping at the first status other than no error.
  [[nodiscard]] StatusCode build_level_shapes(double destinationScale);
  // Frees the tables and the block (and, with an iris image, every level's own block); any
  // number of times.
  void free_all(bool ownBlocks);

  // One ChunkScratch per worker for the current grid, each buffer sized for the largest working
  // area; C the carried channels. Out of memory with nothing left allocated and scratch null.
  [[nodiscard]] StatusCode init_memory(int cpus, int channels);
  // Frees the records of init_memory(cpus) and the array; safe when nothing is allocated.
  void free_memory(int cpus);

  // The next tile number under the lock (every take increments the counter).
  std::int32_t take_tile();

  TalvenmarkHost* host;
  DepthOfFieldParams params;
  float* decodeTable = nullptr;
  float* encodeTable = nullptr;
  float* depthCurveTable = nullptr;
  void* irisBlock = nullptr;
  ChunkScratch* scratch = nullptr;
  std::int32_t scratchCount = 0;  // records of the current scratch
  IrisSpans irisSpans[kLevelCount];
  TileSet2D tiles{};
  Lock tileLock;
  std::int32_t nextTile = 0;
  // The tile job's count of rows done (KernelProgress), on a cache line of its own: every worker
  // adds to it after every row.
  struct alignas(64) RowCount {
    std::atomic<std::int64_t> value{0};
  } rowsDone;
};
