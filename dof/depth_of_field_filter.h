// DepthOfFieldFilter: the effect object of the path with a depth map, the counterpart of
// OutOfFocusEffect. Its caller fills the host's arrays and a DepthOfFieldParams block and calls
// render once; render
// prepares the tables and the iris shapes of the 256 blur levels and then, by Show, blurs the
// image tile by tile on the worker pool (1, and 6 for the coverage of the blur), or renders the
// iris (2), the depth buffer (3) or sharpness (7) view, or the highlight selection (4, 5).
// Everything it allocates is freed before render returns, on every path.
//
// The template only names the pixel format: its body hands the arrays, with the format's codec,
// to DepthOfFieldCore, which does all the work once for every format. Render, which holds the
// arrays as views already, builds the core itself.
#pragma once

#include "dof/depth_of_field_core.h"
#include "imaging/pixel_codec.h"

template <class Image, class Mask = MaskArray>
class DepthOfFieldFilter : public DepthOfFieldCore {
 public:
  using Pixel = typename Image::Pixel;
  static_assert(Image::kStrided && std::is_same_v<Mask, MaskArray>);

  explicit DepthOfFieldFilter(TalvenmarkHost* host_) : DepthOfFieldCore(host_, pixel_codec<Pixel>()) {}

  // The whole render. Returns the no-error status or the first other
  // status of a step.
  [[nodiscard]] StatusCode render() { return render_arrays(arrays_of()); }
  // render's first step alone: the tables, the iris block and, for Show 1 and 6, the shapes of
  // the 256 levels.
  [[nodiscard]] StatusCode init_all() { return init_arrays(arrays_of()); }

  Image source;
  Image destination;
  Image highlightSource;
  Mask depthMap;
  Image irisImage;  // when it has data, the iris shapes are resampled from it

 private:
  DepthArrays arrays_of() const {
    return {view_of(source), view_of(destination), view_of(highlightSource), depthMap, view_of(irisImage)};
  }
};
