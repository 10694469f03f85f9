#include "dof/depth_of_field_core.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>

#include "dof/iris_spans_image.h"
#include "effect/outside_colour.h"
#include "effect/rec709.h"
#include "hostsvc/debug_log.h"
#include "imaging/codec_copy.h"
#include "imaging/formats.h"
#include "imaging/host_memory.h"
#include "resample/zoom_filter.h"

namespace {

// A status as the log writes it: an unsigned 32-bit number.
std::uint32_t logged(StatusCode status) { return static_cast<std::uint32_t>(status); }

// The iris shapes of the 256 levels resampled from the packed gray copy `gray` of the iris image,
// one level after the other into a block of its own (freed after its spans are built).
// Unreached by Render, which gives the depth path no iris image (its selection is the depth map);
// kept with its tests for callers of DepthOfFieldFilter that give one (ARCHITECTURE.md, "Code no render
// reaches").
template <class Gray>
StatusCode image_level_shapes(DepthOfFieldCore& core, const Gray& gray, double destinationScale) {
  using T = typename Gray::Element;
  TalvenmarkHost* const host = core.host;
  ZoomFilter<Gray, Gray> zoom(host);
  zoom.source = gray;
  zoom.edgeModeX = edge_mode::kColor;
  zoom.edgeModeY = edge_mode::kColor;
  StatusCode status = zoom.build_table();
  for (int level = 0; level < kLevelCount && status == host->GetNoErrorCode(); ++level) {
    const double x = std::ceil(core.level_radius_x(level, destinationScale));
    const double y = std::ceil(core.level_radius_y(level));
    if (!(x < kLargestExtent / 2) || !(y < kLargestExtent / 2)) return host->GetOutOfMemoryCode();
    const auto w = static_cast<std::int32_t>(2 * x);
    const auto h = static_cast<std::int32_t>(2 * y);
    HostBlock levelBlock(host, checked_bytes(w, h, sizeof(T)));
    if (!levelBlock) return host->GetOutOfMemoryCode();
    zoom.destination =
        Gray(levelBlock.get(), w, h, static_cast<std::int32_t>(w * sizeof(T)), 0, 0, false, 1.0);
    const double factor = std::max(double(gray.width) / w, double(gray.height) / h);
    zoom.scaleX = factor;
    zoom.scaleY = factor;
    status = zoom.resample();
    if (status == host->GetNoErrorCode()) {
      status = build_iris_spans<T, Gray::Pixel::kMaxValue>(host, zoom.destination, &core.irisSpans[level],
                                                           &core.levelBlocks[level]);
    }
  }
  return status;
}

}  // namespace

double DepthOfFieldCore::level_blur(int level) const {
  return std::fabs(level - params.focal_point) * params.radius * kInverse255 + 1.0;
}

double DepthOfFieldCore::level_radius_x(int level, double destinationScale) const {
  return level_blur(level) / params.scale_x * (1 + params.aspect) / destinationScale;
}

double DepthOfFieldCore::level_radius_y(int level) const {
  return level_blur(level) / params.scale_y * (1 - params.aspect);
}

double DepthOfFieldCore::level_ratio(int level, double destinationScale) const {
  const double x = level_radius_x(level, destinationScale);
  const double y = level_radius_y(level);
  return x == 0.0 ? y : y / x;
}

IrisShapeParams DepthOfFieldCore::iris_shape(double radius, double ratio) const {
  return {.facets = params.facets,
          .radius = radius,
          .roundness = params.round_facets,
          .angle = params.angle,
          .border = params.border,
          .borderBrightness = params.border_brightness,
          .ratio = ratio};
}

bool DepthOfFieldCore::max_blur_radius(std::int32_t* x, std::int32_t* y, double destinationScale) const {
  const double inverseX = 1.0 / params.scale_x;
  const double inverseY = 1.0 / params.scale_y;
  const double inverseScale = 1.0 / destinationScale;
  double maxX = 0.0;
  double maxY = 0.0;
  for (int level = 0; level < kLevelCount; ++level) {
    const double blur = level_blur(level);
    const double rx = inverseX * blur * (1 + params.aspect) * inverseScale;
    const double ry = inverseY * blur * (1 - params.aspect);
    if (rx > maxX) maxX = rx;
    if (ry > maxY) maxY = ry;
    // A level whose radius is not a number has no extent: the render cannot size its margins.
    if (std::isnan(rx) || std::isnan(ry)) return false;
  }
  // An unbounded focal point or a huge radius gives margins no working area can hold.
  if (!(maxX < kLargestExtent) || !(maxY < kLargestExtent)) return false;
  *x = static_cast<std::int32_t>(std::ceil(maxX));
  *y = static_cast<std::int32_t>(std::ceil(maxY));
  return true;
}

