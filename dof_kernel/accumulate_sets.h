// The two sets of compiled forms of pass 6 (accumulate_forms.h): SSE2 lanes for every channel
// count, and AVX lanes for three and four carried channels, compiled for AVX alone in a unit of
// its own (accumulate_avx.cpp). accumulate (kernel.h) takes the AVX forms where the processor and
// the system support them; both give the same pixels.
//
// A form exists per channel count and variant: those fix the lanes, the records' layout and the
// banks. The clamp of the composite, which only the store of a tile pixel's composite reads, comes
// as run-time bounds (CompositeBounds), so the formats that differ in nothing else share one form.
#pragma once

#include "dof_kernel/kernel.h"

// CompositeClamp as bounds of each channel of the composite, applied before its store as
// std::clamp(value, lower, upper): 0 and the element's maximum for every channel of the integer
// formats, 0 and 1 for the alpha of the float formats, and -inf and +inf, which leave every
// value as it is (NaN included), for the colours of the float formats.
struct CompositeBounds {
  double lower[4];
  double upper[4];
};

namespace sse2_lanes {
template <int C, bool Highlights>
[[nodiscard]] StatusCode accumulate(const TileGeometry& g, const AccumulateInputs& in,
                                    const CompositeBounds& bounds, const ChunkScratch& s,
                                    KernelProgress& progress);
template <int C, bool Highlights>
[[nodiscard]] bool row_form_suits(const TileGeometry& g, const AccumulateInputs& in, const ChunkScratch& s);
}  // namespace sse2_lanes

namespace avx_lanes {
template <int C, bool Highlights>
[[nodiscard]] StatusCode accumulate(const TileGeometry& g, const AccumulateInputs& in,
                                    const CompositeBounds& bounds, const ChunkScratch& s,
                                    KernelProgress& progress);
template <int C, bool Highlights>
[[nodiscard]] bool row_form_suits(const TileGeometry& g, const AccumulateInputs& in, const ChunkScratch& s);
}  // namespace avx_lanes
