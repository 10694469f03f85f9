// The SSE2 forms of pass 6 (accumulate_forms.h) that carry three or four channels.
#define DV_LANES sse2_lanes
#include "dof_kernel/accumulate_forms.h"

// The float format without alpha RGB, float formats with alpha (2ChA, RGBA), and the integer
// formats that carry three or four channels.
DV_ACCUMULATE(3, kNone)
DV_ACCUMULATE(3, kAlpha)
DV_ACCUMULATE(4, kAlpha)
DV_ACCUMULATE(3, kAll)
DV_ACCUMULATE(4, kAll)

template bool sse2_lanes::row_form_suits<3, false>(const TileGeometry&, const AccumulateInputs&,
                                                   const ChunkScratch&);
template bool sse2_lanes::row_form_suits<3, true>(const TileGeometry&, const AccumulateInputs&,
                                                  const ChunkScratch&);