StatusCode DepthOfFieldCore::init_tables(double maximum) {
  constexpr std::size_t kBytes = kTableSize * sizeof(float);
  decodeTable = HostBuffer<float>(host, kBytes);
  encodeTable = HostBuffer<float>(host, kBytes);
  depthCurveTable = HostBuffer<float>(host, kBytes);
  if (!decodeTable || !encodeTable || !depthCurveTable) return host->GetOutOfMemoryCode();
  const bool scaled = maximum != 1.0;
  for (int i = 0; i < kTableSize; ++i) {
    const double x = i * kTableStep;
    depthCurveTable[i] = static_cast<float>(std::pow(x, params.depth_curve));
    decodeTable[i] = static_cast<float>(scaled ? maximum * decode_rec709(x) : decode_rec709(x));
    encodeTable[i] = static_cast<float>(scaled ? maximum * encode_rec709(x) : encode_rec709(x));
  }
  return host->GetNoErrorCode();
}

StatusCode DepthOfFieldCore::init_iris_block(double destinationScale) {
  ByteCount total = std::size_t{0};
  for (int level = 0; level < kLevelCount; ++level) {
    total =
        checked_add(total, IrisShapeSlotSize(level_radius_x(level, destinationScale),
                                             level_ratio(level, destinationScale), params.border_brightness));
  }
  irisBlock = HostBlock(host, total);
  return irisBlock ? host->GetNoErrorCode() : host->GetOutOfMemoryCode();
}

namespace {

// The host that a shape built on a worker reports to: each of its row reports becomes a report
// of the levels done so far (of 256) on the render's host, so that the bar advances by the
// shapes finished on any worker and never stands back at a level's start.
class LevelShapeHost : public TalvenmarkHost {
 public:
  LevelShapeHost(TalvenmarkHost* host, const std::atomic<int>* levelsDone)
      : TalvenmarkHost("", "", 0, 0, 0, ""), host_(host), levelsDone_(levelsDone) {}
  StatusCode Progress(int, int, int threadIndex) override {
    return host_->Progress(levelsDone_->load(std::memory_order_relaxed), kLevelCount, threadIndex);
  }
  int GetNoErrorCode() override { return host_->GetNoErrorCode(); }
  int GetOutOfMemoryCode() override { return host_->GetOutOfMemoryCode(); }

 private:
  TalvenmarkHost* host_;
  const std::atomic<int>* levelsDone_;
};

}  // namespace

StatusCode DepthOfFieldCore::build_level_shapes(double destinationScale) {
  shapeScale = destinationScale;
  // Each level's piece of the block, and the levels by falling radius, so that the costliest
  // shapes are taken first.
  std::size_t offset = 0;
  for (int level = 0; level < kLevelCount; ++level) {
    shapeOffsets[level] = offset;
    // Every size was had when the block was sized (init_iris_block).
    offset += IrisShapeSlotSize(level_radius_x(level, destinationScale), level_ratio(level, destinationScale),
                                params.border_brightness)
                  .value_or(0);
    shapeOrder[level] = static_cast<std::uint8_t>(level);
  }
  // std::sort takes no memory of its own (every block comes through the host).
  std::sort(shapeOrder, shapeOrder + kLevelCount, [this](std::uint8_t a, std::uint8_t b) {
    const double blurA = level_blur(a);
    const double blurB = level_blur(b);
    return blurA != blurB ? blurA > blurB : a < b;
  });
  shapesDone.store(0, std::memory_order_relaxed);
  return run_parts<&DepthOfFieldCore::shape_callback>(host, this, kLevelCount, -1);
}

StatusCode DepthOfFieldCore::shape_callback(int index, int, int threadID) {
  const int level = shapeOrder[index];
  // The very values that sized the piece are the ones the shape is built with.
  const double x = level_radius_x(level, shapeScale);
  const double q = level_ratio(level, shapeScale);
  LevelShapeHost reporter(host, &shapesDone);
  const StatusCode status =
      BuildIrisShape(&irisSpans[level], irisBlock.get<std::byte>() + shapeOffsets[level], iris_shape(x, q),
                     &reporter, threadID);
  if (status != host->GetNoErrorCode()) return status;
  const int done = shapesDone.fetch_add(1, std::memory_order_relaxed) + 1;
  return host->Progress(done, kLevelCount, threadID);
}

