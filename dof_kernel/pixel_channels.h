// The channels the tile kernel carries: colour channels in layout order, then alpha where the pixel
// has one. KernelForm is what the kernel's per-format passes are compiled for (the element type and
// maximum are run-time facts of the pixel codec); KernelChannels gives the same facts for a host
// pixel type.
#pragma once

#include "dof_kernel/kernel.h"
#include "imaging/pixel.h"

template <int Colors, bool Alpha, bool Float>
struct KernelForm {
  static constexpr int kColors = Colors;
  static constexpr bool kAlpha = Alpha;
  static constexpr bool kFloat = Float;
  static constexpr int kCount = kColors + (kAlpha ? 1 : 0);
  // The clamp of the composite: integer formats every channel, float formats alpha only.
  static constexpr CompositeClamp kClamp =
      !Float ? CompositeClamp::kAll : (kAlpha ? CompositeClamp::kAlpha : CompositeClamp::kNone);
};

template <class Pixel>
struct KernelChannels : KernelForm<Pixel::kColors, Pixel::kHasAlpha, Pixel::kIsFloat> {
  static constexpr double kMax = Pixel::kMaxValue;
  // Element index of carried channel c.
  static constexpr int element(int c) {
    return c < Pixel::kColors ? Pixel::Layout::kColorIndex[c] : Pixel::kAlphaIndex;
  }
};
