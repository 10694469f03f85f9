// Render for each of the 18 host pixel formats: the parameter values become a settings block and
// the effect runs once on the host's arrays. The body is compiled once; each format's Render
// only names its codec.
#include "render/render.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "defocus/out_of_focus_core.h"
#include "dof/depth_of_field_core.h"
#include "hostsvc/debug_log.h"
#include "imaging/formats.h"
#include "imaging/pixel.h"
#include "imaging/pixel_codec.h"

namespace {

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
  p.lightness_low = in.highlightSelectionLow * kInverse255;
  p.lightness_high = in.highlightSelectionHigh * kInverse255;
  p.lightness_peak = in.highlightSelectionClimax;
  p.lightness_exponent = in.highlightSelectionSoften;
  p.hue_offset = 0.0;
  p.saturation_offset = 0.0;
  p.lightness_offset = 0.0;
  return p;
}

// The iris settings that both parameter sets carry.
void set_iris(IrisParams& p, const RenderInputs& in) {
  p.round_facets = in.irisRoundFacets;
  p.border = in.irisBorder;
  p.border_brightness = in.irisBorderBrightness;
  p.angle = render_angle(in.irisAngle);
  p.aspect = in.irisAspect;
  p.facets = in.irisFacets;
}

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

// The model's bounds of each double that Render reads: a value below `low` is raised to it and one
// above `high` lowered to it, as the parameter's validation does; an end the model does not clamp
// is infinite (Radius, the highlight amounts, DepthCurve, IrisSoftness and HighlightSelectionSoften
// have a lower bound only, IrisAngle and FocalPoint none).
struct DoubleRange {
  double RenderInputs::*field;
  double low;
  double high;
};
constexpr double kOpen = std::numeric_limits<double>::infinity();
constexpr DoubleRange clamped(double RenderInputs::*field, const NumberValues<double>& values) {
  return {field, values.clampMin ? values.min : -kOpen, values.clampMax ? values.max : kOpen};
}
namespace pv = parameter_values;

// Radius is given on a scale where this many units span the image diagonal, so that the blur
// follows the image size (and the preview the final image).
constexpr double kRadiusScale = 800.0;
constexpr double kPi = 3.141592653589793;
constexpr double kTurnsPerDegree = 1.0 / 360.0;
constexpr DoubleRange kDoubleRanges[] = {
    clamped(&RenderInputs::radius, pv::kRadius),
    clamped(&RenderInputs::irisAngle, pv::kIrisAngle),
    clamped(&RenderInputs::irisRoundFacets, pv::kIrisRoundFacets),
    clamped(&RenderInputs::irisBorder, pv::kIrisBorder),
    clamped(&RenderInputs::irisBorderBrightness, pv::kIrisBorderBrightness),
    clamped(&RenderInputs::irisAspect, pv::kIrisAspect),
    clamped(&RenderInputs::irisSoftness, pv::kIrisSoftness),
    clamped(&RenderInputs::depthCurve, pv::kDepthCurve),
    clamped(&RenderInputs::focalPoint, pv::kFocalPoint),
    clamped(&RenderInputs::highlightPreservative, pv::kHighlightPreservative),
    clamped(&RenderInputs::highlightAdditive, pv::kHighlightAdditive),
    clamped(&RenderInputs::highlightSelectionLow, pv::kHighlightSelectionLow),
    clamped(&RenderInputs::highlightSelectionHigh, pv::kHighlightSelectionHigh),
    clamped(&RenderInputs::highlightSelectionSoften, pv::kHighlightSelectionSoften),
    clamped(&RenderInputs::highlightSelectionClimax, pv::kHighlightSelectionClimax),
};
// The check below raises IrisFacets to its minimum and leaves larger values, as the model does.
static_assert(pv::kIrisFacets.clampMin && !pv::kIrisFacets.clampMax);

// The body of Render for the format of `codec`.
StatusCode render_views(TalvenmarkHost* host, const RenderInputs& inputs, const PixelCodec& codec,
                        const PixelView& source, const PixelView& destination, const MaskArray& mask) {
  LogEnter("Render()\n");
  StatusCode status = host->GetNoErrorCode();
  const int W = destination.width;
  const int H = destination.height;
  const bool depthPath = mask.valid && inputs.selectionIs == pv::kSelectionIsDepthMap;
  RenderInputs checked = inputs;
  // An empty output rectangle (a preview reduced beyond the image) has nothing to render.
  if (W > 0 && H > 0) {
    status = check_render_inputs(checked, W, H, mask.valid ? mask.width : 0, mask.valid ? mask.height : 0,
                                 depthPath);
  }
  if (W > 0 && H > 0 && status == status::kNoError) {
    if (depthPath) {
      DepthOfFieldCore effect(host, codec);
      effect.params = make_depth_of_field_params(checked, W, H);
      status = effect.render_arrays({source, destination, source, mask, PixelView{}});
    } else {
      // The uniform blur; a selection, when the host gave one, may serve as the iris. No
      // refraction source: the pass is not run.
      OutOfFocusCore effect(host, codec);
      effect.params = make_out_of_focus_params(checked, W, H);
      status =
          effect.render_arrays({source, destination, source, PixelView{}, mask.valid ? mask : MaskArray{}});
    }
  }
  GetDebugLog().Write(LogText("Render( return(", status, ") )\n"), kLogTrace);
  LogLeave();
  return static_cast<std::int16_t>(status);
}

}  // namespace

