#include "dof/depth_of_field_core.h"

#include <algorithm>
#include <cmath>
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

StatusCode DepthOfFieldCore::build_level_shapes(double destinationScale) {
  auto* piece = irisBlock.get<std::byte>();
  for (int level = 0; level < kLevelCount; ++level) {
    // The very values that sized the piece are the ones the shape is built with.
    const double x = level_radius_x(level, destinationScale);
    const double q = level_ratio(level, destinationScale);
    // Each level fills its 1/256 of the bar; its shape's reports stand at the level's start.
    ProgressStage stage(host, double(level) / kLevelCount, double(level + 1) / kLevelCount);
    const StatusCode status = BuildIrisShape(&irisSpans[level], piece, iris_shape(x, q), host, 0);
    if (status != host->GetNoErrorCode()) return status;
    piece += *IrisShapeSlotSize(x, q, params.border_brightness);
  }
  return host->GetNoErrorCode();
}

void DepthOfFieldCore::free_all() {
  decodeTable.reset();
  encodeTable.reset();
  depthCurveTable.reset();
  irisBlock.reset();
  for (HostBlock& block : levelBlocks) block.reset();
}

ScratchSet::ScratchSet(ScratchSet&& other) noexcept
    : host_(other.host_),
      records_(std::exchange(other.records_, nullptr)),
      count_(std::exchange(other.count_, 0)) {}

ScratchSet& ScratchSet::operator=(ScratchSet&& other) noexcept {
  if (this != &other) {
    reset();
    host_ = other.host_;
    records_ = std::exchange(other.records_, nullptr);
    count_ = std::exchange(other.count_, 0);
  }
  return *this;
}

bool ScratchSet::allocate_records(TalvenmarkHost* host, ByteCount bytes, int count) {
  reset();
  host_ = host;
  records_ = bytes ? static_cast<ChunkScratch*>(host->AllocateMemory(*bytes)) : nullptr;
  if (records_ == nullptr) return false;
  count_ = count;
  for (int i = 0; i < count; ++i) new (&records_[i]) ChunkScratch{};
  return true;
}

bool ScratchSet::allocate_buffers(int i, std::int64_t width, std::int64_t height, int channels,
                                  ByteCount sweep) {
  ChunkScratch& s = records_[i];
  const auto A = static_cast<std::size_t>(width * height);
  const auto take = [this](std::size_t bytes) { return host_->AllocateMemory(bytes); };
  s.compositeColour = static_cast<float*>(take(A * channels * sizeof(float)));
  s.highlightFactor = static_cast<float*>(take(A * sizeof(float)));
  s.coverage = static_cast<float*>(take(A * sizeof(float)));
  s.levelMap = static_cast<std::uint8_t*>(take(A));
  s.records = take(A * scatter_record_bytes(channels));
  s.listHeads = static_cast<std::int32_t*>(take(A * sizeof(std::int32_t)));
  s.sweep = sweep ? take(*sweep) : nullptr;
  // The row-wise accumulation's banks, run table and level masks.
  const std::size_t rowBytes = row_scratch_bytes(width, height, channels);
  s.rowBlock = rowBytes ? take(rowBytes) : nullptr;
  if (s.rowBlock != nullptr) {
    carve_row_scratch(s, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), channels);
  }
  return s.compositeColour != nullptr && s.highlightFactor != nullptr && s.coverage != nullptr &&
         s.levelMap != nullptr && s.records != nullptr && s.listHeads != nullptr && s.sweep != nullptr &&
         s.rowBlock != nullptr;
}

void ScratchSet::reset() {
  if (records_ == nullptr) return;
  for (int i = 0; i < count_; ++i) {
    const ChunkScratch& s = records_[i];
    for (void* block : {static_cast<void*>(s.compositeColour), static_cast<void*>(s.highlightFactor),
                        static_cast<void*>(s.coverage), static_cast<void*>(s.levelMap), s.records,
                        static_cast<void*>(s.listHeads), s.sweep, s.rowBlock}) {
      host_->FreeMemory(block);
    }
  }
  host_->FreeMemory(std::exchange(records_, nullptr));
  count_ = 0;
}

StatusCode DepthOfFieldCore::init_memory(int cpus, int channels) {
  LogScope scope(LogText("init_memory (cpus: ", cpus, ")\n"));
  StatusCode status = host->GetNoErrorCode();
  Rectangle largest;
  LargestGridTile(tiles, largest);
  const std::int64_t width = std::int64_t{largest.right} - largest.left + 2 * std::int64_t{margin_x(tiles)};
  const std::int64_t height = std::int64_t{largest.bottom} - largest.top + 2 * std::int64_t{margin_y(tiles)};
  // The records hold the largest buffer; every other size is a smaller multiple of the area.
  const ByteCount area = checked_bytes(width, height, scatter_record_bytes(channels));
  const ByteCount array = checked_bytes(std::max(cpus, 0), sizeof(ChunkScratch));
  if (!area || !scratch.allocate_records(host, array, cpus)) {
    status = host->GetOutOfMemoryCode();
  } else {
    const ByteCount sweep = sweep_bytes(
        sweep_layout(irisSpans, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)));
    for (int i = 0; i < cpus; ++i) {
      if (!scratch.allocate_buffers(i, width, height, channels, sweep)) {
        status = host->GetOutOfMemoryCode();
        free_memory(cpus);  // now, so that the log shows the release inside this call
        break;
      }
    }
  }
  GetDebugLog().Write(LogText("return (", logged(status), ")\n"), kLogTrace);
  return status;
}

