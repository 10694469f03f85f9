// The body of Render, instantiated for the formats of one element type per source file.
#pragma once

#include <cstdint>
#include <sstream>

#include "dof/depth_of_field_filter.h"
#include "dof/render.h"
#include "imaging/copy_image_filter.h"
#include "shell/debug_log.h"

template <int K>
StatusCode Render(TalvenmarkHost* host, const RenderInputs& inputs, HostArray<K> source,
                  HostArray<K> destination, MaskArray mask) {
  LogEnter(std::ostringstream("Render()\n"));
  StatusCode status = host->GetNoErrorCode();
  const int W = destination.width;
  const int H = destination.height;
  // An empty output rectangle (a preview reduced beyond the image) has nothing to render.
  if (W > 0 && H > 0) {
    if (mask.valid && inputs.selectionIs == 1) {
      DepthOfFieldFilter<HostArray<K>> effect(host);
      effect.source = source;
      effect.destination = destination;
      effect.highlightSource = source;
      effect.depthMap = mask;
      effect.params = make_depth_of_field_params(inputs, W, H);
      status = effect.render(0, 1);
    } else {
      // The uniform blur without a depth map; until it is connected the image passes unchanged.
      CopyImageFilter<HostArray<K>, HostArray<K>> copy(host, source, destination);
      status = copy.execute(0, 1, -1);
    }
  }
  std::ostringstream line;
  line << "Render( return(" << status << ") )\n";
  GetDebugLog().Write(line, kLogTrace);
  LogLeave();
  return static_cast<std::int16_t>(status);
}

#define DV_RENDER(K) \
  template StatusCode Render<K>(TalvenmarkHost*, const RenderInputs&, HostArray<K>, HostArray<K>, MaskArray);
