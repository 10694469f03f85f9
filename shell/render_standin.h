#pragma once
// Until the effects are connected, a render copies the source rows into the destination.
#include <cstring>
#include <utility>

#include "dof/render.h"

template <int K>
inline StatusCode Render(TalvenmarkHost* host, const RenderInputs&, HostArray<K> source,
                         HostArray<K> destination, MaskArray) {
  for (int y = 0; y < destination.height; ++y)
    std::memcpy(destination.row(y), source.row(y), std::size_t(destination.width) * destination.pixelBytes);
  return host->GetNoErrorCode();
}
