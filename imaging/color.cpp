/*
 * Finds the extremes of an RGB colour, derives lightness, saturation and hue from them, and maps
 * colours through a lookup table.
 */
#include "imaging/color.h"

void RgbMaxMin(double r, double g, double b, double& max, double& min) {
  max = r;
  min = g;
  if (!(r > g)) {
    max = g;
    min = r;
  }
  if (b > max) max = b;
  if (b < min) min = b;
}

void RgbToHsl(double r, double g, double b, double& lightness, double& saturation, double& hue) {
  double max;
  double min;
  RgbMaxMin(r, g, b, max, min);
  lightness = (max + min) * 0.5;
  // Leaving here keeps the divisions by d below from dividing by zero.
  if (max == min) {
    saturation = 0.0;
    hue = 0.0;
    return;
  }
  const double d = max - min;
  saturation = lightness <= 0.5 ? d / (max + min) : d / (2 - max - min);
  if (r == max) {
    hue = (g - b) / d;
  } else if (g == max) {
    hue = (b - r) / d + 2;
  } else {
    hue = (r - g) / d + 4;
  }
  // Only the red case goes negative: (1, 0, 1) gives -1, which becomes 5.
  if (hue < 0) hue += 6;
}

void apply_gamma_table_rgb(const float* table, const float* in, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = table[static_cast<int>(in[i] * 32766)];
}
