// The conversion of a successful preview render into the preview buffer, in the byte and row
// order of the display path in use: red first and top-down for the host's displayPixels, blue
// first and bottom-up for the bitmap stretch.
#include "ui/interface_internal.h"
#include "ui/preview_pixels.h"

void pfPreviewWin32::DrawToPreview() {
  LogTrace("pfPreviewWin32::DrawToPreview()");
  const ps::FilterRecord* r = m_pFilterRecord;
  preview::RenderedImage image;
  image.data = r->outData;
  image.rowBytes = r->outRowBytes;
  image.width = r->outRect.right - r->outRect.left;
  image.height = r->outRect.bottom - r->outRect.top;
  image.planes = r->planes;
  image.imageMode = r->imageMode;
  image.layerPlanes = r->inLayerPlanes;
  image.transparencyPlanes = r->inTransparencyMask;
  image.nonLayerPlanes = r->inNonLayerPlanes;
  image.depth = r->depth;
  image.documentWidth = r->imageSize.h;
  image.documentHeight = r->imageSize.v;
  // The buffer was allocated for this host factor's input rectangle; an output that does not
  // fit it is not converted.
  const bool fits =
      m_pPreviewBuffer != nullptr && image.height <= m_nBufferHeight && image.width < m_nBufferWidth;
  if (preview::ConvertPreview(image, r->displayPixels != nullptr, fits ? m_pPreviewBuffer.get() : nullptr,
                              m_nBufferWidth) == preview::Conversion::kInvalidMode) {
    LogError("Invalid imageMode");
    return;
  }
  if (r->outData == nullptr || !fits) return;
  m_bPictureValid = true;
  InvalidatePicture(this);
}
