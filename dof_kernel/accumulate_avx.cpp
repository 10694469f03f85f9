// The AVX forms of pass 6 (accumulate_forms.h) that carry three or four channels: compiled with
// AVX (and nothing beyond it), taken only where avx_usable() (imaging/processor.h).
#if !defined(__AVX__)
#error "accumulate_avx.cpp is compiled with -mavx"
#endif
#define DV_LANES avx_lanes
#include "dof_kernel/accumulate_forms.h"

DV_ACCUMULATE(3)
DV_ACCUMULATE(4)
