#include "tools/host/scene.h"

#include <cmath>

namespace dvhost {
namespace {

void paint(Scene& scene, int x, int y, double r, double g, double b, double depth) {
  if (x < 0 || y < 0 || x >= scene.image.width || y >= scene.image.height) return;
  scene.image.set_sample(x, y, 0, r);
  scene.image.set_sample(x, y, 1, g);
  scene.image.set_sample(x, y, 2, b);
  scene.depth.set_sample(x, y, 0, depth);
}

}  // namespace

Scene make_scene(int width, int height) {
  Scene scene{make_image(width, height, 3, 8), make_image(width, height, 1, 8)};
  const int horizon = height * 2 / 5;
  // Sky (deep blue to pale) and ground (olive to brown); depth rises towards the viewer.
  for (int y = 0; y < height; ++y) {
    const double t = double(y) / (height - 1);
    const double depth = 40 + 150 * t;
    for (int x = 0; x < width; ++x) {
      const double stripe = ((x / 24 + y / 24) % 2) ? 12 : 0;
      if (y < horizon) {
        const double s = double(y) / horizon;
        paint(scene, x, y, 40 + 120 * s, 70 + 110 * s, 140 + 90 * s, depth);
      } else {
        const double s = double(y - horizon) / (height - horizon);
        paint(scene, x, y, 90 + 60 * s + stripe, 100 + 20 * s + stripe, 40 + 20 * s, depth);
      }
    }
  }
  // Lights: small, nearly white discs far away, behind the blocks.
  for (int i = 0; i < 14; ++i) {
    const int cx = int(width * (0.04 + 0.068 * i));
    const int cy = int(height * (0.06 + 0.05 * ((i * 5) % 7)));
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        if (dx * dx + dy * dy <= 5)
          paint(scene, cx + dx, cy + dy, 255, 250 - 6 * (i % 3), 225 + 10 * (i % 3), 50);
      }
    }
  }
  // Far blocks on the horizon, each at its own depth.
  const struct {
    double x0, x1, top;
    double r, g, b, depth;
  } blocks[] = {{0.05, 0.20, 0.18, 120, 90, 160, 70},
                {0.62, 0.72, 0.10, 170, 110, 70, 60},
                {0.80, 0.95, 0.22, 80, 140, 130, 80}};
  for (const auto& block : blocks) {
    for (int y = int(block.top * height); y < horizon + height / 20; ++y) {
      for (int x = int(block.x0 * width); x < int(block.x1 * width); ++x) {
        paint(scene, x, y, block.r, block.g, block.b, block.depth);
      }
    }
  }
  // The subject: a red ball with a highlight, standing on the ground, in focus.
  const double cx = width * 0.45, cy = height * 0.62, radius = height * 0.16;
  for (int y = int(cy - radius); y <= int(cy + radius); ++y) {
    for (int x = int(cx - radius); x <= int(cx + radius); ++x) {
      const double dx = (x - cx) / radius, dy = (y - cy) / radius;
      const double d2 = dx * dx + dy * dy;
      if (d2 > 1) continue;
      const double shade = 0.55 + 0.45 * std::sqrt(1 - d2) - 0.2 * dx - 0.2 * dy;
      const double spot = std::exp(-((dx + 0.35) * (dx + 0.35) + (dy + 0.4) * (dy + 0.4)) * 30);
      paint(scene, x, y, 200 * shade + 255 * spot, 40 * shade + 230 * spot, 35 * shade + 220 * spot, 255);
    }
  }
  // A near post in the lower right, closer than the subject's ground.
  for (int y = int(height * 0.45); y < height; ++y) {
    for (int x = int(width * 0.78); x < int(width * 0.84); ++x) paint(scene, x, y, 60, 45, 35, 230);
  }
  return scene;
}

}  // namespace dvhost
