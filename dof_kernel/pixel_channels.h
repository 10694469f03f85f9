// The channels the tile kernel carries for a host pixel type: its colour channels in layout order,
// then alpha where the pixel has one.
#pragma once

#include "dof_kernel/kernel.h"
#include "imaging/pixel.h"

template <class Pixel>
struct KernelChannels {
  static constexpr int kColors = Pixel::kColors;
  static constexpr bool kAlpha = Pixel::kHasAlpha;
  static constexpr int kCount = kColors + (kAlpha ? 1 : 0);
  static constexpr double kMax = Pixel::kMaxValue;
  // Element index of carried channel c.
  static constexpr int element(int c) {
    return c < kColors ? Pixel::Layout::kColorIndex[c] : Pixel::kAlphaIndex;
  }
  // The clamp of the composite: integer formats every channel, float formats alpha only.
  static constexpr CompositeClamp kClamp =
      !Pixel::kIsFloat ? CompositeClamp::kAll : (kAlpha ? CompositeClamp::kAlpha : CompositeClamp::kNone);
};