void DepthOfFieldCore::free_all() {
  decodeTable.reset();
  encodeTable.reset();
  depthCurveTable.reset();
  irisBlock.reset();
  for (HostBlock& block : levelBlocks) block.reset();
  tileMargins.reset();
  tileOrder.reset();
}

bool ScratchSet::allocate_records(TalvenmarkHost* host, int count) {
  reset();
  host_ = host;
  const std::size_t ownersAt = *checked_align_up(sizeof(ChunkScratch), alignof(Owners));
  const ByteCount recordBytes = checked_bytes(std::max(count, 0), ownersAt);
  block_ = HostBlock(host, checked_add(recordBytes, checked_bytes(std::max(count, 0), sizeof(Owners))));
  if (!block_) return false;
  records_ = block_.get<ChunkScratch>();
  owners_ = reinterpret_cast<Owners*>(block_.get<unsigned char>() + *recordBytes);
  count_ = count;
  for (int i = 0; i < count; ++i) {
    new (&records_[i]) ChunkScratch{};
    new (&owners_[i]) Owners{};
  }
  return true;
}

StatusCode ScratchSet::allocate_buffers(int i, const ScratchSizes& sizes, bool answer) {
  const std::int64_t width = sizes.width;
  const std::int64_t height = sizes.height;
  const std::int64_t tilePixels = sizes.tilePixels;
  const int channels = sizes.channels;
  ChunkScratch& s = records_[i];
  HostBlock* const owned = owners_[i].blocks;
  double asked = 0.0;
  double had = 0.0;
  StatusCode stop = host_->GetNoErrorCode();
  const auto take = [&](int k, ByteCount bytes) {
    // A block the host fills or makes room for takes its time: the host is answered after each.
    if (answer && stop == host_->GetNoErrorCode() && k > 0) stop = host_->KeepAlive();
    if (stop != host_->GetNoErrorCode()) return static_cast<void*>(nullptr);
    owned[k] = HostBlock(host_, bytes);
    if (bytes) {
      asked += static_cast<double>(*bytes);
      if (owned[k]) had += static_cast<double>(*bytes);
    }
    return owned[k].get();
  };
  s.compositeColour = static_cast<float*>(take(0, checked_bytes(tilePixels, channels, sizeof(float))));
  s.highlightFactor = static_cast<float*>(take(1, checked_bytes(tilePixels, sizeof(float))));
  s.coverage = static_cast<float*>(take(2, checked_bytes(width, height, sizeof(float))));
  s.levelMap = static_cast<std::uint8_t*>(take(3, checked_bytes(width, height)));
  s.records = take(4, checked_bytes(width, height, scatter_record_bytes(channels)));
  s.listHeads = static_cast<std::int32_t*>(take(5, checked_bytes(width, height, sizeof(std::int32_t))));
  s.sweep = take(6, sizes.sweep);
  // The row-wise accumulation's banks, run table and level masks.
  const RowScratchLayout layout =
      row_scratch_layout(width, height, channels, sizes.slots, sizes.packedTilePixels);
  s.rowBlock = take(7, layout.bytes);
  if (s.rowBlock != nullptr) {
    carve_row_scratch(s, layout, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  }
  if (stop != host_->GetNoErrorCode()) return stop;
  owners_[i].share = asked > 0.0 ? had / asked : 0.0;
  for (const HostBlock& block : owners_[i].blocks) {
    if (!block) return host_->GetOutOfMemoryCode();
  }
  return host_->GetNoErrorCode();
}

double ScratchSet::held() const {
  double sum = 0.0;
  for (int i = 0; i < count_; ++i) sum += owners_[i].share;
  return sum;
}

void ScratchSet::release(int i) {
  for (HostBlock& block : owners_[i].blocks) block.reset();
  records_[i] = ChunkScratch{};
}

void ScratchSet::reset() {
  for (int i = 0; i < count_; ++i) {
    release(i);
    owners_[i].~Owners();
  }
  records_ = nullptr;
  owners_ = nullptr;
  count_ = 0;
  block_.reset();
}

StatusCode DepthOfFieldCore::plan_tiles(double destinationScale, TileCost cost) {
  prepare_levels();
  const std::int32_t count = tiles.count();
  tileMargins = HostBuffer<TileMargins>(host, checked_bytes(count, sizeof(TileMargins)));
  tileOrder = HostBuffer<std::int32_t>(host, checked_bytes(count, sizeof(std::int32_t)));
  if (!tileMargins || !tileOrder) return host->GetOutOfMemoryCode();
  const std::int32_t mx = margin_x(tiles);
  const std::int32_t my = margin_y(tiles);
  for (int level = 0; level < kLevelCount; ++level) {
    levelReachX[level] =
        std::min(mx, static_cast<std::int32_t>(std::ceil(level_radius_x(level, destinationScale))));
    levelReachY[level] = std::min(my, static_cast<std::int32_t>(std::ceil(level_radius_y(level))));
  }
  bankLevels.store(0, std::memory_order_relaxed);
  const StatusCode status = run_parts<&DepthOfFieldCore::margin_callback>(host, this, count, -1);
  if (status != host->GetNoErrorCode()) return status;
  const auto work = [&](std::int32_t t) {
    const TileGeometry g = tile_geometry(tiles, t, tileMargins[t]);
    return cost.of(Rectangle{g.left(), g.left() + g.W, g.top(), g.top() + g.Hx});
  };
  for (std::int32_t t = 0; t < count; ++t) tileOrder[t] = t;
  std::sort(tileOrder.get(), tileOrder.get() + count, [&](std::int32_t a, std::int32_t b) {
    const double workA = work(a);
    const double workB = work(b);
    return workA != workB ? workA > workB : a < b;
  });
  return host->GetNoErrorCode();
}

// A tile pixel gathers from the pixels within its own level's radii, and those take what the
// irises reaching them scatter. So the margins cover the largest radii of the tile's own levels
// (reach x and y), and every pixel within the grid's margins whose radii reach across the columns
// and rows between it and the tile, less reach x and y, lies inside them: the tile's pixels are
// then those of the grid's margins.
StatusCode DepthOfFieldCore::margin_callback(int index, int, int threadID) {
  const TileGeometry g = tile_geometry(tiles, index);
  TileMargins margins;
  if (g.W > 0 && g.Hx > 0 && g.tileW > 0 && g.tileH > 0) {
    PixelLevels levels(kernel.levels, g);
    for (std::int32_t r = g.my; r < g.my + g.tileH; ++r) {
      levels.set_row(r);
      for (std::int32_t c = g.mx; c < g.mx + g.tileW; ++c) {
        const std::uint8_t L = levels.at(c);
        margins.x = std::max(margins.x, levelReachX[L]);
        margins.y = std::max(margins.y, levelReachY[L]);
      }
      if (const StatusCode status = answer_rows(threadID, r); status != host->GetNoErrorCode()) return status;
    }
    const TileMargins reach = margins;
    const auto distance = [](std::int32_t i, std::int32_t first, std::int32_t size) {
      return i < first ? first - i : (i >= first + size ? i - (first + size - 1) : 0);
    };
    for (std::int32_t r = 0; r < g.Hx; ++r) {
      const std::int32_t dy = distance(r, g.my, g.tileH);
      levels.set_row(r);
      for (std::int32_t c = 0; c < g.W; ++c) {
        const std::int32_t dx = distance(c, g.mx, g.tileW);
        if (dx <= margins.x && dy <= margins.y) continue;  // inside the margins found so far
        const std::uint8_t L = levels.at(c);
        if (levelReachY[L] + reach.y < dy || levelReachX[L] + reach.x < dx) continue;
        margins.x = std::max(margins.x, dx);
        margins.y = std::max(margins.y, dy);
      }
      if (const StatusCode status = answer_rows(threadID, r); status != host->GetNoErrorCode()) return status;
    }
    const StatusCode status = note_bank_levels(tile_geometry(tiles, index, margins), threadID);
    if (status != host->GetNoErrorCode()) return status;
  }
  tileMargins[index] = margins;
  return host->GetNoErrorCode();
}

StatusCode DepthOfFieldCore::answer_rows(int threadID, std::int32_t row) {
  if (threadID != 0 || (row + 1) % kAnswerRows != 0) return host->GetNoErrorCode();
  return host->KeepAlive();
}

// The levels whose irises cross a row of the working area are among the levels of its pixels; a
// tile whose depth changes at almost every pixel takes the list walk and needs no banks (the
// kernel's choice, prepare_rows, by the mean run of equal level per row).
StatusCode DepthOfFieldCore::note_bank_levels(const TileGeometry& g, int threadID) {
  PixelLevels levels(kernel.levels, g);
  std::uint64_t present[4] = {};
  std::int64_t runs = 0;
  for (std::int32_t r = 0; r < g.Hx; ++r) {
    levels.set_row(r);
    std::int32_t previous = -1;
    for (std::int32_t c = 0; c < g.W; ++c) {
      const std::uint8_t L = levels.at(c);
      if (L == previous) continue;
      previous = L;
      ++runs;
      present[L >> 6] |= std::uint64_t{1} << (L & 63);
    }
    if (const StatusCode status = answer_rows(threadID, r); status != host->GetNoErrorCode()) return status;
  }
  if (runs * kernel.accumulate.minimumRun > std::int64_t{g.W} * g.Hx) return host->GetNoErrorCode();
  int count = 0;
  for (const std::uint64_t word : present) count += std::popcount(word);
  int noted = bankLevels.load(std::memory_order_relaxed);
  while (count > noted && !bankLevels.compare_exchange_weak(noted, count, std::memory_order_relaxed)) {
  }
  return host->GetNoErrorCode();
}

StatusCode DepthOfFieldCore::init_memory(int cpus, int channels) {
  LogScope scope(LogText("init_memory (cpus: ", cpus, ")\n"));
  scratchHeld = 0.0;
  std::int64_t width = 1;
  std::int64_t height = 1;
  std::int64_t tilePixels = 1;
  std::int64_t windowRows = 1;
  for (std::int32_t t = 0; t < tiles.count(); ++t) {
    const TileGeometry g = tile_geometry(tiles, t, tileMargins[t]);
    width = std::max<std::int64_t>(width, g.W);
    height = std::max<std::int64_t>(height, g.Hx);
    tilePixels = std::max(tilePixels, std::int64_t{g.tileW} * g.tileH);
    windowRows = std::max<std::int64_t>(windowRows, 2 * std::int64_t{g.my} + 1);
  }
  // Packed lanes where the records a row reads outgrow a core's caches (kPackedWindowBytes).
  const ByteCount window = checked_bytes(windowRows, width, scatter_record_bytes(channels));
  const std::int64_t packedTilePixels = window && *window > kPackedWindowBytes ? tilePixels : 0;
  scratchArea = width * height;
  scratchRefused.store(false, std::memory_order_relaxed);
  nextScratch.store(1, std::memory_order_relaxed);
  // The records hold the largest buffer; every other size is a smaller multiple of the area.
  const ByteCount area = checked_bytes(width, height, scatter_record_bytes(channels));
  StatusCode status = host->GetOutOfMemoryCode();
  if (area && scratch.allocate_records(host, cpus)) {
    scratchSizes.width = width;
    scratchSizes.height = height;
    scratchSizes.tilePixels = tilePixels;
    scratchSizes.packedTilePixels = packedTilePixels;
    scratchSizes.channels = channels;
    scratchSizes.sweep = sweep_bytes(
        sweep_layout(irisSpans, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)));
    scratchSizes.slots = std::clamp(bankLevels.load(std::memory_order_relaxed), kLeastRowSlots, kRowSlots);
    status = scratch.allocate_buffers(0, scratchSizes, true);
    scratchHeld = scratch.held();
    if (status != host->GetNoErrorCode()) {
      free_memory(cpus);  // now, so that the log shows the release inside this call
    }
  }
  GetDebugLog().Write(LogText("return (", logged(status), ")\n"), kLogTrace);
  return status;
}

