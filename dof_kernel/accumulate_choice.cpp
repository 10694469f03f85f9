// The choice between the SSE2 and the AVX forms of pass 6 (accumulate_sets.h), and the tests'
// choices of form and lanes. A unit of its own, which sees only the forms' declarations, so that
// no form is compiled twice.
#include <limits>

#include "dof_kernel/accumulate_sets.h"
#include "imaging/processor.h"

AccumulatePath& accumulate_path_for_tests() {
  static AccumulatePath path = AccumulatePath::kChoose;
  return path;
}

AccumulateLanes& accumulate_lanes_for_tests() {
  static AccumulateLanes lanes = AccumulateLanes::kWidest;
  return lanes;
}

namespace {

// The bounds of `clamp` for a composite of C channels, `maximum` the upper bound of kAll.
template <int C>
CompositeBounds bounds_of(CompositeClamp clamp, double maximum) {
  static_assert(C <= 4);
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  CompositeBounds bounds{};
  for (int c = 0; c < 4; ++c) {
    const bool clamped = clamp == CompositeClamp::kAll || (clamp == CompositeClamp::kAlpha && c == C - 1);
    bounds.lower[c] = clamped ? 0.0 : -kInfinity;
    bounds.upper[c] = !clamped ? kInfinity : clamp == CompositeClamp::kAll ? maximum : 1.0;
  }
  return bounds;
}

}  // namespace

template <int C, bool Highlights, CompositeClamp Clamp>
StatusCode accumulate(const TileGeometry& g, const AccumulateInputs& in, const ChunkScratch& s,
                      KernelProgress& progress) {
  const CompositeBounds bounds = bounds_of<C>(Clamp, in.clampMax);
  if constexpr (C >= 3) {
    if (in.lanes == AccumulateLanes::kWidest && avx_usable()) {
      return avx_lanes::accumulate<C, Highlights>(g, in, bounds, s, progress);
    }
  }
  return sse2_lanes::accumulate<C, Highlights>(g, in, bounds, s, progress);
}

template <int C, bool Highlights>
bool row_form_suits(const TileGeometry& g, const AccumulateInputs& in, const ChunkScratch& s) {
  return sse2_lanes::row_form_suits<C, Highlights>(g, in, s);
}

template bool row_form_suits<1, false>(const TileGeometry&, const AccumulateInputs&, const ChunkScratch&);
template bool row_form_suits<3, false>(const TileGeometry&, const AccumulateInputs&, const ChunkScratch&);
template bool row_form_suits<3, true>(const TileGeometry&, const AccumulateInputs&, const ChunkScratch&);

// The forms every render takes: the lanes chosen per form, the clamp turned into bounds.
#define DV_CHOOSE(C, CLAMP)                                                                \
  template StatusCode accumulate<C, false, CompositeClamp::CLAMP>(                         \
      const TileGeometry&, const AccumulateInputs&, const ChunkScratch&, KernelProgress&); \
  template StatusCode accumulate<C, true, CompositeClamp::CLAMP>(                          \
      const TileGeometry&, const AccumulateInputs&, const ChunkScratch&, KernelProgress&);
DV_CHOOSE(1, kNone)
DV_CHOOSE(2, kNone)
DV_CHOOSE(2, kAlpha)
DV_CHOOSE(1, kAll)
DV_CHOOSE(2, kAll)
DV_CHOOSE(3, kNone)
DV_CHOOSE(3, kAlpha)
DV_CHOOSE(4, kAlpha)
DV_CHOOSE(3, kAll)
DV_CHOOSE(4, kAll)
