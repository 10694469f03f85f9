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

// The sizes every worker's scratch of a grid is allocated for: the widest and the highest working
// area, the largest tile, the packed lanes' tiles (0: none), the carried channels, the sweep block
// and the banks' levels.
struct ScratchSizes {
  std::int64_t width = 1;
  std::int64_t height = 1;
  std::int64_t tilePixels = 1;
  std::int64_t packedTilePixels = 0;
  int channels = 1;
  ByteCount sweep;
  std::int32_t slots = 0;
};

// The per-worker ChunkScratch records of a render, each with the owners of the host blocks it
// points at. A worker may allocate and free its own record's blocks (allocate_buffers, release)
// while the others render; reset frees whatever is left, then the records.
class ScratchSet {
 public:
  ScratchSet() = default;
  ~ScratchSet() { reset(); }
  ScratchSet(const ScratchSet&) = delete;
  ScratchSet& operator=(const ScratchSet&) = delete;

  // `count` empty records in one host block; false when its size cannot be expressed or the host
  // refuses it.
  [[nodiscard]] bool allocate_records(TalvenmarkHost* host, int count);
  // Gives record `i` its buffers of `sizes`: out of memory when a size cannot be expressed or a
  // block was refused (what was had stays owned), and the record keeps the share of the bytes asked
  // for that the host gave (held). With `answer` (on the render's thread), the host is answered
  // (KeepAlive) between the blocks, and a status other than no error from it stops the
  // allocation with that status.
  [[nodiscard]] StatusCode allocate_buffers(int i, const ScratchSizes& sizes, bool answer);
  // Frees record `i`'s buffers and empties the record; only its own worker may call it while
  // a job runs.
  void release(int i);
  // Whether record `i` holds its buffers.
  bool holds(int i) const { return records_ != nullptr && records_[i].compositeColour != nullptr; }
  // The workers' worth of scratch the host gave since allocate_records, released records
  // included: the sum of every record's share (1 for a record that had all its buffers).
  double held() const;
  // Frees every record's buffers, then the records.
  void reset();

  explicit operator bool() const { return static_cast<bool>(block_); }
  const ChunkScratch* records() const { return records_; }
  int count() const { return count_; }

 private:
  // The owners of one record's blocks, in the order of the record's fields.
  struct Owners {
    HostBlock blocks[8];
    double share = 0.0;  // of the record's last allocate_buffers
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
  // highest working area (plan_tiles), which scratchArea then holds; C the carried channels. Only
  // the first record gets its buffers here, for the part on the render's thread, so that the render
  // starts at once: every other worker allocates its own before its first tile (take_scratch),
  // while the others render, for a host may take long over a new block (fill it, or make room for
  // it); the host is answered between the first record's blocks. Out of memory with nothing left
  // allocated and scratch empty, scratchHeld then the share of the first record's scratch that was
  // had; a stop status from the host's answers likewise.
  [[nodiscard]] StatusCode init_memory(int cpus, int channels);
  // Frees the scratch of init_memory(cpus) now; safe when nothing is allocated.
  void free_memory(int cpus);

  // The next tile to render under the lock (every take increments the counter), or the tile count
  // when none is left.
  std::int32_t take_tile();
  // Whether a tile is left to take, under the lock.
  bool tiles_left();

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
  int jobCount = 0;                     // the parts of the last tile job: the workers that may hold scratch
  std::int64_t scratchArea = 0;         // pixels of working area one worker's scratch holds (init_memory)
  double scratchHeld = 0.0;             // the share of the render's thread's scratch that init_memory had
  HostBuffer<TileMargins> tileMargins;  // per tile of the grid (plan_tiles)
  HostBuffer<std::int32_t> tileOrder;   // the tiles in the order they are taken
  Lock tileLock;
  std::int32_t nextTile = 0;
  ScratchSizes scratchSizes;  // of every worker's scratch (init_memory)
  Lock scratchLock;           // one worker's allocation at a time, so each starts when its own is had
  std::atomic<bool> scratchRefused{false};  // a worker's scratch was refused: no other asks in this job
  std::atomic<int> nextScratch{1};          // the next record for a part on a worker thread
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
  // Raises bankLevels to the levels the row-wise banks need for working area `g`, on worker
  // `threadID` (answer_rows).
  [[nodiscard]] StatusCode note_bank_levels(const TileGeometry& g, int threadID);
  // A pass over a working area that reports nothing of its own answers the host (KeepAlive) after
  // every kAnswerRows rows of `row` on the render's thread (worker 0), so that the host is not
  // left waiting while that thread does its parts of the job; the no-error status elsewhere, or
  // the status that stops the render.
  [[nodiscard]] StatusCode answer_rows(int threadID, std::int32_t row);
  static constexpr std::int32_t kAnswerRows = 64;
  // Part `index` of the tile job: takes tiles until none is left and renders each with the
  // kernel in its scratch record (take_scratch), reporting as worker `threadID`, and frees the
  // record's buffers after its last tile. A part that finds no tile left, or whose scratch is
  // refused, takes no tile and returns no error: the tiles are rendered by the parts that have
  // scratch, the render's thread's among them, whatever the timing, so the picture is that of the
  // grid alone.
  [[nodiscard]] StatusCode render_callback(int index, int count, int threadID);
  // The scratch record of a part on worker `threadID` that found a tile left, in `record`: the
  // first (allocated by init_memory) on the render's thread, the next of the others on a worker
  // thread, allocated now. There are as many records as parts, so the records of the parts that
  // take tiles are distinct; where the render's thread takes none, the last worker part takes the
  // first. `record` stays -1 (no error) when no tile is left or a worker's block was refused by
  // this worker's turn, or when its own are refused (freed again); the status that stopped the
  // render, with nothing allocated, when it was stopped before this worker's turn.
  [[nodiscard]] StatusCode take_scratch(int threadID, int* record);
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