void DepthOfFieldCore::free_memory(int cpus) {
  LogScope scope(LogText("free_memory (cpus: ", cpus, ")\n"));
  scratch.reset();
}

bool DepthOfFieldCore::tiles_left() {
  std::lock_guard<Lock> lock(tileLock);
  return nextTile < tiles.count();
}

std::int32_t DepthOfFieldCore::take_tile() {
  std::lock_guard<Lock> lock(tileLock);
  const std::int32_t taken = nextTile++;
  return taken < tiles.count() ? tileOrder[taken] : tiles.count();
}

StatusCode DepthOfFieldCore::render_arrays(const DepthArrays& arrays_) {
  arrays = arrays_;
  LogScope scope("render()\n");
  {
    GetDebugLog().Write(LogText("render frame:", host->GetFrame(), " size:", arrays.source.width, "x",
                                arrays.source.height, "\n"),
                        kLogTrace);
  }
  const bool blurs = params.show == depth_view::kBlur || params.show == depth_view::kCoverage;
  // One bar: the tables and the iris shapes, then the blur or the view.
  const double prepared = blurs ? kBlurPrepareShare : kViewPrepareShare;
  StatusCode status;
  {
    ProgressStage stage(host, 0.0, prepared);
    status = init_all();
  }
  nextTile = 0;
  if (status == host->GetNoErrorCode()) {
    ProgressStage stage(host, prepared, 1.0);
    switch (params.show) {
      case depth_view::kBlur:
      case depth_view::kCoverage:
        status = blur();
        break;
      case depth_view::kIris:
        status = show_iris();
        break;
      case depth_view::kDepthBuffer:
      case depth_view::kSharpness:
        status = show_depth();
        break;
      case depth_view::kHighlightSelection:
      case depth_view::kHighlightWeight:
        status = show_highlight_selection();
        break;
      default:
        break;
    }
    if (status == host->GetNoErrorCode()) status = stage.finish();
  }
  // Nothing stays allocated after a render.
  free_all();
  GetDebugLog().Write(LogText("return (", logged(status), ")\n"), kLogTrace);
  return status;
}

