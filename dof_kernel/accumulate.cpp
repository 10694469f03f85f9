// The SSE2 forms of pass 6 (accumulate_forms.h) that carry one or two channels.
#define DV_LANES sse2_lanes
#include "dof_kernel/accumulate_forms.h"

// Float formats without alpha (Gray, 2Ch), the float format with alpha GrayA, and the integer
// formats that carry one or two channels.
DV_ACCUMULATE(1, kNone)
DV_ACCUMULATE(2, kNone)
DV_ACCUMULATE(2, kAlpha)
DV_ACCUMULATE(1, kAll)
DV_ACCUMULATE(2, kAll)

template bool sse2_lanes::row_form_suits<1, false>(const TileGeometry&, const AccumulateInputs&,
                                                   const ChunkScratch&);
