// Render for the f32 formats.
#include "render/render_impl.h"

DV_RENDER(0)
DV_RENDER(1)
DV_RENDER(2)
DV_RENDER(3)
DV_RENDER(4)
DV_RENDER(5)
