// The frame of the tile kernel: one tile of the depth-of-field blur on one worker, in its eight
// passes, stopping at the first status other than no error that a progress report returns.
#pragma once

#include "dof/settings.h"
#include "dof_kernel/kernel.h"
#include "dof_kernel/output_pass.h"
#include "dof_kernel/scatter_setup.h"

// Everything a tile reads, fixed before the workers start and shared by them read-only.
template <class Pixel>
struct KernelInputs {
  TalvenmarkHost* host = nullptr;
  const DepthOfFieldParams* params = nullptr;
  TileSet2D tiles;
  const ChunkScratch* scratch = nullptr;          // one record per worker index
  std::atomic<std::int64_t>* rowsDone = nullptr;  // the job's count of rows (KernelProgress)
  std::int64_t totalRows = 1;                     // 6 Hx summed over the job's tiles
  LevelInputs levels;
  ScatterInputs<Pixel> scatter;  // `ranges` is prepared per tile
  OutputInputs<Pixel> output;
  AccumulateInputs accumulate;
};

// Renders tile `tile` into the destination with the scratch of worker `threadID`.
template <class Pixel, bool Highlights>
[[nodiscard]] StatusCode render_tile(const KernelInputs<Pixel>& in, std::int32_t tile,
                                     std::int32_t threadID) {
  using Channels = KernelChannels<Pixel>;
  TalvenmarkHost* const host = in.host;
  const TileGeometry g = tile_geometry(in.tiles, tile);
  const ChunkScratch& s = in.scratch[threadID];
  KernelProgress progress(host, threadID, in.rowsDone, in.totalRows);
  if (g.Hx <= 0 || g.W <= 0) return host->GetNoErrorCode();

  reset_lists(g, s);
  StatusCode status = level_pass(g, in.levels, s, progress);
  if (status != host->GetNoErrorCode()) return status;
  status = minimum_level_sweep(g, in.levels, s, progress);
  if (status != host->GetNoErrorCode()) return status;
  status = copy_levels(g, s, progress);
  if (status != host->GetNoErrorCode()) return status;
  status = reset_heads(g, s, progress);
  if (status != host->GetNoErrorCode()) return status;
  if constexpr (Highlights) {
    ScatterInputs<Pixel> scatter = in.scatter;
    prepare_hsl_ranges(in.params->highlight_selection, scatter.ranges, !Pixel::kIsFloat);
    status = scatter_setup<Pixel, true>(g, scatter, in.levels, s, progress);
  } else {
    status = scatter_setup<Pixel, false>(g, in.scatter, in.levels, s, progress);
  }
  if (status != host->GetNoErrorCode()) return status;
  status = accumulate<Channels::kCount, Highlights, Channels::kClamp>(g, in.accumulate, s, progress);
  if (status != host->GetNoErrorCode()) return status;
  return output_pass<Pixel, Highlights>(g, in.output, s, progress);
}
