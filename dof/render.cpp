// Render for each of the 18 host pixel formats: the parameter values become a settings block and
// the effect runs once on the host's arrays.
#include "dof/render.h"

#include <cmath>
#include <cstdint>
#include <sstream>

#include "shell/debug_log.h"

namespace {

// Hue and saturation get their full range with exponent 0, so only the lightness fields vary with
// the inputs.
HighlightSelectionParams highlight_selection(const RenderInputs& in, bool showWeight) {
  HighlightSelectionParams p;
  p.show_weight = showWeight;
  p.enabled = true;
  p.hue_low = 0.0;
  p.hue_high = 1.0;
  p.hue_peak = 1.0;
  p.hue_exponent = 0.0;
  p.saturation_low = 0.0;
  p.saturation_high = 1.0;
  p.saturation_peak = 1.0;
  p.saturation_exponent = 0.0;
  // The bounds come on a 0..255 scale and are brought to 0..1: 200 becomes about 0.784 and 255
  // becomes 1. The peak and exponent below pass unscaled.
  p.lightness_low = in.highlightSelectionLow * 0.00392156862745098;
  p.lightness_high = in.highlightSelectionHigh * 0.00392156862745098;
  p.lightness_peak = in.highlightSelectionClimax;
  p.lightness_exponent = in.highlightSelectionSoften;
  p.hue_offset = 0.0;
  p.saturation_offset = 0.0;
  p.lightness_offset = 0.0;
  return p;
}

// The iris settings that both parameter sets carry.
template <class Params>
void set_iris(Params& p, const RenderInputs& in) {
  p.round_facets = in.irisRoundFacets;
  p.border = in.irisBorder;
  p.border_brightness = in.irisBorderBrightness;
  p.angle = render_angle(in.irisAngle);
  p.aspect = in.irisAspect;
  p.facets = in.irisFacets;
}

// One mode serves both axes, and the outside colour is given an alpha of 1 whatever the inputs
// hold.
OutsideParams outside(const RenderInputs& in) {
  OutsideParams o;
  o.mode_x = in.outside;
  o.mode_y = in.outside;
  o.red = static_cast<float>(in.colorOutside[0]);
  o.green = static_cast<float>(in.colorOutside[1]);
  o.blue = static_cast<float>(in.colorOutside[2]);
  o.alpha = 1.0f;
  return o;
}

}  // namespace

DepthOfFieldParams make_depth_of_field_params(const RenderInputs& in, int width, int height) {
  DepthOfFieldParams p;
  // The same sums feed the radius and scale_x / scale_y, and must stay in step: scaleX 2 with
  // previewLevel 1 counts as 3 in both.
  const int sx = in.scaleX + in.previewLevel;
  const int sy = in.scaleY + in.previewLevel;
  p.show = in.show;
  p.gamma_correction = in.gammaCorrection;
  p.radius = render_radius(in.radius, width, height, sx, sy);
  set_iris(p, in);
  p.depth_invert = in.depthInvert;
  p.depth_curve = in.depthCurve;
  p.depth_source = 1;
  p.focal_point = in.focalPoint;
  p.depth_low = 0.0;
  p.depth_high = 1.0;
  p.highlight_amount = in.highlightPreservative;
  // The Show entry that turns the weight display on differs by effect: 5 here, 4 in
  // make_out_of_focus_params.
  p.highlight_selection = highlight_selection(in, in.show == 5);
  p.outside = outside(in);
  p.scale_x = sx;
  p.scale_y = sy;
  return p;
}

// Takes the softness and additive highlight inputs, which the depth settings leave out, and sets
// the refraction fields to zero.
OutOfFocusParams make_out_of_focus_params(const RenderInputs& in, int width, int height) {
  OutOfFocusParams p;
  p.show = in.show;
  p.radius = render_radius(in.radius, width, height, in.scaleX, in.scaleY);
  p.gamma_correction = in.gammaCorrection;
  p.refract_amount = 0.0;
  p.refract_samples = 0;
  p.outside = outside(in);
  p.iris_color = false;
  p.softness = in.irisSoftness;
  set_iris(p, in);
  p.highlight_amount = in.highlightPreservative;
  p.highlight_additive = in.highlightAdditive;
  p.highlight_selection = highlight_selection(in, in.show == 4);
  p.scale_x = in.scaleX;
  p.scale_y = in.scaleY;
  return p;
}

// Scales the radius by the full-size diagonal over 800. An 800 x 600 image at scale 1 has diagonal
// 1000, so radius 5 gives 6.25; its 400 x 300 reduction at scale 2 gives 6.25 as well, which keeps
// previews consistent with the full render.
double render_radius(double radius, int width, int height, int sx, int sy) {
  // Squared in 64 bits, since a side of 50000 already overflows a 32-bit int; the scale factors
  // then multiply as doubles.
  const double hh = static_cast<double>(std::int64_t{height} * height);
  const double ww = static_cast<double>(std::int64_t{width} * width);
  return std::sqrt(hh * sy * sy + ww * sx * sx) * radius / std::sqrt(640000.0);
}

// Multiplies by -2 pi / 360, so 90 degrees becomes about -1.571.
double render_angle(double degrees) { return degrees * (-3.141592653589793) * 2.0 * 0.002777777777777778; }
