// An independent statement of the depth-of-field blur, for tests: every pixel of the working area
// (the image with the kernel's margins, mapped by the edge mode) is spread through a dense copy of
// its level's iris, and every pixel is composited from the summed levels, with no lists, running
// sums or tiles. It reads the same iris shapes, tables and settings as the renderer, and follows
// the contract of the blur: levels composited from the top down to the pixel's minimum level until
// covered, the uncovered share filled from what the pixels under each iris offered its level, and
// the highlight mix.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "dof/depth_of_field_core.h"
#include "dof_kernel/depth_sampling.h"
#include "dof_kernel/pixel_channels.h"
#include "effect/highlight_weight.h"
#include "effect/rec709.h"
#include "imaging/edge_mode.h"

namespace reference {

// The dense iris of one level: value and shape coverage at (row d, column dx), already read to
// each row's end marker.
struct DenseIris {
  int rows = 0;  // d runs -rows..rows
  int cols = 0;  // dx runs -cols..cols
  std::vector<double> value;
  std::vector<double> shape;
  std::vector<bool> rowHasPoints;
  std::vector<int> first, last;  // dx of a row's first and last counted point
  int firstRow = 0, lastRow = 0;
  double inverseSum = 0.0;
  double at(int d, int dx) const { return value[std::size_t((d + rows) * (2 * cols + 1) + dx + cols)]; }
  double shape_at(int d, int dx) const { return shape[std::size_t((d + rows) * (2 * cols + 1) + dx + cols)]; }
};

inline DenseIris dense(const IrisSpans& s, int cols) {
  DenseIris k;
  k.rows = s.centreRow;
  k.cols = cols;
  k.firstRow = s.firstRow;
  k.lastRow = s.lastRow;
  k.inverseSum = s.inverseSum;
  const int width = 2 * cols + 1;
  k.value.assign(std::size_t((2 * k.rows + 1) * width), 0.0);
  k.shape.assign(k.value.size(), 0.0);
  k.rowHasPoints.assign(std::size_t(2 * k.rows + 1), false);
  k.first.assign(k.rowHasPoints.size(), 0);
  k.last.assign(k.rowHasPoints.size(), 0);
  for (int d = -k.rows; d <= k.rows; ++d) {
    // Only the rows from the first to the last with points are read; the others are empty (and
    // an iris from an image of even height has no row +centreRow).
    if (d < s.firstRow || d > s.lastRow) continue;
    const int row = d + k.rows;
    const int count = s.rowCounts[row];
    if (count > 0) {
      k.rowHasPoints[row] = true;
      k.first[row] = s.points[s.rowFirst[row]].dx;
      k.last[row] = s.points[s.rowFirst[row] + count - 1].dx;
    }
    for (int dx = -cols; dx <= cols; ++dx) {
      double v = 0.0, sh = 0.0;
      for (int i = s.rowFirst[row]; s.points[i].dx != kSpanRowEnd; ++i) {
        if (s.points[i].dx <= dx) {
          v += s.points[i].delta;
          sh += s.points[i].shapeDelta;
        }
      }
      k.value[std::size_t(row * width + dx + cols)] = v;
      k.shape[std::size_t(row * width + dx + cols)] = sh;
    }
  }
  return k;
}

// The expected destination values of every image pixel, C carried channels each (colour, then
// alpha), before the store's truncation. `core` has been through init_all with Show 1.
// `deficits`, when given, receives every image pixel's coverage minus 1.
template <class Pixel>
std::vector<double> blur(const DepthOfFieldCore& core, const PixelArray<Pixel, true>& source,
                         const MaskArray& depth, std::vector<double>* deficits = nullptr) {
  using Channels = KernelChannels<Pixel>;
  using T = typename Pixel::Element;
  constexpr int C = Channels::kCount;
  constexpr double kMax = Channels::kMax;
  const DepthOfFieldParams& p = core.params;
  int mx = 0, my = 0;
  (void)core.max_blur_radius(&mx, &my, 1.0);
  const int W0 = source.width, H0 = source.height;
  const int W = W0 + 2 * mx, H = H0 + 2 * my;
  const auto cell = [W](int x, int y) { return std::size_t(y) * W + x; };

  // Every working-area pixel: carried colour (premultiplied, decoded), level, highlight weight.
  std::vector<double> colour(std::size_t(W) * H * C);
  std::vector<int> level(std::size_t(W) * H);
  std::vector<double> weight(std::size_t(W) * H, 0.0);
  HslRanges ranges;
  prepare_hsl_ranges(p.highlight_selection, ranges, !Pixel::kIsFloat);
  const bool highlights = p.highlight_selection.enabled && p.highlight_amount > 0.0;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      int ix = x - mx, iy = y - my;
      const bool inX = MapEdgeCoordinate(ix, p.outside.mode_x, W0);
      const bool inY = MapEdgeCoordinate(iy, p.outside.mode_y, H0);
      double v[C];
      const bool outside = (!inX && p.outside.mode_x >= 4) || (!inY && p.outside.mode_y >= 4);
      if (outside) {
        const float rgb[3] = {p.outside.red, p.outside.green, p.outside.blue};
        for (int c = 0; c < Channels::kColors; ++c) v[c] = double(rgb[c]) * kMax;
        if constexpr (Channels::kAlpha) v[C - 1] = kMax;
      } else {
        const std::byte* px = source.pixel_address(ix, iy);
        for (int c = 0; c < C; ++c) v[c] = double(load_element<T>(px + Channels::element(c) * sizeof(T)));
        if constexpr (Channels::kAlpha) {
          for (int c = 0; c < Channels::kColors; ++c) v[c] *= v[C - 1] / kMax;
        }
        if (highlights) {
          T colours[Pixel::kColors];
          highlight_colours<Pixel>(px, false, colours);
          weight[cell(x, y)] = hsl_highlight_weight<T, Pixel::kColors, Pixel::kMaxValue>(ranges, colours);
        }
      }
      if (p.gamma_correction) {
        for (int c = 0; c < Channels::kColors; ++c) v[c] = decode_rec709(v[c] / kMax) * kMax;
      }
      for (int c = 0; c < C; ++c) colour[cell(x, y) * C + c] = v[c];
      level[cell(x, y)] = blur_level(sample_depth_amount(core.depthCurveTable.get(), p.depth_invert, depth,
                                                         ix, iy, p.depth_source, p.depth_low, p.depth_high));
    }
  }

  std::map<int, DenseIris> irises;
  for (int l : level) {
    if (!irises.count(l)) irises[l] = dense(core.irisSpans[l], mx + 2);
  }
  // Summed levels at every pixel: colour, weight; highlight colour, shape, factor.
  struct Sums {
    double c[C + 1] = {};
    double h[C + 2] = {};
  };
  std::vector<std::map<int, Sums>> sums(std::size_t(W) * H);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const int l = level[cell(x, y)];
      const DenseIris& k = irises[l];
      for (int d = -k.rows; d <= k.rows; ++d) {
        for (int dx = -k.cols; dx <= k.cols; ++dx) {
          const double v = k.at(d, dx);
          const double sh = k.shape_at(d, dx);
          const int px = x + dx, py = y + d;
          if ((v == 0.0 && sh == 0.0) || px < 0 || px >= W || py < 0 || py >= H) continue;
          Sums& s = sums[cell(px, py)][l];
          const double w = v * k.inverseSum;
          for (int c = 0; c < C; ++c) s.c[c] += colour[cell(x, y) * C + c] * w;
          s.c[C] += w;
          const double hw = weight[cell(x, y)];
          if (hw > 0.0) {
            const double h = hw * w * p.highlight_amount;
            for (int c = 0; c < C; ++c) s.h[c] += colour[cell(x, y) * C + c] * h;
            s.h[C] += sh;
            s.h[C + 1] += h;
          }
        }
      }
    }
  }

  // Minimum level: the lowest level under the pixel's own iris rows (their spans from the first
  // to the last point, limited to the working area).
  std::vector<int> minimum(level.size());
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const int l = level[cell(x, y)];
      const DenseIris& k = irises[l];
      int d0 = std::max(k.firstRow, -y);
      while (d0 <= k.lastRow && y + d0 < H && !k.rowHasPoints[d0 + k.rows]) ++d0;
      int m = l;
      if (d0 <= k.lastRow && y + d0 < H && x + k.first[d0 + k.rows] < W) {
        for (int d = d0; d <= std::min(k.lastRow, H - 1 - y); ++d) {
          if (!k.rowHasPoints[d + k.rows]) continue;
          const int a = std::clamp(x + k.first[d + k.rows], 0, W - 1);
          const int b = std::clamp(x + k.last[d + k.rows], 0, W - 1);
          for (int c = a; c <= b; ++c) m = std::min(m, level[cell(c, y + d)]);
        }
      }
      minimum[cell(x, y)] = m;
    }
  }

  // Compositing, own-level colour and the offers.
  std::vector<double> composite(std::size_t(W) * H * C), deficit(std::size_t(W) * H),
      factor(std::size_t(W) * H, 1.0);
  std::vector<double> ownColour(std::size_t(W) * H * C, 0.0);
  for (std::size_t i = 0; i < sums.size(); ++i) {
    double coverage = 0.0, comp[C] = {}, own[C] = {}, ownW = 0.0, hc[C] = {}, hs = 0.0, hf = 0.0;
    for (auto it = sums[i].rbegin(); it != sums[i].rend(); ++it) {
      const int l = it->first;
      if (l < minimum[i]) break;
      const Sums& s = it->second;
      const double w = s.c[C];
      if (!(w > 0.0)) continue;
      if (l <= level[i]) {
        for (int c = 0; c < C; ++c) own[c] += s.c[c];
        ownW += w;
      }
      if (coverage >= 1.0) {
        coverage += w;
        continue;
      }
      const double covered = coverage + w;
      const double share = covered < 1.0 ? 1.0 : (1.0 - coverage) / w;
      for (int c = 0; c < C; ++c) comp[c] += s.c[c] * share, hc[c] += s.h[c] * share;
      hs += s.h[C] * share;
      hf += s.h[C + 1] * share;
      coverage = covered;
    }
    if constexpr (!Pixel::kIsFloat) {
      for (double& c : comp) c = std::clamp(c, 0.0, kMax);
    } else if constexpr (Channels::kAlpha) {
      comp[C - 1] = std::clamp(comp[C - 1], 0.0, 1.0);
    }
    if (hf > 0.0001) {
      const double k = std::min(coverage, 1.0);
      const double g = 1.0 - std::min(hs, 1.0) * std::min(hf / k, 1.0);
      for (int c = 0; c < C; ++c) comp[c] = (comp[c] - hc[c] / hf) * g + hc[c] / hf;
      factor[i] = g;
    }
    for (int c = 0; c < C; ++c) {
      composite[i * C + c] = comp[c];
      if (ownW > 0.0) ownColour[i * C + c] = own[c] / ownW;
    }
    deficit[i] = coverage - 1.0;
  }

  // The image pixels: composite plus the gathered fill of the uncovered share, encoded.
  std::vector<double> out(std::size_t(W0) * H0 * C);
  if (deficits != nullptr) deficits->assign(std::size_t(W0) * H0, 0.0);
  for (int y = 0; y < H0; ++y) {
    for (int x = 0; x < W0; ++x) {
      const std::size_t i = cell(x + mx, y + my);
      if (deficits != nullptr) (*deficits)[std::size_t(y) * W0 + x] = deficit[i];
      const int l = level[i];
      const DenseIris& k = irises[l];
      double g[C + 1] = {};
      for (int d = -k.rows; d <= k.rows; ++d) {
        for (int dx = -k.cols; dx <= k.cols; ++dx) {
          const int px = x + mx + dx, py = y + my + d;
          const double v = k.at(d, dx);
          if (v == 0.0 || px < 0 || px >= W || py < 0 || py >= H) continue;
          const std::size_t j = cell(px, py);
          if (level[j] > l) continue;  // a pixel offers only to levels at or above its own
          const double offer = l - level[j] + 1;
          for (int c = 0; c < C; ++c) g[c] += v * ownColour[j * C + c] * offer;
          g[C] += v * offer;
        }
      }
      if (g[C] > 0.0001) {
        for (int c = 0; c < C; ++c) g[c] /= g[C];
      }
      if constexpr (!Pixel::kIsFloat) {
        for (int c = 0; c < C; ++c) g[c] = std::clamp(g[c], 0.0, kMax);
      } else if constexpr (Channels::kAlpha) {
        g[C - 1] = std::clamp(g[C - 1], 0.0, 1.0);
      }
      double v[C];
      for (int c = 0; c < C; ++c) {
        double fill = deficit[i] < 0.0 ? g[c] * -deficit[i] : 0.0;
        if (factor[i] < 1.0) fill *= factor[i];
        v[c] = composite[i * C + c] + fill;
      }
      if constexpr (!Pixel::kIsFloat && Channels::kAlpha) v[C - 1] += 0.5;
      if (p.gamma_correction) {
        if constexpr (!Pixel::kIsFloat) {
          for (double& c : v) c = std::clamp(c, 0.0, kMax);
        }
        for (int c = 0; c < Channels::kColors; ++c) v[c] = encode_rec709(v[c] / kMax) * kMax;
      }
      if constexpr (Channels::kAlpha) {
        if (v[C - 1] > 0.0) {
          for (int c = 0; c < Channels::kColors; ++c) v[c] *= kMax / v[C - 1];
        }
      }
      if constexpr (!Pixel::kIsFloat) {
        for (double& c : v) c = std::clamp(c, 0.0, kMax);
      }
      for (int c = 0; c < C; ++c) out[(std::size_t(y) * W0 + x) * C + c] = v[c];
    }
  }
  return out;
}

}  // namespace reference
