// The depth-of-field effect object, compiled once for every pixel format: the settings, the
// tables, the iris shapes of the 256 blur levels, the tile grid, the tile counter, the per-worker
// scratch, the blur and the views. It reaches the pixels of the host's arrays only through their
// format's PixelCodec; DepthOfFieldFilter<Image, Mask> adds the typed arrays.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "dof/tile_work.h"
#include "dof_kernel/chunk_scratch.h"
#include "dof_kernel/kernel.h"
#include "dof_kernel/render_tile.h"
#include "effect/settings.h"
#include "hostsvc/os.h"
#include "imaging/filter.h"
#include "imaging/host_memory.h"
#include "imaging/iris.h"
#include "imaging/pixel_codec.h"
#include "imaging/tiles.h"

// The arrays of one render: the host's source, destination and highlight source (one format),
// the depth map, and the iris image (no data: the iris is the polygon).
struct DepthArrays {
  PixelView source;
  PixelView destination;
  PixelView highlightSource;
  MaskArray depthMap;
  PixelView irisImage;
};

// The per-worker ChunkScratch records of a render, each with the owners of the host blocks it
// points at. A worker may free its own record's blocks (release) while the others still render;
// reset frees whatever is left, then the records.
class ScratchSet {
 public:
  ScratchSet() = default;
  ~ScratchSet() { reset(); }
  ScratchSet(const ScratchSet&) = delete;
  ScratchSet& operator=(const ScratchSet&) = delete;

  // `count` empty records in one host block; false when its size cannot be expressed or the host
  // refuses it.
  [[nodiscard]] bool allocate_records(TalvenmarkHost* host, int count);
  // Gives record `i` its buffers for tiles of up to `tilePixels` pixels in working areas of up
  // to `width` x `height` pixels with `channels` carried channels, a sweep block of `sweep`
  // bytes, banks of `slots` levels and, with `packedTilePixels` above 0, the row-wise form's
  // packed lanes for tiles of up to that many pixels; false when a size cannot be expressed or a block was
  // refused (what was had stays owned). `share`, when given, receives the share of the bytes asked for that
  // the host gave.
  [[nodiscard]] bool allocate_buffers(int i, std::int64_t width, std::int64_t height, std::int64_t tilePixels,
                                      std::int64_t packedTilePixels, int channels, ByteCount sweep,
                                      std::int32_t slots, double* share = nullptr);
  // Frees record `i`'s buffers and empties the record; only its own worker may call it while
  // a job runs.
  void release(int i);
  // Whether record `i` holds its buffers.
  bool holds(int i) const { return records_ != nullptr && records_[i].compositeColour != nullptr; }
  // Frees every record's buffers, then the records.
  void reset();

  explicit operator bool() const { return static_cast<bool>(block_); }
  const ChunkScratch* records() const { return records_; }
  int count() const { return count_; }

 private:
  // The owners of one record's blocks, in the order of the record's fields.
  struct Owners {
    HostBlock blocks[8];
  };
  TalvenmarkHost* host_ = nullptr;
  HostBlock block_;  // count_ ChunkScratch records, then count_ Owners
  ChunkScratch* records_ = nullptr;
  Owners* owners_ = nullptr;
  int count_ = 0;
};

class DepthOfFieldCore : public TalvenmarkFilter {
 public:
  DepthOfFieldCore(TalvenmarkHost* host_, const PixelCodec& codec_) : host(host_), codec(codec_) {}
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
  // 32768 or 255). Out of memory keeps what it got until free_all.
  [[nodiscard]] StatusCode init_tables(double maximum);
  // Sizes one block for the shapes of all 256 levels and allocates it; out of memory when a size
  // cannot be expressed or the block is refused.
  [[nodiscard]] StatusCode init_iris_block(double destinationScale);
  // Builds the polygon iris of every level into its piece of the block, the levels shared out
  // over the worker pool, largest first; returns the first status other than no error.
  [[nodiscard]] StatusCode build_level_shapes(double destinationScale);
  // Frees the tables, the iris block and the blocks of an iris image's level shapes now; any
  // number of times (the owners free whatever is left when the object goes).
  void free_all();

  // The margins of every tile of the current grid and the order the workers take the tiles in:
  // a tile's margins are the largest x and y radius of the levels of its pixels and of the pixels
  // around it whose irises reach it (within the grid's margins); its working area, the tile with
  // them, is what the kernel renders. The costliest working areas come first, so that the last
  // tiles taken are small. Computed on the worker pool, after init_all. Out of memory when a block
  // is refused. `cost` weighs the working areas for the order (their areas without it).
  [[nodiscard]] StatusCode plan_tiles(double destinationScale, TileCost cost = {});
  // One ChunkScratch per worker for the current grid, each buffer sized for the widest and the
  // highest working area (plan_tiles), which scratchArea then holds; C the carried channels. Out
  // of memory with nothing left allocated and scratch empty, scratchHeld then the workers' worth
  // of scratch that was had before the refusal.
  [[nodiscard]] StatusCode init_memory(int cpus, int channels);
  // Frees the scratch of init_memory(cpus) now; safe when nothing is allocated.
  void free_memory(int cpus);

