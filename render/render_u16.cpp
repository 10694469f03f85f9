// Render for the u16 formats.
#include "render/render_impl.h"

DV_RENDER(6)
DV_RENDER(7)
DV_RENDER(8)
DV_RENDER(9)
DV_RENDER(10)
DV_RENDER(11)
