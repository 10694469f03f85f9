#include "dof/depth_of_field_core.h"

#include <cmath>

#include "dof/rec709.h"
#include "imaging/host_memory.h"
#include "shell/debug_log.h"

namespace {

// A status as the log writes it: an unsigned 32-bit number.
std::uint32_t logged(StatusCode status) { return static_cast<std::uint32_t>(status); }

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
  constexpr double kLimit = 1 << 30;
  if (!(maxX < kLimit) || !(maxY < kLimit)) return false;
  *x = static_cast<std::int32_t>(std::ceil(maxX));
  *y = static_cast<std::int32_t>(std::ceil(maxY));
  return true;
}

StatusCode DepthOfFieldCore::init_tables(double maximum) {
  constexpr std::size_t kBytes = kTableSize * sizeof(float);
  decodeTable = static_cast<float*>(host->AllocateMemory(kBytes));
  encodeTable = static_cast<float*>(host->AllocateMemory(kBytes));
  depthCurveTable = static_cast<float*>(host->AllocateMemory(kBytes));
  if (decodeTable == nullptr || encodeTable == nullptr || depthCurveTable == nullptr) {
    return host->GetOutOfMemoryCode();
  }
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
  irisBlock = total ? host->AllocateMemory(*total) : nullptr;
  return irisBlock != nullptr ? host->GetNoErrorCode() : host->GetOutOfMemoryCode();
}

StatusCode DepthOfFieldCore::build_level_shapes(double destinationScale) {
  auto* piece = static_cast<std::byte*>(irisBlock);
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

void DepthOfFieldCore::free_all(bool ownBlocks) {
  host->FreeMemory(decodeTable);
  host->FreeMemory(encodeTable);
  host->FreeMemory(depthCurveTable);
  host->FreeMemory(irisBlock);
  decodeTable = nullptr;
  encodeTable = nullptr;
  depthCurveTable = nullptr;
  irisBlock = nullptr;
  if (ownBlocks) {
    for (IrisSpans& spans : irisSpans) {
      host->FreeMemory(spans.block);
      spans.block = nullptr;
    }
  }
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
  scratch = area && array ? static_cast<ChunkScratch*>(host->AllocateMemory(*array)) : nullptr;
  if (scratch == nullptr) {
    status = host->GetOutOfMemoryCode();
  } else {
    scratchCount = cpus;
    for (int i = 0; i < cpus; ++i) scratch[i] = ChunkScratch{};
    const auto A = static_cast<std::size_t>(width * height);
    const ByteCount sweep = sweep_bytes(
        sweep_layout(irisSpans, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)));
    for (int i = 0; i < cpus; ++i) {
      ChunkScratch& s = scratch[i];
      s.composite = static_cast<float*>(host->AllocateMemory(A * channels * sizeof(float)));
      s.highlightFactor = static_cast<float*>(host->AllocateMemory(A * sizeof(float)));
      s.coverage = static_cast<float*>(host->AllocateMemory(A * sizeof(float)));
      s.levels = static_cast<std::uint8_t*>(host->AllocateMemory(A));
      s.records = host->AllocateMemory(A * scatter_record_bytes(channels));
      s.listHeads = static_cast<std::int32_t*>(host->AllocateMemory(A * sizeof(std::int32_t)));
      s.sweep = sweep ? host->AllocateMemory(*sweep) : nullptr;
      // The row-wise accumulation's banks, run table and level masks.
      const std::size_t rowBytes = row_scratch_bytes(width, height, channels);
      s.rowBlock = rowBytes ? host->AllocateMemory(rowBytes) : nullptr;
      if (s.rowBlock != nullptr) {
        carve_row_scratch(s, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), channels);
      }
      if (s.composite == nullptr || s.highlightFactor == nullptr || s.coverage == nullptr ||
          s.levels == nullptr || s.records == nullptr || s.listHeads == nullptr || s.sweep == nullptr ||
          s.rowBlock == nullptr) {
        status = host->GetOutOfMemoryCode();
        free_memory(cpus);
        break;
      }
    }
  }
  GetDebugLog().Write(LogText("return (", logged(status), ")\n"), kLogTrace);
  return status;
}

void DepthOfFieldCore::free_memory(int cpus) {
  LogScope scope(LogText("free_memory (cpus: ", cpus, ")\n"));
  if (scratch != nullptr) {
    for (int i = 0; i < cpus; ++i) {
      ChunkScratch& s = scratch[i];
      host->FreeMemory(s.composite);
      host->FreeMemory(s.highlightFactor);
      host->FreeMemory(s.coverage);
      host->FreeMemory(s.levels);
      host->FreeMemory(s.records);
      host->FreeMemory(s.listHeads);
      host->FreeMemory(s.sweep);
      host->FreeMemory(s.rowBlock);
    }
    host->FreeMemory(scratch);
  }
  scratch = nullptr;
  scratchCount = 0;
}

std::int32_t DepthOfFieldCore::take_tile() {
  std::lock_guard<Lock> lock(tileLock);
  return nextTile++;
}
