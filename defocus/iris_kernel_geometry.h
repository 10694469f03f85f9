// The size of the iris that draw_iris_kernel draws, and how far from its centre the drawing can
// leave anything but 0. Plain code, shared by the drawing and by the convolution's margins.
#pragma once

#include "effect/settings.h"

struct IrisKernelGeometry {
  double diameter = 0.0;    // d, in pixels of the full image
  double radiusX = 0.0;     // rx, the polygon's x radius in pixels of the kernel image
  double ratio = 1.0;       // y radius / x radius, at least 0.05
  double glowRadius = 0.0;  // g, the softening radius in full-image pixels (0: no softening)
};

// For a kernel image of width x height pixels at `kernelScale`, with sx, sy = scale_x, scale_y:
//   d = 2 radius, or in the iris view (show 2) 100 (W sx / 640 + H sy / 480), halved to
//       W sx / 2 - 1 when 2d > W sx, then to H sy / 2 - 1 when 2d > H sy;
//   D = d + 2 - 2 |aspect|;  rx = D / (2 sx kernelScale) (1 + aspect);  ry = D / (2 sy) (1 - aspect);
//   ratio = ry / rx (ry when rx is 0), raised to 0.05;  g = 2 d softness / (W sx + H sy).
IrisKernelGeometry iris_kernel_geometry(const OutOfFocusParams& params, int width, int height,
                                        double kernelScale);

// Half-extents, in kernel pixels, of the region around the centre (width / 2, height / 2) that
// can hold values other than 0 after draw_iris_kernel: columns centre - x .. centre + x and rows
// centre - y .. centre + y. An upper bound, clipped to the image. `hasSelection` selects the
// selection road for a selection of selectionWidth x selectionHeight at selectionScale.
struct KernelReach {
  int x = 0;
  int y = 0;
};
KernelReach iris_kernel_reach(const OutOfFocusParams& params, int width, int height, double kernelScale,
                              bool hasSelection, int selectionWidth, int selectionHeight,
                              double selectionScale);

// The step of the selection road in selection pixels per kernel pixel (x and y), so that the
// selection's shorter side spans d + 1 pixels of the full image.
struct SelectionZoom {
  double x = 1.0;
  double y = 1.0;
};
SelectionZoom selection_zoom(const OutOfFocusParams& params, double diameter, int selectionWidth,
                             int selectionHeight, double kernelScale, double selectionScale);
