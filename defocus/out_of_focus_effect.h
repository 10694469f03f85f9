// OutOfFocusEffect: the effect object of the path without a depth map, the counterpart of
// DepthOfFieldFilter. Its caller fills its arrays and settings and calls render once.
//
// The template only names the pixel format: it hands the arrays, with the format's codec, to
// OutOfFocusCore (out_of_focus_core.h), which does all the work once for every format. Render,
// which holds the arrays as views already, builds the core itself.
#pragma once

#include <type_traits>

#include "defocus/out_of_focus_core.h"
#include "imaging/pixel_codec.h"

template <class Src, class Dst, class Mask>
class OutOfFocusEffect : public OutOfFocusCore {
 public:
  using HostPixel = typename Src::Pixel;
  static_assert(std::is_same_v<Src, Dst> && Src::kStrided && std::is_same_v<Mask, MaskArray>,
                "source and destination are the format's host arrays, the selection the host's mask");

  explicit OutOfFocusEffect(TalvenmarkHost* host_) : OutOfFocusCore(host_, pixel_codec<HostPixel>()) {}

  // The whole render. Returns the no-error status or the first other
  // status of a step.
  [[nodiscard]] StatusCode render() {
    return render_arrays({view_of(source), view_of(destination), view_of(highlightSource),
                          view_of(refractionSource), selection});
  }

  Src source;
  Dst destination;
  Src highlightSource;
  Mask selection;
  Src refractionSource;
};
