// The settings blocks that Render fills once per render and copies whole into the effect objects:
// DepthOfFieldParams for the depth-of-field effect, OutOfFocusParams for the uniform blur, and
// the groups both share (the iris, the highlight selection and what lies outside the image).
//
// Units: radii in pixels of the full-size image (readers divide by scale_x and scale_y), angles in
// radians with the sign of the user's angle inverted, lightness bounds and the outside colour on
// the 0..1 scale in every format. The blocks are plain values: no pointers, nothing owned.
//
// Render sets every field. A field that holds a parameter unchanged, or only rescaled to 0..1,
// starts at that parameter's initial value (parameter_values.h); the others start at the plain
// effect: no blur (radius 0), an unturned iris without a rim (angle 0, border 0), no highlight
// boost (highlight_amount 0), highlights chosen by lightness alone.
#pragma once

#include "effect/parameter_values.h"

// The Show list's 1-based value, as the host, presets and scripts see it. Its entries differ by
// path: depth_view with a depth map, uniform_view without one.
using ShowMode = int;
namespace depth_view {
inline constexpr ShowMode kBlur = 1;
inline constexpr ShowMode kIris = 2;
inline constexpr ShowMode kDepthBuffer = 3;
inline constexpr ShowMode kHighlightSelection = 4;
inline constexpr ShowMode kHighlightWeight = 5;  // the highlight weight in gray
inline constexpr ShowMode kCoverage = 6;         // how fully the blur covers each pixel
inline constexpr ShowMode kSharpness = 7;
}  // namespace depth_view
namespace uniform_view {
inline constexpr ShowMode kBlur = 1;
inline constexpr ShowMode kIris = 2;
inline constexpr ShowMode kHighlightSelection = 3;
inline constexpr ShowMode kHighlightWeight = 4;  // the highlight weight in gray
}  // namespace uniform_view

// The radius in pixels at which both Iris views draw the iris on a full-size image of
// width x height pixels: 100 on a 640 x 480 image, in proportion on others (the mean of the two
// sides' shares of 640 and 480, times 100). The callers bound it by the image.
inline double iris_view_radius(double width, double height) {
  return 50 * (width * (1.0 / 640) + height * (1.0 / 480));
}

// The iris of the blur, in this order in both blocks; the readers hand the fields to
// BuildIrisShape one by one.
struct IrisParams {
  double round_facets = parameter_values::kIrisRoundFacets.initial;
  double border = 0.0;
  double border_brightness = parameter_values::kIrisBorderBrightness.initial;
  double angle = 0.0;  // direction of facet 0, radians, sign inverted, less than a turn from 0
  // x radius times 1 + aspect, y radius times 1 - aspect
  double aspect = parameter_values::kIrisAspect.initial;
  int facets = parameter_values::kIrisFacets.initial;
};

// Which pixels count as highlights, by hue, saturation and lightness (all on a 0..1 scale, hue in
// turns). Each component has two bounds in either order, a peak (-1 lower bound, 0 middle, 1 upper
// bound) and a shaping exponent (0: the component only limits the range); the offset is added to
// both bounds.
struct HighlightSelectionParams {
  bool show_weight = false;  // the highlight view writes the weight as gray instead of colour x weight
  bool enabled = true;       // false: every weight is 0
  double hue_low = 0.0;
  double hue_high = 1.0;
  double hue_peak = 1.0;
  double hue_exponent = 0.0;
  double saturation_low = 0.0;
  double saturation_high = 1.0;
  double saturation_peak = 1.0;
  double saturation_exponent = 0.0;
  double lightness_low = parameter_values::kHighlightSelectionLow.initial / 255.0;
  double lightness_high = parameter_values::kHighlightSelectionHigh.initial / 255.0;
  double lightness_peak = parameter_values::kHighlightSelectionClimax.initial;
  double lightness_exponent = parameter_values::kHighlightSelectionSoften.initial;
  double hue_offset = 0.0;
  double saturation_offset = 0.0;
  double lightness_offset = 0.0;
};

// What lies outside the image: an EdgeMode per axis (1 extend, 2 mirror, 3 repeat, 4 the colour)
// and the outside colour on the 0..1 scale; readers scale it to the format's maximum.
struct OutsideParams {
  int mode_x = parameter_values::kOutside.initial;
  int mode_y = parameter_values::kOutside.initial;
  float red = static_cast<float>(parameter_values::kColorOutside.initial[0]);
  float green = static_cast<float>(parameter_values::kColorOutside.initial[1]);
  float blue = static_cast<float>(parameter_values::kColorOutside.initial[2]);
  float alpha = 1.0f;
};

// The iris fields come from IrisParams.
struct DepthOfFieldParams : IrisParams {
  ShowMode show = parameter_values::kShow.initial;  // any value but 1 to 7 renders nothing
  bool gamma_correction = parameter_values::kGammaCorrection.initial;
  double radius = 0.0;  // blur on top of the minimum for a level 255 levels from focal_point
  // Depth.
  bool depth_invert = parameter_values::kDepthInvert.initial;
  double depth_curve = parameter_values::kDepthCurve.initial;  // exponent of the depth-curve table
  int depth_source = 1;  // 1 and 3 the map's byte, 2 every pixel at depth 1, else depth 0
  double focal_point = parameter_values::kFocalPoint.initial;
  double depth_low = 0.0;
  double depth_high = 1.0;
  double highlight_amount = 0.0;
  HighlightSelectionParams highlight_selection;
  OutsideParams outside;
  double scale_x = 1.0;  // host image pixels per output pixel (plus the preview level)
  double scale_y = 1.0;
};

// The iris fields come from IrisParams.
struct OutOfFocusParams : IrisParams {
  ShowMode show = parameter_values::kShow.initial;
  double radius = 0.0;
  bool gamma_correction = parameter_values::kGammaCorrection.initial;
  double refract_amount = 0.0;
  int refract_samples = 0;
  OutsideParams outside;
  bool iris_color = false;
  double softness = parameter_values::kIrisSoftness.initial;
  double highlight_amount = 0.0;
  double highlight_additive = parameter_values::kHighlightAdditive.initial;
  HighlightSelectionParams highlight_selection;
  double scale_x = 1.0;
  double scale_y = 1.0;
};
