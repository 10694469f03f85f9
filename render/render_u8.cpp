// Render for the u8 formats.
#include "render/render_impl.h"

DV_RENDER(12)
DV_RENDER(13)
DV_RENDER(14)
DV_RENDER(15)
DV_RENDER(16)
DV_RENDER(17)
