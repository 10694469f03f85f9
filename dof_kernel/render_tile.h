// The frame of the tile kernel: one tile of the depth-of-field blur on one worker, in its eight
// passes, stopping at the first status other than no error that a progress report returns.
#pragma once

#include "dof_kernel/kernel.h"
#include "dof_kernel/output_pass.h"
#include "dof_kernel/scatter_setup.h"
#include "effect/settings.h"

// Everything a tile reads, fixed before the workers start and shared by them read-only.
struct KernelInputs {
  TalvenmarkHost* host = nullptr;
  const DepthOfFieldParams* params = nullptr;
  TileSet2D tiles;
  const TileMargins* margins = nullptr;           // per tile; null: the grid's margins for every tile
  const ChunkScratch* scratch = nullptr;          // one record per part of the tile job
  std::atomic<std::int64_t>* rowsDone = nullptr;  // the job's count of rows (KernelProgress)
  std::int64_t totalRows = 1;                     // 6 Hx summed over the job's tiles
  LevelInputs levels;
  ScatterInputs scatter;  // `ranges` is prepared per tile
  OutputInputs output;
  AccumulateInputs accumulate;
};

// Renders tile `tile` into the destination with scratch record `scratchIndex`, reporting progress
// as worker `threadID`, in the kernel form of the source's codec, with or without highlights.
[[nodiscard]] StatusCode render_tile(const KernelInputs& in, bool highlights, std::int32_t tile,
                                     std::int32_t scratchIndex, std::int32_t threadID);
