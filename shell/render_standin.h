#pragma once
// Until the effects are connected, a render copies the source into the destination.
#include "dof/render.h"
#include "imaging/copy_image_filter.h"

template <int K>
inline StatusCode Render(TalvenmarkHost* host, const RenderInputs&, HostArray<K> source,
                         HostArray<K> destination, MaskArray) {
  CopyImageFilter<HostArray<K>, HostArray<K>> copy(host, source, destination);
  return copy.execute(0, 1, -1);
}
