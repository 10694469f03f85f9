// The tile kernel in each of its forms: 1 to 3 colour channels, with or without alpha, integer or
// float elements, with or without highlights. The element type and maximum reach the passes as
// run-time facts of the codec, so the 8-bit and 16-bit formats share one form.
#include "dof_kernel/render_tile.h"

namespace {

// The passes hand their results on through the scratch record, so their order is fixed, and tiles
// that run at the same time need different values of `scratchIndex`.
template <class Form, bool Highlights>
StatusCode render_form(const KernelInputs& in, std::int32_t tile, std::int32_t scratchIndex,
                       std::int32_t threadID) {
  TalvenmarkHost* const host = in.host;
  const TileGeometry g =
      in.margins != nullptr ? tile_geometry(in.tiles, tile, in.margins[tile]) : tile_geometry(in.tiles, tile);
  const ChunkScratch& s = in.scratch[scratchIndex];
  KernelProgress progress(host, threadID, in.rowsDone, in.totalRows);
  // An empty working area counts as success and returns before any pass touches the scratch
  // memory.
  if (g.Hx <= 0 || g.W <= 0) return host->GetNoErrorCode();

  reset_lists(g, s);
  StatusCode status = level_pass(g, in.levels, s, progress);
  if (status != host->GetNoErrorCode()) return status;
  status = minimum_level_sweep(g, in.levels, s, progress);
  if (status != host->GetNoErrorCode()) return status;
  status = copy_levels(g, s, progress);
  if (status != host->GetNoErrorCode()) return status;
  // scatter_setup links each record to whatever head it finds in the lists, so this step has to
  // come before it.
  status = reset_heads(g, s, progress);
  if (status != host->GetNoErrorCode()) return status;
  if constexpr (Highlights) {
    // `in` is shared by all workers, so the ranges are written to a local copy. Integer forms ask
    // for the lightness shift, float forms do not.
    ScatterInputs scatter = in.scatter;
    prepare_hsl_ranges(in.params->highlight_selection, scatter.ranges, !Form::kFloat);
    status = scatter_setup<Form, true>(g, scatter, in.levels, s, progress);
  } else {
    status = scatter_setup<Form, false>(g, in.scatter, in.levels, s, progress);
  }
  if (status != host->GetNoErrorCode()) return status;
  status = accumulate<Form::kCount, Highlights, Form::kClamp>(g, in.accumulate, s, progress);
  if (status != host->GetNoErrorCode()) return status;
  return output_pass<Form, Highlights>(g, in.output, s, progress);
}

using TileForm = StatusCode (*)(const KernelInputs&, std::int32_t, std::int32_t, std::int32_t);

// Taking both addresses compiles both variants; over 1 to 3 colours, alpha and float that makes 24
// forms.
template <int Colors, bool Alpha, bool Float>
constexpr TileForm form_of(bool highlights) {
  using Form = KernelForm<Colors, Alpha, Float>;
  return highlights ? &render_form<Form, true> : &render_form<Form, false>;
}

template <bool Alpha, bool Float>
constexpr TileForm form_of(int colors, bool highlights) {
  // Any count other than 1 or 2 takes the three-colour form.
  return colors == 1   ? form_of<1, Alpha, Float>(highlights)
         : colors == 2 ? form_of<2, Alpha, Float>(highlights)
                       : form_of<3, Alpha, Float>(highlights);
}

}  // namespace

StatusCode render_tile(const KernelInputs& in, bool highlights, std::int32_t tile, std::int32_t scratchIndex,
                       std::int32_t threadID) {
  // The form follows the same codec that scatter_setup loads pixels with, so its channel count
  // agrees with the floats written per record. Choosing once per tile keeps these tests out of the
  // pixel loops.
  const PixelCodec& codec = *in.scatter.codec;
  TileForm form;
  if (codec.isFloat) {
    form = codec.alpha ? form_of<true, true>(codec.colors, highlights)
                       : form_of<false, true>(codec.colors, highlights);
  } else {
    form = codec.alpha ? form_of<true, false>(codec.colors, highlights)
                       : form_of<false, false>(codec.colors, highlights);
  }
  return form(in, tile, scratchIndex, threadID);
}