StatusCode DepthOfFieldCore::init_arrays(const DepthArrays& arrays_) {
  arrays = arrays_;
  return init_all();
}

StatusCode DepthOfFieldCore::init_all() {
  LogScope scope("init_all()\n");
  const double destinationScale = arrays.destination.scale;
  StatusCode status = init_tables(codec.maxValue);
  if (status == host->GetNoErrorCode()) status = init_iris_block(destinationScale);
  if (status == host->GetNoErrorCode() &&
      (params.show == depth_view::kBlur || params.show == depth_view::kCoverage)) {
    status = arrays.irisImage.data == nullptr ? build_level_shapes(destinationScale) : init_image_shapes();
  }
  GetDebugLog().Write(LogText("return (", logged(status), ")\n"), kLogTrace);
  return status;
}

// Unreached by Render, as image_level_shapes above.
StatusCode DepthOfFieldCore::init_image_shapes() {
  const std::int32_t W = arrays.irisImage.width;
  const std::int32_t H = arrays.irisImage.height;
  HostBlock grayBlock(host, checked_bytes(W, H, codec.elementBytes));
  if (!grayBlock) return host->GetOutOfMemoryCode();
  const StatusCode status = copy_through_codec(host, codec, CopyDirection::kToGray, arrays.irisImage,
                                               packed_gray_view(codec, grayBlock.get(), W, H));
  if (status != host->GetNoErrorCode()) return status;
  const auto rowBytes = static_cast<std::int32_t>(W * codec.elementBytes);
  const double scale = arrays.destination.scale;
  if (codec.isFloat) {
    return image_level_shapes(*this, GrayArrayF32(grayBlock.get(), W, H, rowBytes, 0, 0, false, 1.0), scale);
  }
  if (codec.depth == 16) {
    return image_level_shapes(*this, GrayArrayU16(grayBlock.get(), W, H, rowBytes, 0, 0, false, 1.0), scale);
  }
  return image_level_shapes(*this, GrayArrayU8(grayBlock.get(), W, H, rowBytes, 0, 0, false, 1.0), scale);
}

