// The body of Render, instantiated for the formats of one element type per source file.
#pragma once

#include <cstdint>

#include "defocus/out_of_focus_effect.h"
#include "dof/depth_of_field_filter.h"
#include "hostsvc/debug_log.h"
#include "render/render.h"

template <int K>
StatusCode Render(TalvenmarkHost* host, const RenderInputs& inputs, HostArray<K> source,
                  HostArray<K> destination, MaskArray mask) {
  LogEnter("Render()\n");
  StatusCode status = host->GetNoErrorCode();
  const int W = destination.width;
  const int H = destination.height;
  const bool depthPath = mask.valid && inputs.selectionIs == 1;
  RenderInputs checked = inputs;
  // An empty output rectangle (a preview reduced beyond the image) has nothing to render.
  if (W > 0 && H > 0) {
    status = check_render_inputs(checked, W, H, mask.valid ? mask.width : 0, mask.valid ? mask.height : 0,
                                 depthPath);
  }
  if (W > 0 && H > 0 && status == status::kNoError) {
    if (depthPath) {
      DepthOfFieldFilter<HostArray<K>> effect(host);
      effect.source = source;
      effect.destination = destination;
      effect.highlightSource = source;
      effect.depthMap = mask;
      effect.params = make_depth_of_field_params(checked, W, H);
      status = effect.render(0, 1);
    } else {
      // The uniform blur; a selection, when the host gave one, may serve as the iris.
      OutOfFocusEffect<HostArray<K>, HostArray<K>, MaskArray> effect(host);
      effect.source = source;
      effect.destination = destination;
      effect.highlightSource = source;
      effect.selection = mask.valid ? mask : MaskArray{};
      effect.refractionSource = HostArray<K>{};
      effect.refractionSource.pixelBytes = static_cast<std::int32_t>(sizeof(HostPixelOf<K>));
      effect.params = make_out_of_focus_params(checked, W, H);
      status = effect.render(0, 1);
    }
  }
  GetDebugLog().Write(LogText("Render( return(", status, ") )\n"), kLogTrace);
  LogLeave();
  return static_cast<std::int16_t>(status);
}

#define DV_RENDER(K) \
  template StatusCode Render<K>(TalvenmarkHost*, const RenderInputs&, HostArray<K>, HostArray<K>, MaskArray);
