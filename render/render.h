// The bridge from the plug-in's parameter values to the image effects: one Render per host
// pixel format, chosen once per render by the shell.
#pragma once

#include "effect/parameter_values.h"
#include "effect/settings.h"
#include "hostsvc/talvenmark_host.h"
#include "imaging/host_memory.h"
#include "imaging/pixel.h"

// The parameter values and host-adapter facts one render reads, copied from the plug-in object
// on the host's thread before any work starts. The values start where the parameters start.
struct RenderInputs {
  int selectionIs = parameter_values::kSelectionIs.initial;  // 1 depth map, 2 iris
  ShowMode show = parameter_values::kShow.initial;           // 1-based entry of the Show list
  double radius = parameter_values::kRadius.initial;
  bool gammaCorrection = parameter_values::kGammaCorrection.initial;
  int irisFacets = parameter_values::kIrisFacets.initial;
  double irisAngle = parameter_values::kIrisAngle.initial;  // degrees
  double irisRoundFacets = parameter_values::kIrisRoundFacets.initial;
  double irisBorder = parameter_values::kIrisBorder.initial;
  double irisBorderBrightness = parameter_values::kIrisBorderBrightness.initial;
  double irisAspect = parameter_values::kIrisAspect.initial;
  double irisSoftness = parameter_values::kIrisSoftness.initial;
  bool depthInvert = parameter_values::kDepthInvert.initial;
  double depthCurve = parameter_values::kDepthCurve.initial;
  double focalPoint = parameter_values::kFocalPoint.initial;
  double highlightPreservative = parameter_values::kHighlightPreservative.initial;
  double highlightAdditive = parameter_values::kHighlightAdditive.initial;
  double highlightSelectionLow = parameter_values::kHighlightSelectionLow.initial;
  double highlightSelectionHigh = parameter_values::kHighlightSelectionHigh.initial;
  double highlightSelectionSoften = parameter_values::kHighlightSelectionSoften.initial;
  double highlightSelectionClimax = parameter_values::kHighlightSelectionClimax.initial;
  int outside = parameter_values::kOutside.initial;  // EdgeMode 1..4
  double colorOutside[3] = {parameter_values::kColorOutside.initial[0],
                            parameter_values::kColorOutside.initial[1],
                            parameter_values::kColorOutside.initial[2]};
  int scaleX = 1;  // full image size / delivered size, integer
  int scaleY = 1;
  int previewLevel = 0;

  bool operator==(const RenderInputs&) const = default;
};

// Renders `destination` from `source`; the mask is the selection (valid when the host gave one).
// The inputs are checked first (check_render_inputs): a block that cannot be rendered returns its
// status with nothing written. Otherwise returns the first status other than the host's no-error
// status.
template <PixelFormat K>
[[nodiscard]] StatusCode Render(TalvenmarkHost* host, const RenderInputs& inputs, HostArray<K> source,
                                HostArray<K> destination, MaskArray mask);

// Brings `inputs` into the ranges the plug-in's parameter model produces, or refuses them, for a
// width x height output and, when `maskWidth` is above 0, a selection of that size:
//   every double must be finite, else status::kBadParameters;
//   the doubles the model clamps are clamped alike (the bounds and clamped ends of
//   parameter_values.h), IrisFacets is raised to its minimum;
//   Show must be an entry of the path's list, 1..kDepthPathViews on the depth path (a mask
//   used as depth map) and 1..kUniformPathViews on the uniform path, else status::kBadParameters;
//   scaleX, scaleY must be 1 or more and previewLevel 0 or more, else status::kBadParameters;
//   the full-size extents (width and maskWidth times scaleX, heights times scaleY, the preview
//   level added on the depth path) must not exceed kLargestRenderExtent, else
//   status::kOutOfMemory, the status of every size too large to render.
// The other list values (SelectionIs, Outside) stay: the effects give every int a meaning.
// Returns the no-error status when the (possibly clamped) inputs can be rendered.
inline constexpr long long kLargestRenderExtent = kLargestExtent;
inline constexpr int kDepthPathViews = depth_view::kSharpness;            // the last depth view
inline constexpr int kUniformPathViews = uniform_view::kHighlightWeight;  // the last uniform view
[[nodiscard]] StatusCode check_render_inputs(RenderInputs& inputs, int width, int height, int maskWidth,
                                             int maskHeight, bool depthPath);

// The settings blocks of one render of a W x H output: the radius in pixels of the full-size image
// is sqrt(H^2 sy^2 + W^2 sx^2) x Radius / 800, with sx, sy the scale factors plus, on the depth
// path only, the preview level; the angle is IrisAngle in radians with its sign inverted, taken
// of its remainder of a whole turn (std::fmod(IrisAngle, 360), exact), so that any angle gives the
// iris of its remainder.
DepthOfFieldParams make_depth_of_field_params(const RenderInputs& inputs, int width, int height);
OutOfFocusParams make_out_of_focus_params(const RenderInputs& inputs, int width, int height);
double render_radius(double radius, int width, int height, int sx, int sy);
double render_angle(double degrees);