void DepthOfFieldCore::prepare_levels() {
  const PixelView& source = arrays.source;
  const MaskArray& depthMap = arrays.depthMap;
  LevelInputs& levels = kernel.levels;
  levels.spans = irisSpans;
  levels.depthMap = depthMap;
  levels.depthCurveTable = depthCurveTable.get();
  levels.sourceWidth = source.width;
  levels.sourceHeight = source.height;
  levels.depthShiftX = source.originX - depthMap.originX;
  levels.depthShiftY = source.originY - depthMap.originY;
  levels.modeX = params.outside.mode_x;
  levels.modeY = params.outside.mode_y;
  levels.depthSource = params.depth_source;
  levels.depthLow = params.depth_low;
  levels.depthHigh = params.depth_high;
  levels.depthInvert = params.depth_invert;
}

void DepthOfFieldCore::prepare_kernel(bool highlights_) {
  highlights = highlights_;
  const PixelView& source = arrays.source;
  kernel.host = host;
  kernel.params = &params;
  kernel.tiles = tiles;
  kernel.margins = tileMargins.get();
  kernel.scratch = scratch.records();
  // Six reported passes over the working area of every tile that has one.
  std::int64_t rows = 0;
  for (std::int32_t t = 0; t < tiles.count(); ++t) {
    const TileGeometry g = tile_geometry(tiles, t, tileMargins[t]);
    if (g.W > 0 && g.Hx > 0) rows += 6 * std::int64_t{g.Hx};
  }
  rowsDone.value.store(0, std::memory_order_relaxed);
  kernel.rowsDone = &rowsDone.value;
  kernel.totalRows = rows;
  ScatterInputs& scatter = kernel.scatter;
  scatter.codec = &codec;
  scatter.source = source;
  scatter.highlightSource = arrays.highlightSource;
  scatter.decodeTable = decodeTable.get();
  scatter.decode = params.show <= depth_view::kHighlightSelection && params.gamma_correction;
  outside_in_range(params.outside, codec, scatter.outside);
  kernel.output.codec = &codec;
  kernel.output.destination = arrays.destination;
  kernel.output.encodeTable = encodeTable.get();
  kernel.output.show = params.show;
  kernel.output.encode = params.gamma_correction;
  kernel.accumulate.spans = irisSpans;
  // The amount counts up to kMaxHighlightAmount, as in the uniform blur: beyond it a highlight's
  // float share (weight x iris share x amount) overflows to infinity and the pixel to NaN, while
  // the pull towards the highlights' mean colour has long reached its full strength.
  kernel.accumulate.highlightAmount = std::min(params.highlight_amount, kMaxHighlightAmount);
  kernel.accumulate.clampMax = codec.maxValue;
  kernel.accumulate.coverageExcess = params.show == depth_view::kCoverage;
  kernel.accumulate.path = accumulate_path_for_tests();
  kernel.accumulate.lanes = accumulate_lanes_for_tests();
}

