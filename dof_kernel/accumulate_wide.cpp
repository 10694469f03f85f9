// The SSE2 forms of pass 6 (accumulate_forms.h) that carry three or four channels.
#define DV_LANES sse2_lanes
#include "dof_kernel/accumulate_forms.h"

// RGB and 2ChA (three channels), RGBA (four), in every element type.
DV_ACCUMULATE(3)
DV_ACCUMULATE(4)

template bool sse2_lanes::row_form_suits<3, false>(const TileGeometry&, const AccumulateInputs&,
                                                   const ChunkScratch&);
template bool sse2_lanes::row_form_suits<3, true>(const TileGeometry&, const AccumulateInputs&,
                                                  const ChunkScratch&);
