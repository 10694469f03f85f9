/*
 * Turns the image size and blur settings into the kernel window, the image extent with its margins
 * and the transform size, and fills the gamma tables. The window comes first because the kernel's
 * reach is measured inside it; that reach may then widen the image extent, from which the
 * transform size and margins follow.
 */
#include "defocus/out_of_focus_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "defocus/iris_kernel_geometry.h"
#include "effect/rec709.h"

namespace {

// Sizes beyond this are refused long before a buffer could be expressed.
constexpr double kLargest = 1 << 28;

// Starts at 2, so the result is always even and rotate_kernel can halve it. The largest extent, 3
// x 2^28, gives 2^30, which still fits an int.
int next_power_of_two(std::int64_t n) {
  std::int64_t p = 2;
  while (p < n) p *= 2;
  return static_cast<int>(p);
}

// Padded size along one axis: w + pad capped at 3w, made even. Sets *capped when the cap bit.
std::int64_t padded(std::int64_t w, std::int64_t pad, bool* capped) {
  // With w = 5 and pad = 20, 25 exceeds 15, so the cap gives 15 and evening makes it 16, one above
  // 3w.
  std::int64_t p = w + pad;
  *capped = p > 3 * w;
  if (*capped) p = 3 * w;
  return p + p % 2;
}

}  // namespace

OutOfFocusGeometry out_of_focus_geometry(int w, int h, const OutOfFocusParams& params, double kernelScale,
                                         bool hasSelection, int selectionWidth, int selectionHeight,
                                         double selectionScale) {
  OutOfFocusGeometry g;
  if (w < 1 || h < 1 || w > kLargest || h > kLargest) return g;
  const double r = params.radius;
  const double a = std::trunc(r + 1);
  const double e = std::trunc(2 * r * params.softness / (h * params.scale_y + w * params.scale_x));
  // Negated so that NaN, for instance from 0 / 0 above, is refused too before the integer casts.
  if (!(std::fabs(a) < kLargest) || !(std::fabs(e) < kLargest)) return g;
  const std::int64_t pad = 2 * (static_cast<std::int64_t>(a) + static_cast<std::int64_t>(e));
  bool cappedX = false;
  bool cappedY = false;
  const std::int64_t pw = padded(w, pad, &cappedX);
  const std::int64_t ph = padded(h, pad, &cappedY);
  g.paddedWidth = static_cast<int>(pw);
  g.paddedHeight = static_cast<int>(ph);

  // The kernel is drawn into the pw x ph window; the image needs a margin of its reach.
  const KernelReach reach = iris_kernel_reach(params, g.paddedWidth, g.paddedHeight, kernelScale,
                                              hasSelection, selectionWidth, selectionHeight, selectionScale);
  std::int64_t iw = pw;
  std::int64_t ih = ph;
  // With w = 100, pw = 112 and a reach of 10, the extent grows to 120.
  if (!cappedX) iw = std::max(pw, std::min<std::int64_t>(w + 2 * std::int64_t{reach.x}, 3 * std::int64_t{w}));
  if (!cappedY) ih = std::max(ph, std::min<std::int64_t>(h + 2 * std::int64_t{reach.y}, 3 * std::int64_t{h}));
  iw += iw % 2;
  ih += ih % 2;
  g.imageWidth = static_cast<int>(iw);
  g.imageHeight = static_cast<int>(ih);
  g.transformWidth = next_power_of_two(iw);
  g.transformHeight = next_power_of_two(ih);
  g.bufferWidth = g.transformWidth + 2;
  // An odd w leaves its spare column on the right: 122 - 101 = 21 gives 10 left, 11 right.
  g.marginX = (g.imageWidth - w) / 2;
  g.marginY = (g.imageHeight - h) / 2;
  g.valid = true;
  return g;
}

void fill_gamma_tables(float* decode, float* encode, bool gammaCorrection, double maxValue) {
  for (int i = 0; i < kTableSize; ++i) {
    const double x = i * kTableStep;
    // Without gamma correction entry 0 is exactly 0, which lets rotate_kernel skip pairs of zero
    // rows.
    decode[i] = static_cast<float>(gammaCorrection ? decode_rec709(x) : x);
    encode[i] = static_cast<float>((gammaCorrection ? encode_rec709(x) : x) * maxValue);
  }
}
