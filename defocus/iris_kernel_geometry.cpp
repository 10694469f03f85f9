#include "defocus/iris_kernel_geometry.h"

#include <algorithm>
#include <cmath>

IrisKernelGeometry iris_kernel_geometry(const OutOfFocusParams& params, int width, int height,
                                        double kernelScale) {
  const double sx = params.scale_x;
  const double sy = params.scale_y;
  IrisKernelGeometry g;
  double d = 2 * params.radius;
  if (params.show == uniform_view::kIris) {
    const double W = width * sx;
    const double H = height * sy;
    d = 2 * iris_view_radius(W, H);
    if (2 * d > W) d = W * 0.5 - 1;
    if (2 * d > H) d = H * 0.5 - 1;
  }
  g.diameter = d;
  const double D = d + 2 - 2 * std::fabs(params.aspect);
  g.radiusX = D / (2 * sx * kernelScale) * (1 + params.aspect);
  const double ry = D / (2 * sy) * (1 - params.aspect);
  g.ratio = g.radiusX != 0 ? ry / g.radiusX : ry;
  if (!(g.ratio > 0.05)) g.ratio = 0.05;
  g.glowRadius = 2 * d * params.softness / (width * sx + height * sy);
  return g;
}

SelectionZoom selection_zoom(const OutOfFocusParams& params, double diameter, int selectionWidth,
                             int selectionHeight, double kernelScale, double selectionScale) {
  // a: the selection's shorter side in full-image pixels, truncated.
  int a = static_cast<int>(selectionWidth * params.scale_x);
  if (a > selectionHeight * params.scale_y) a = static_cast<int>(selectionHeight * params.scale_y);
  const double zoom = a / (diameter + 1);
  return {zoom * kernelScale / selectionScale, zoom};
}

namespace {

// Whole pixels reached by a value that a reach of `r` pixels covers, limited to `cap`.
int whole_reach(double r, int cap) {
  if (!(r < cap)) return cap;  // NaN and everything at or beyond the cap
  return std::min(cap, static_cast<int>(std::ceil(std::max(r, 0.0))));
}

}  // namespace

KernelReach iris_kernel_reach(const OutOfFocusParams& params, int width, int height, double kernelScale,
                              bool hasSelection, int selectionWidth, int selectionHeight,
                              double selectionScale) {
  const IrisKernelGeometry g = iris_kernel_geometry(params, width, height, kernelScale);
  double rx = 0;
  double ry = 0;
  if (hasSelection) {
    // A kernel pixel averages a box one selection pixel wider than its footprint, centred
    // (x - width / 2) z.x + selectionWidth / 2; it is not 0 while that box overlaps the selection.
    const SelectionZoom z =
        selection_zoom(params, g.diameter, selectionWidth, selectionHeight, kernelScale, selectionScale);
    rx = selectionWidth / (2 * z.x) + 0.5 + 0.5 / z.x + 1;
    ry = selectionHeight / (2 * z.y) + 0.5 + 0.5 / z.y + 1;
  } else {
    // The polygon lies within the ellipse of radii rx and rx x ratio, and its coverage is 0 at
    // every pixel centre outside it.
    rx = std::floor(g.radiusX);
    ry = std::floor(g.radiusX * std::max(g.ratio, 0.05));
  }
  if (g.glowRadius > 0) {
    // A glow pass of radius rho reaches ceil(rho) samples further (the taps at trunc(rho) + 1
    // weigh frac(rho) / 2).
    rx += std::ceil(g.glowRadius / params.scale_x);
    ry += std::ceil(g.glowRadius / params.scale_y);
  }
  return {whole_reach(rx, width / 2 + 1), whole_reach(ry, height / 2 + 1)};
}