StatusCode DepthOfFieldCore::blur() {
  if (params.radius == 0.0)
    return copy_through_codec(host, codec, CopyDirection::kImage, arrays.source, arrays.destination);
  const PixelView& destination = arrays.destination;
  const int channels = codec.elements;
  int n = 1;
  // Up to one worker per thread the host offers, with no cap of the render's own.
  (void)host->GetThreadCount(&n, TalvenmarkHost::kMaxThreads);
  if (n < 1) n = 1;
  std::int32_t mx = 0;
  std::int32_t my = 0;
  if (!max_blur_radius(&mx, &my, destination.scale)) return host->GetOutOfMemoryCode();
  // Margins so wide that not even the smallest tiles' working areas can be expressed fail at
  // once, instead of after refining the grid to its end.
  const std::int64_t smallest[2] = {std::min(destination.width, 4) + 2 * std::int64_t{mx},
                                    std::min(destination.height, 4) + 2 * std::int64_t{my}};
  if (!checked_bytes(smallest[0], smallest[1], scatter_record_bytes(channels))) {
    return host->GetOutOfMemoryCode();
  }
  // The tiles' work by the iris heights of their levels; by their areas when the map is refused.
  prepare_levels();
  double irisRows[kLevelCount];
  for (int level = 0; level < kLevelCount; ++level) {
    irisRows[level] = 2.0 * std::min<double>(my, std::ceil(level_radius_y(level))) + 1.0;
  }
  TileWork work;
  const TileCost cost =
      work.init(host, kernel.levels, irisRows, destination.width, destination.height, mx, my) ? work.cost()
                                                                                              : TileCost{};
  const bool withHighlights = params.highlight_selection.enabled && params.highlight_amount > 0.0;
  // Each step on this thread outside a job answers the host as it ends (the work map here, the
  // grid's choice as it goes, the tiles' order, the render's own scratch between its blocks), so
  // that no step leaves the host unanswered for long.
  StatusCode status = host->KeepAlive();
  if (status != host->GetNoErrorCode()) return status;
  // The grid by what it costs (ChooseTileGrid). When the render's own thread cannot have its
  // scratch, the render cannot go on: the grid is chosen again under what it was given, a finer
  // one. A worker's refused scratch changes nothing but the workers that render (render_callback).
  std::int64_t scratchLimit = INT64_MAX;
  for (;;) {
    const TilePlan plan = ChooseTileGrid(destination.width, destination.height, n,
                                         Rectangle{-mx, mx, -my, my}, scratchLimit, cost, host);
    if (plan.status != host->GetNoErrorCode()) return plan.status;
    if (plan.workers == 0) return host->GetOutOfMemoryCode();
    tiles = plan.tiles;
    tiles.cpus = n;
    const int workers = plan.workers;
    scratchArea = 0;
    GetDebugLog().Write(
        LogText("tile grid: rows = ", tiles.rows, ", cols = ", tiles.cols, ", workers = ", workers, "\n"),
        kLogTrace);
    status = plan_tiles(destination.scale, cost);
    if (status == host->GetNoErrorCode()) status = host->KeepAlive();
    if (status == host->GetNoErrorCode()) status = init_memory(workers, channels);
    if (status == host->GetNoErrorCode()) {
      jobCount = workers;
      { GetDebugLog().Write(LogText("thread count  = ", workers, "\n"), kLogTrace); }
      { GetDebugLog().Write(LogText("highlights=", (withHighlights ? 1 : 0), "\n"), kLogTrace); }
      prepare_kernel(withHighlights);
      nextTile = 0;
      status = run_parts<&DepthOfFieldCore::render_callback>(host, this, workers, -1);
      free_memory(workers);
      return status;
    }
    if (status != host->GetOutOfMemoryCode() || scratchArea == 0) return status;
    // Less than one worker's scratch was had (scratchHeld of it; none: a little less than all):
    // the next grid's working areas must be smaller than that, so the limit falls with every
    // refusal and the tries end.
    const auto held = static_cast<std::int64_t>(scratchHeld * static_cast<double>(scratchArea));
    scratchLimit = held > 0 ? std::min(held, scratchArea - 1) : scratchArea - 1;
  }
}

