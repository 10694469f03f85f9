// The two sets of compiled forms of pass 6 (accumulate_forms.h): SSE2 lanes for every channel
// count, and AVX lanes for three and four carried channels, compiled for AVX alone in a unit of
// its own (accumulate_avx.cpp). accumulate (kernel.h) takes the AVX forms where the processor and
// the system support them; both give the same pixels.
#pragma once

#include "dof_kernel/kernel.h"

namespace sse2_lanes {
template <int C, bool Highlights, CompositeClamp Clamp>
[[nodiscard]] StatusCode accumulate(const TileGeometry& g, const AccumulateInputs& in, const ChunkScratch& s,
                                    KernelProgress& progress);
template <int C, bool Highlights>
[[nodiscard]] bool row_form_suits(const TileGeometry& g, const AccumulateInputs& in, const ChunkScratch& s);
}  // namespace sse2_lanes

namespace avx_lanes {
template <int C, bool Highlights, CompositeClamp Clamp>
[[nodiscard]] StatusCode accumulate(const TileGeometry& g, const AccumulateInputs& in, const ChunkScratch& s,
                                    KernelProgress& progress);
template <int C, bool Highlights>
[[nodiscard]] bool row_form_suits(const TileGeometry& g, const AccumulateInputs& in, const ChunkScratch& s);
}  // namespace avx_lanes
