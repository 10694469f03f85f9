#include "fft/glow.h"

#include <cmath>

namespace {

// The samples of one line, each position read through the edge mapping.
struct Line {
  const float* src;
  std::ptrdiff_t step;
  int length;
  int lanes;
  EdgeMode mode;
  int lowest;  // positions at or below this count as 0 and are never read

  // Adds `sign` x s(i) to `sum`, lane by lane.
  void add(int i, double sign, double* sum) const {
    const float* p = at(i);
    if (p == nullptr) return;
    for (int l = 0; l < lanes; ++l) sum[l] += sign * static_cast<double>(p[l]);
  }
  const float* at(int i) const {
    if (i <= lowest) return nullptr;
    if (!MapEdgeCoordinate(i, mode, length) && (i < 0 || i >= length)) return nullptr;
    return src + static_cast<std::ptrdiff_t>(i) * step;
  }
};

}  // namespace

void glow_line(const float* src, std::ptrdiff_t srcStep, float* dst, std::ptrdiff_t dstStep, int length,
               int lanes, double radius, EdgeMode mode, bool clampNegative) {
  if (!(radius >= 0.0)) radius = 0.0;  // NaN and below 0: the line as it is
  if (radius > kGlowMaxRadius) radius = kGlowMaxRadius;
  const int n = static_cast<int>(radius);
  const double f = radius - n;
  double S = 0.0;
  for (int i = 1; i <= n; ++i) S += i;
  const double Z = 2 * S + (n + 1) + (2 * n + 1) * (f - 0.5) + f;
  const double norm = 1.0 / Z;
  const double halfF = f / 2;
  const Line line{src, srcStep, length, lanes, mode, -2 - n};

  // Running sums at the start of position x:
  //   A = s(x-n) + .. + s(x+n-1),  B = s(x) + .. + s(x+n-1),  D = s(x-n) + .. + s(x-1),
  //   C = tent(x) - (s(x) + .. + s(x+n)),  tent(x) = sum_{|k|<=n} (n + 1 - |k|) s(x+k).
  double A[kGlowMaxLanes] = {};
  double B[kGlowMaxLanes] = {};
  double C[kGlowMaxLanes] = {};
  double D[kGlowMaxLanes] = {};
  double T[kGlowMaxLanes];
  for (int x = -4 - 2 * n; x < length; ++x) {
    line.add(x + n, 1.0, B);
    line.add(x + n, 1.0, A);
    for (int l = 0; l < lanes; ++l) T[l] = B[l] + C[l];
    line.add(x, -1.0, B);
    line.add(x, 1.0, D);
    if (x >= 0) {
      const float* right = line.at(x + n + 1);
      const float* left = line.at(x - n - 1);
      float* out = dst + static_cast<std::ptrdiff_t>(x) * dstStep;
      for (int l = 0; l < lanes; ++l) {
        const double r = right != nullptr ? static_cast<double>(right[l]) : 0.0;
        const double q = left != nullptr ? static_cast<double>(left[l]) : 0.0;
        double value = ((r * halfF + T[l]) + q * halfF + A[l] * (f - 0.5)) * norm;
        if (clampNegative && value < 0) value = 0;
        out[l] = static_cast<float>(value);
      }
    }
    for (int l = 0; l < lanes; ++l) C[l] = T[l] - D[l];
    line.add(x - n, -1.0, D);
    line.add(x - n, -1.0, A);
  }
}