void DepthOfFieldCore::free_memory(int cpus) {
  LogScope scope(LogText("free_memory (cpus: ", cpus, ")\n"));
  scratch.reset();
}

std::int32_t DepthOfFieldCore::take_tile() {
  std::lock_guard<Lock> lock(tileLock);
  return nextTile++;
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

void DepthOfFieldCore::prepare_kernel(bool highlights_) {
  highlights = highlights_;
  const PixelView& source = arrays.source;
  const MaskArray& depthMap = arrays.depthMap;
  kernel.host = host;
  kernel.params = &params;
  kernel.tiles = tiles;
  kernel.scratch = scratch.records();
  // Six reported passes over the working area of every tile that has one.
  std::int64_t rows = 0;
  for (std::int32_t t = 0; t < tiles.count(); ++t) {
    const TileGeometry g = tile_geometry(tiles, t);
    if (g.W > 0 && g.Hx > 0) rows += 6 * std::int64_t{g.Hx};
  }
  rowsDone.value.store(0, std::memory_order_relaxed);
  kernel.rowsDone = &rowsDone.value;
  kernel.totalRows = rows;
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
  kernel.accumulate.path = accumulate_path_for_tests();
}

StatusCode DepthOfFieldCore::blur() {
  if (params.radius == 0.0)
    return copy_through_codec(host, codec, CopyDirection::kImage, arrays.source, arrays.destination);
  const PixelView& destination = arrays.destination;
  const int channels = codec.elements;
  int n = 1;
  // One scratch set per thread the host offers, with no cap of the render's own.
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
  tiles.init(destination.width, destination.height, n, Rectangle{-mx, mx, -my, my});
  // The cost of a tile grows with the blur of its levels, so tiles of a depth gradient differ
  // several times over: a few tiles per thread, taken as workers come free, keep every worker
  // busy to the end.
  while (tiles.count() < kTilesPerThread * n && tiles.increase()) {
  }
  StatusCode status = init_memory(n, channels);
  while (status != host->GetNoErrorCode()) {
    if (!tiles.increase()) return host->GetOutOfMemoryCode();
    status = init_memory(n, channels);
  }
  const int tileCount = tiles.count();
  const int jobCount = tileCount < n ? tileCount : n;
  { GetDebugLog().Write(LogText("thread count  = ", jobCount, "\n"), kLogTrace); }
  const bool withHighlights = params.highlight_selection.enabled && params.highlight_amount > 0.0;
  { GetDebugLog().Write(LogText("highlights=", (withHighlights ? 1 : 0), "\n"), kLogTrace); }
  prepare_kernel(withHighlights);
  status = run_parts<&DepthOfFieldCore::render_callback>(host, this, jobCount, -1);
  free_memory(n);
  return status;
}

// `count` is the job's part count: the number of workers taking tiles.
StatusCode DepthOfFieldCore::render_callback(int index, int count, int threadID) {
  { GetDebugLog().Write(LogText("tread index: ", index, " - Entering render callback\n"), kLogTrace); }
  StatusCode status = host->GetNoErrorCode();
  if (threadID < 0 || threadID >= scratch.count()) return status;
  for (;;) {
    const std::int32_t t = take_tile();
    if (t >= tiles.count()) return status;
    {
      GetDebugLog().Write(LogText("tread index: ", index, " - calling render chunk for tile ", t, " of ",
                                  tiles.count(), "\n"),
                          kLogTrace);
    }
    status = render_chunk(t, count, threadID);
    if (status != host->GetNoErrorCode()) return status;
  }
}

// The log names the tile number "thread_index" and the job count "thread_iterations".
StatusCode DepthOfFieldCore::render_chunk(int tile, int jobCount, int threadID) {
  {
    GetDebugLog().Write(LogText("tread index: ", tile, " - entering render_chunk (thread_index (", tile,
                                "), thread_iterations (", jobCount, "), threadID (", threadID, ")\n"),
                        kLogTrace);
  }
  const StatusCode status = render_tile(kernel, highlights, tile, threadID);
  GetDebugLog().Write(LogText("tread index: ", tile, " - return (", logged(status), ") thread_index (", tile,
                              "), thread_iterations (", jobCount, "), threadID (", threadID, ")\n"),
                      kLogTrace);
  return status;
}
