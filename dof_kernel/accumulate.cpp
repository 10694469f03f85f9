// The SSE2 forms of pass 6 (accumulate_forms.h) that carry one or two channels.
#define DV_LANES sse2_lanes
#include "dof_kernel/accumulate_forms.h"

// Gray (one channel), 2Ch and GrayA (two), in every element type.
DV_ACCUMULATE(1)
DV_ACCUMULATE(2)

template bool sse2_lanes::row_form_suits<1, false>(const TileGeometry&, const AccumulateInputs&,
                                                   const ChunkScratch&);
