// draw_iris_kernel: draws the iris into a float work image, the IrisKernelImage. It is the
// kernel the uniform blur convolves the image with and the picture of the iris view.
//
// IrisKernelImage (values in 0 .. maxValue: 1 for the convolution's kernel, the format's maximum
// for the iris view), centred on pixel
// (width / 2, height / 2):
//   - polygon road (no selection data): every colour channel holds the iris value of
//     BuildIrisShape times max: the coverage by the polygon with the border ring shaded (above
//     max only for an iris of total coverage below one pixel, scaled to a total of one). Only
//     the iris rows are written, from column 0 up to each row's last change point; layouts with
//     alpha are first filled with colour 0 and alpha max, layouts without alpha must arrive
//     cleared;
//   - selection road: the selection resampled so that its shorter side spans d + 1 pixels of the
//     full image, its centre on the kernel's centre, 0 .. 255 becoming 0 .. max, then the colour
//     step: without iris_color every colour channel becomes the gray value of the channels
//     (times alpha / max where there is alpha); with alpha the colour is then multiplied by
//     alpha / max and alpha becomes max;
//   - then, when the glow radius g (iris_kernel_geometry) is above 0, softened in place by
//     GlowFilter with radius g / scale_x across and g / scale_y down.
// The image is not normalised. Progress: the drawing reports within the steps 3 step, 3 step + 1
// and 3 step + 2 of 3 total (the resampling, the fill or the colour step, the glow); the iris
// builder's per-row checks go to Progress with thread index 1 and move no progress bar.
// Memory: one block of IrisShapeSize bytes from the host (refused or inexpressible:
// GetOutOfMemoryCode with the image untouched), freed on every path; the resampler and the glow
// take and free their own. Runs on the calling thread; the resampler, the fill and the glow
// spread their rows over the pool.
#pragma once

#include "defocus/iris_kernel_geometry.h"
#include "effect/settings.h"
#include "hostsvc/talvenmark_host.h"
#include "imaging/formats.h"
#include "imaging/pixel.h"

// Draws the IrisKernelImage into `kernel`, a packed float work image of any work layout, in the
// range 0 .. maxValue. Compiled once per work layout (iris_kernel.cpp).
template <class Kernel>
[[nodiscard]] StatusCode draw_iris_kernel(int step, int total, TalvenmarkHost* host, Kernel kernel,
                                          MaskArray selection, OutOfFocusParams params,
                                          double maxValue = 1.0);

#define DV_DECLARE_IRIS_KERNEL(K)                                                                    \
  extern template StatusCode draw_iris_kernel<WorkArray<K>>(int, int, TalvenmarkHost*, WorkArray<K>, \
                                                            MaskArray, OutOfFocusParams, double);
DV_FOR_EACH_WORK_LAYOUT(DV_DECLARE_IRIS_KERNEL)
#undef DV_DECLARE_IRIS_KERNEL