template <PixelFormat K>
StatusCode Render(TalvenmarkHost* host, const RenderInputs& inputs, HostArray<K> source,
                  HostArray<K> destination, MaskArray mask) {
  return render_views(host, inputs, pixel_codec<HostPixelOf<K>>(), view_of(source), view_of(destination),
                      mask);
}

#define DV_RENDER(K) \
  template StatusCode Render<K>(TalvenmarkHost*, const RenderInputs&, HostArray<K>, HostArray<K>, MaskArray);
DV_FOR_EACH_FORMAT(DV_RENDER)
#undef DV_RENDER

// Why each field is clamped or refused:
// - A double that is not finite is refused. The parameter model rejects such a value and keeps
//   the one it had, which Render does not know, and no clamp gives a NaN a meaning; beyond the
//   model every reader would have to guard its own arithmetic against it.
// - A finite double beyond a bound the model clamps to, and IrisFacets below 3, are clamped:
//   the model would store the bound for that value, so the picture is the plug-in's own.
// - A Show outside the path's list (1..7 on the depth path, 1..4 on the uniform path) is refused:
//   no entry stands for it, and the path would otherwise succeed having written nothing or
//   render a view that was not asked for.
// - Scales below 1 and a negative preview level are refused. The plug-in asks the host for the
//   image divided by the scale and coarsens a preview by raising the level from 0, so neither
//   can arise from a host that delivered what was asked; there is no picture they stand for.
// - The full-size extents are computed in 64 bits and must stay within kLargestRenderExtent: a
//   16-bit host record describes at most 32767 pixels a side, and the effects turn these
//   products into ints (the selection's zoom) and sizes. Beyond it the render is too large,
//   which is the out-of-memory status like every other size the effects cannot express.
StatusCode check_render_inputs(RenderInputs& in, int width, int height, int maskWidth, int maskHeight,
                               bool depthPath) {
  for (const DoubleRange& range : kDoubleRanges) {
    double& value = in.*range.field;
    if (!std::isfinite(value)) return status::kBadParameters;
    value = std::min(std::max(value, range.low), range.high);
  }
  for (double& component : in.colorOutside) {
    if (!std::isfinite(component)) return status::kBadParameters;
    component = std::min(std::max(component, 0.0), 1.0);
  }
  in.irisFacets = std::max(in.irisFacets, pv::kIrisFacets.min);
  if (in.show < 1 || in.show > (depthPath ? kDepthPathViews : kUniformPathViews))
    return status::kBadParameters;
  if (in.scaleX < 1 || in.scaleY < 1 || in.previewLevel < 0) return status::kBadParameters;
  const std::int64_t level = depthPath ? in.previewLevel : 0;
  const std::int64_t sx = std::int64_t{in.scaleX} + level;
  const std::int64_t sy = std::int64_t{in.scaleY} + level;
  const std::int64_t across = std::max(width, maskWidth);
  const std::int64_t down = std::max(height, maskHeight);
  if (across * sx > kLargestRenderExtent || down * sy > kLargestRenderExtent) return status::kOutOfMemory;
  return status::kNoError;
}

DepthOfFieldParams make_depth_of_field_params(const RenderInputs& in, int width, int height) {
  DepthOfFieldParams p;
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
  p.highlight_selection = highlight_selection(in, in.show == depth_view::kHighlightWeight);
  p.outside = outside(in);
  p.scale_x = sx;
  p.scale_y = sy;
  return p;
}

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
  p.highlight_selection = highlight_selection(in, in.show == uniform_view::kHighlightWeight);
  p.scale_x = in.scaleX;
  p.scale_y = in.scaleY;
  return p;
}

double render_radius(double radius, int width, int height, int sx, int sy) {
  const double hh = static_cast<double>(std::int64_t{height} * height);
  const double ww = static_cast<double>(std::int64_t{width} * width);
  return std::sqrt(hh * sy * sy + ww * sx * sx) * radius / kRadiusScale;
}

// The remainder of a whole number of turns first: std::fmod is exact, so every angle gives the
// iris of its remainder in (-360, 360), and angles within one turn are converted as they come.
// Converted whole, a huge angle would keep only a few bits of its direction after the product.
double render_angle(double degrees) { return std::fmod(degrees, 360.0) * (-kPi) * 2.0 * kTurnsPerDegree; }
