// A small generated scene to filter when the user gives no image: a sky over ground with a few
// shapes, small bright lights that should turn into highlights in the blur, and a depth map that
// rises from 40 at the top to 190 at the bottom, with the subject at 255 so that it stays in
// focus at the default focal point.
#pragma once

#include "tools/host/host_image.h"

namespace dvhost {

struct Scene {
  HostImage image;  // RGB, 8 bits
  HostImage depth;  // gray, 8 bits, the same size
};

Scene make_scene(int width = 480, int height = 320);

}  // namespace dvhost