// `count` is the job's part count: at most the number of workers taking tiles.
StatusCode DepthOfFieldCore::render_callback(int index, int count, int threadID) {
  { GetDebugLog().Write(LogText("tread index: ", index, " - Entering render callback\n"), kLogTrace); }
  // The scratch first, then the tile: the costliest tile left goes to a part that can start on it.
  int record = -1;
  StatusCode status = take_scratch(threadID, &record);
  if (record < 0) return status;
  while (status == host->GetNoErrorCode()) {
    const std::int32_t t = take_tile();
    // The part's buffers go as soon as it has no tile left, while the others still render.
    if (t >= tiles.count()) break;
    {
      GetDebugLog().Write(LogText("tread index: ", index, " - calling render chunk for tile ", t, " of ",
                                  tiles.count(), "\n"),
                          kLogTrace);
    }
    status = render_chunk(t, count, record, threadID);
  }
  scratch.release(record);
  return status;
}

StatusCode DepthOfFieldCore::take_scratch(int threadID, int* record) {
  int i = 0;
  if (threadID != 0) {
    i = nextScratch.fetch_add(1, std::memory_order_relaxed);
    if (i >= scratch.count()) i = 0;
  }
  if (!scratch.holds(i)) {
    // A part that comes when no tile is left does not wait for the workers ahead in the queue (the
    // render's thread, after its first part, among them: it would leave the host unanswered).
    if (!tiles_left()) return host->GetNoErrorCode();
    std::lock_guard<Lock> lock(scratchLock);
    // Asked after the wait: the workers ahead in the queue may have taken long, and meanwhile the
    // others may have taken the last tile, or a block been refused (no more is had while those
    // that have theirs render), or the render been stopped (a cancel, a change in the
    // interface). Then nothing is allocated, and no tile taken.
    if (!tiles_left() || scratchRefused.load(std::memory_order_relaxed)) return host->GetNoErrorCode();
    KernelProgress progress(host, threadID, kernel.rowsDone, kernel.totalRows);
    const StatusCode status = progress.row(false);
    if (status != host->GetNoErrorCode()) return status;
    if (scratch.allocate_buffers(i, scratchSizes, false) != host->GetNoErrorCode()) {
      // This worker renders nothing; every tile is still rendered, by those that have scratch.
      scratch.release(i);
      scratchRefused.store(true, std::memory_order_relaxed);
      return host->GetNoErrorCode();
    }
  }
  *record = i;
  return host->GetNoErrorCode();
}

// The log names the tile number "thread_index" and the job count "thread_iterations".
StatusCode DepthOfFieldCore::render_chunk(int tile, int jobCount, int part, int threadID) {
  {
    GetDebugLog().Write(LogText("tread index: ", tile, " - entering render_chunk (thread_index (", tile,
                                "), thread_iterations (", jobCount, "), threadID (", threadID, ")\n"),
                        kLogTrace);
  }
  const StatusCode status = render_tile(kernel, highlights, tile, part, threadID);
  GetDebugLog().Write(LogText("tread index: ", tile, " - return (", logged(status), ") thread_index (", tile,
                              "), thread_iterations (", jobCount, "), threadID (", threadID, ")\n"),
                      kLogTrace);
  return status;
}
