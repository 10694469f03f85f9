// The bridge from the plug-in's parameter values to the image effects: one Render per host
// pixel format, chosen once per render by the shell.
#pragma once

#include "dof/settings.h"
#include "imaging/pixel.h"
#include "shell/talvenmark_host.h"

// The parameter values and host-adapter facts one render reads, copied from the plug-in object
// on the host's thread before any work starts.
struct RenderInputs {
  int selectionIs = 1;  // 1 depth map, 2 iris
  int show = 1;         // 1-based entry of the Show list
  double radius = 5.0;
  bool gammaCorrection = true;
  int irisFacets = 5;
  double irisAngle = 0.0;  // degrees
  double irisRoundFacets = 1.0;
  double irisBorder = 0.2;
  double irisBorderBrightness = 0.0;
  double irisAspect = 0.0;
  double irisSoftness = 0.0;
  bool depthInvert = false;
  double depthCurve = 1.0;
  double focalPoint = 255.0;
  double highlightPreservative = 5.0;
  double highlightAdditive = 0.0;
  double highlightSelectionLow = 200.0;
  double highlightSelectionHigh = 255.0;
  double highlightSelectionSoften = 0.0;
  double highlightSelectionClimax = 0.0;
  int outside = 2;  // EdgeMode 1..4
  double colorOutside[3] = {1.0, 1.0, 1.0};
  int scaleX = 1;  // full image size / delivered size, integer
  int scaleY = 1;
  int previewLevel = 0;

  bool operator==(const RenderInputs&) const = default;
};

// Renders `destination` from `source`; the mask is the selection (valid when the host gave one).
// The inputs are checked first (check_render_inputs): a block that cannot be rendered returns its
// status with nothing written. Otherwise returns the first status other than the host's no-error
// status.
template <int K>
[[nodiscard]] StatusCode Render(TalvenmarkHost* host, const RenderInputs& inputs, HostArray<K> source,
                                HostArray<K> destination, MaskArray mask);

// Brings `inputs` into the ranges the plug-in's parameter model produces, or refuses them, for a
// width x height output and, when `maskWidth` is above 0, a selection of that size:
//   every double must be finite, else status::kBadParameters;
//   the doubles the model clamps are clamped alike (bounds of the model's table), IrisFacets is
//   raised to 3;
//   scaleX, scaleY must be 1 or more and previewLevel 0 or more, else status::kBadParameters;
//   the full-size extents (width and maskWidth times scaleX, heights times scaleY, the preview
//   level added on the depth path) must not exceed kLargestRenderExtent, else
//   status::kOutOfMemory, the status of every size too large to render.
// The list values (SelectionIs, Show, Outside) stay: the effects give every int a meaning.
// Returns the no-error status when the (possibly clamped) inputs can be rendered.
inline constexpr long long kLargestRenderExtent = 1LL << 30;
[[nodiscard]] StatusCode check_render_inputs(RenderInputs& inputs, int width, int height, int maskWidth,
                                             int maskHeight, bool depthPath);

// The settings blocks of one render of a W x H output: the radius in pixels of the full-size image
// is sqrt(H^2 sy^2 + W^2 sx^2) x Radius / 800, with sx, sy the scale factors plus, on the depth
// path only, the preview level; the angle is IrisAngle in radians with its sign inverted.
DepthOfFieldParams make_depth_of_field_params(const RenderInputs& inputs, int width, int height);
OutOfFocusParams make_out_of_focus_params(const RenderInputs& inputs, int width, int height);
double render_radius(double radius, int width, int height, int sx, int sy);
double render_angle(double degrees);