  // The next tile to render under the lock (every take increments the counter), or the tile count
  // when none is left.
  std::int32_t take_tile();

  // The whole render of `arrays`: the tables and the iris shapes, then by Show the blur or a view.
  // Returns the no-error status or the first other status of a step.
  [[nodiscard]] StatusCode render_arrays(const DepthArrays& arrays);
  // The first step of render_arrays alone: the tables, the iris block and, for Show 1 and 6, the
  // shapes of the 256 levels. On failure everything it allocated is freed.
  [[nodiscard]] StatusCode init_arrays(const DepthArrays& arrays);

  TalvenmarkHost* host;
  const PixelCodec& codec;  // the format of the source, destination, highlight source and iris image
  DepthOfFieldParams params;
  HostBuffer<float> decodeTable;
  HostBuffer<float> encodeTable;
  HostBuffer<float> depthCurveTable;
  HostBlock irisBlock;  // the polygon shapes of the 256 levels, one after the other
  ScratchSet scratch;
  IrisSpans irisSpans[kLevelCount];
  HostBlock levelBlocks[kLevelCount];  // with an iris image: the block of each level's shape
  TileSet2D tiles{};
  int jobCount = 0;                     // the parts of the last tile job: the workers holding scratch
  std::int64_t scratchArea = 0;         // pixels of working area one worker's scratch holds (init_memory)
  double scratchHeld = 0.0;             // the workers' worth of scratch init_memory had (refused: the
                                        // workers before the refusal, and the share of the one refused)
  HostBuffer<TileMargins> tileMargins;  // per tile of the grid (plan_tiles)
  HostBuffer<std::int32_t> tileOrder;   // the tiles in the order they are taken
  Lock tileLock;
  std::int32_t nextTile = 0;
  // The tile job's count of rows done (KernelProgress), on a cache line of its own: every worker
  // adds to it after every row.
  struct alignas(64) RowCount {
    std::atomic<std::int64_t> value{0};
  } rowsDone;

 private:
  [[nodiscard]] StatusCode init_all();
  [[nodiscard]] StatusCode init_image_shapes();
  [[nodiscard]] StatusCode blur();
  void prepare_levels();
  void prepare_kernel(bool highlights);
  // Finds the margins of tile `index` (plan_tiles).
  [[nodiscard]] StatusCode margin_callback(int index, int count, int threadID);
  // Raises bankLevels to the levels the row-wise banks need for working area `g`.
  void note_bank_levels(const TileGeometry& g);
  // Part `index` of the tile job: takes tiles until none is left and renders each with the
  // kernel in scratch record `index`, reporting as worker `threadID`. A part without its scratch
  // takes no tile (the other parts render them all).
  [[nodiscard]] StatusCode render_callback(int index, int count, int threadID);
  // Builds the shape of the `index`-th level of shapeOrder (build_level_shapes).
  [[nodiscard]] StatusCode shape_callback(int index, int count, int threadID);
  // Renders tile `tile` of the job of `jobCount` parts in the scratch of part `part` on worker
  // `threadID`.
  [[nodiscard]] StatusCode render_chunk(int tile, int jobCount, int part, int threadID);

  [[nodiscard]] StatusCode show_iris();
  [[nodiscard]] StatusCode show_depth();
  [[nodiscard]] StatusCode show_highlight_selection();
  // Draws `spans` (kernel values 0..1) into the cleared destination, centred.
  void draw_iris(const IrisSpans& spans);

  static constexpr double kMaxHighlightAmount = 1e15;
  // The part of the bar that init_all fills: with the iris shapes of the 256 levels for the blur,
  // with the tables alone for the views. Shares of the render's time as measured on 6-megapixel
  // images (the blur's share falls as the radius grows).
  static constexpr double kBlurPrepareShare = 0.03;
  static constexpr double kViewPrepareShare = 0.02;

  DepthArrays arrays;  // of the current render
  // The x and y radius of each level rounded up, at most the grid's margins (plan_tiles).
  std::int32_t levelReachX[kLevelCount] = {};
  std::int32_t levelReachY[kLevelCount] = {};
  // The job of build_level_shapes: the scale, each level's offset in the iris block, the levels in
  // the order they are taken, and the count of shapes built.
  double shapeScale = 1.0;
  std::size_t shapeOffsets[kLevelCount] = {};
  std::uint8_t shapeOrder[kLevelCount] = {};
  std::atomic<int> shapesDone{0};
  // The most levels that the row-wise banks of a tile of the grid hold in one row (plan_tiles):
  // the levels of its working area's pixels, for the tiles that go row by row.
  std::atomic<int> bankLevels{0};
  KernelInputs kernel;
  bool highlights = false;  // of the current blur
};
