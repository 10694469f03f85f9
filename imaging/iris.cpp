#include "imaging/iris.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace {

constexpr double kFar = 9999999.0;  // a bound that lies beyond every column
constexpr int kMaxFacets = 1000;
// Two pi and pi to the digits the iris shapes have always been built with (10 and 11 significant
// figures). The corners, and so every change point, rest on them; full precision would move a
// corner by about 1e-10 of the radius, enough to move a change point by a pixel in a rare shape.
constexpr double kIrisTwoPi = 6.283185307;
constexpr double kIrisPi = 3.1415926535;

struct Extents {
  std::int32_t n;  // columns -n .. n
  std::int32_t m;  // rows -m .. m
  std::int32_t k;  // max(n, m)
};

// n = (int)(radius + 1), m = (int)(n * max(ratio, 0.05)) + 1, k = max(n, m); false when a figure
// is not a number or leaves the int32 range.
bool shape_extents(double radius, double ratio, Extents& e) {
  const double q = ratio > 0.05 ? ratio : 0.05;
  const double nf = std::trunc(radius + 1.0);
  if (!(nf >= -2147483647.0 && nf <= 2147483647.0)) return false;
  e.n = static_cast<std::int32_t>(nf);
  const double mf = std::trunc(e.n * q) + 1.0;
  if (!(mf >= -2147483647.0 && mf <= 2147483647.0)) return false;
  e.m = static_cast<std::int32_t>(mf);
  e.k = e.n > e.m ? e.n : e.m;
  return true;
}

// Points that fit: (2k + 1) * 12 without border shading, (2k + 1) * 22 with it.
std::int64_t point_capacity(const Extents& e, double borderBrightness) {
  return (2 * std::int64_t{e.k} + 1) * (borderBrightness == 0.0 ? 12 : 22);
}

// One rounded polygon: the intersection of N disks of radius rc around (-S[i] D, -C[i] D).
struct Polygon {
  double rc;  // arc radius
  double d;   // distance of the arc centres from the centre, along -(S[i], C[i])
};

Polygon rounded_polygon(double r, double roundness, double h) {
  const double s = r * std::sin(h);  // half a facet's chord
  const double c = r * std::cos(h);  // distance of a straight facet from the centre
  double d = (r - c) * roundness;    // bulge of the rounded facet beyond the straight one
  if (d == 0.0) d = 0.001;
  double rc = (d * d + s * s) / (2 * d);
  if (rc < r) rc = r;
  return Polygon{rc, rc - c - d};
}

struct Facets {
  int count;
  double sine[kMaxFacets];
  double cosine[kMaxFacets];
};

// Coverage of pixel (x, yy) by a polygon: over the facets, the smallest distance inside the arc
// (0 once any facet has the pixel outside) divided by the length of that distance's gradient in
// pixel units, capped to 0 .. 1. So the edge ramps over about one pixel inside the polygon and
// every pixel centre outside has 0.
double coverage(const Facets& f, const Polygon& p, double x, double yy, double ratio) {
  double smallest = kFar;
  // The offset from the arc centre whose distance is the smallest so far; its unit vector is the
  // distance's gradient.
  double nearX = 0.0;
  double nearY = 0.0;
  double nearDistance = 0.0;
  for (int i = 0; i < f.count; ++i) {
    const double ddx = x + f.sine[i] * p.d;
    const double ddy = yy + f.cosine[i] * p.d;
    const double dist = std::sqrt(ddx * ddx + ddy * ddy);
    const double inside = p.rc - dist;
    if (inside <= 0.0) return 0.0;  // outside one arc, so outside the polygon
    if (inside < smallest) {
      smallest = inside;
      nearX = ddx;
      nearY = ddy;
      nearDistance = dist;
    }
  }
  const double ux = smallest < kFar ? nearX / nearDistance : 0.0;
  const double uy = smallest < kFar ? nearY / nearDistance : 0.0;
  const double uyr = uy / ratio;
  const double g = std::sqrt(ux * ux + uyr * uyr);
  if (smallest > g) return 1.0;
  if (smallest > 0.0) return smallest / g;
  return 0.0;
}

// The chord bounds of one kind of circle on the current row: left is the largest chord start
// over the facets, right the smallest chord end; crosses is false when a facet's circle misses
// the row.
struct Bound {
  double left;
  double right;
  bool crosses;
};

Bound chord_bounds(const Facets& f, const Polygon& p, double radius2, double yy) {
  Bound b{-kFar, kFar, true};
  for (int i = 0; i < f.count; ++i) {
    const double ddy = yy + f.cosine[i] * p.d;
    const double left = radius2 - ddy * ddy;
    if (left < 0.0) {
      b.crosses = false;
      continue;
    }
    const double w = std::sqrt(left);
    const double cx = -f.sine[i] * p.d;
    if (cx - w > b.left) b.left = cx - w;
    if (cx + w < b.right) b.right = cx + w;
  }
  return b;
}

// The chord bounds of the jump rule's four circles on one row. The core circles (radius
// Rc - 1 - e) hold the plateau of a polygon, the reach circles (radius Rc + 1) everything it
// covers. They depend on the row alone, so a row finds them once for all its jumps.
struct RowBounds {
  Bound outerCore;
  Bound outerReach;
  Bound innerCore;
  Bound innerReach;
};

RowBounds row_bounds(const Facets& f, const Polygon& outer, const Polygon& inner, double e, double yy) {
  const double oc = outer.rc - 1 - e;
  const double orr = outer.rc + 1;
  const double ic = inner.rc - 1 - e;
  const double irr = inner.rc + 1;
  return {chord_bounds(f, outer, oc * oc, yy), chord_bounds(f, outer, orr * orr, yy),
          chord_bounds(f, inner, ic * ic, yy), chord_bounds(f, inner, irr * irr, yy)};
}

// The jump rule: the column to skip to from column x, or x when the scan goes on with x + 1.
// Runs inside a core or outside a reach keep their value. Takes the row's bounds by value: the
// bounds left of x are marked passed.
std::int32_t jump_target(RowBounds bounds, std::int32_t x, std::int32_t n) {
  Bound& outerCore = bounds.outerCore;
  Bound& outerReach = bounds.outerReach;
  Bound& innerCore = bounds.innerCore;
  Bound& innerReach = bounds.innerReach;

  int counted = 0;
  for (Bound* b : {&outerCore, &outerReach, &innerCore, &innerReach}) {
    for (double* v : {&b->left, &b->right}) {
      if (*v < x) {
        *v = kFar;
        ++counted;
      }
    }
  }
  const auto passed = [](double v) { return v == kFar; };
  const std::int32_t beyond = n + 1;
  // Truncates toward zero; a bound past the row (or no number, from a degenerate facet) is the
  // end of the row, which the caller makes of any larger column too, and one below every int32
  // column the lowest.
  const auto column = [beyond](double v) {
    if (!(v < beyond)) return beyond;
    return v > -2147483648.0 ? static_cast<std::int32_t>(v) : std::numeric_limits<std::int32_t>::min();
  };
  const std::int32_t next = x;

  if (counted == 8) return beyond;
  if (outerReach.crosses && !passed(outerReach.left)) return column(outerReach.left);
  if (!passed(outerCore.left) || !outerCore.crosses) {
    return outerReach.crosses || outerCore.crosses ? next : beyond;
  }
  if (innerReach.crosses && !passed(innerReach.left) && !passed(outerCore.right) &&
      outerCore.right > innerReach.left) {
    return column(innerReach.left);
  }
  if (!passed(innerCore.left) || !innerCore.crosses) {
    return innerReach.crosses || innerCore.crosses || passed(outerCore.right) ? next
                                                                              : column(outerCore.right);
  }
  if (!passed(innerCore.right)) return column(innerCore.right);
  if (!passed(innerReach.right)) return next;
  if (!passed(outerCore.right)) return column(outerCore.right);
  return passed(outerReach.right) ? beyond : next;
}

}  // namespace

ByteCount IrisShapeSize(double radius, double ratio, double borderBrightness) {
  Extents e{};
  if (!shape_extents(radius, ratio, e)) return std::nullopt;
  const ByteCount points = checked_bytes(point_capacity(e, borderBrightness), sizeof(SpanPoint));
  const ByteCount tables = checked_bytes(std::int64_t{e.m} * 16 + 9);
  return checked_add(points, tables);
}

ByteCount IrisShapeSlotSize(double radius, double ratio, double borderBrightness) {
  return checked_align_up(IrisShapeSize(radius, ratio, borderBrightness), kIrisShapeAlignment);
}

namespace {

// What one pass over the rows evaluates: the two polygons and the shading between them.
struct Shading {
  const Facets* facets;
  Polygon outer;
  Polygon inner;
  double borderBrightness;
  double ratio;
  std::int32_t n;
  std::int32_t m;
  std::int64_t capacity;
};

// Rows -m .. m of the shape into `spans` (its row tables laid out), summing its weight into
// `sum`. Returns the first status of Progress other than the no-error status, at the row it came.
StatusCode shade_rows(const Shading& sh, IrisSpans* spans, double& sum, TalvenmarkHost* host,
                      std::int32_t threadIndex) {
  const Facets& f = *sh.facets;
  const Polygon& outer = sh.outer;
  const Polygon& inner = sh.inner;
  const double borderBrightness = sh.borderBrightness;
  const double ratio = sh.ratio;
  const std::int32_t n = sh.n;
  const std::int32_t m = sh.m;
  const std::int64_t capacity = sh.capacity;
  const StatusCode ok = host->GetNoErrorCode();
  const double plateau = borderBrightness < 0.0 ? 1 + borderBrightness : 1 - borderBrightness;

  sum = 0.0;
  std::int64_t written = 0;  // points, closing points and end markers
  bool anyPoint = false;     // a change point has been written
  SpanPoint* points = spans->points;
  const auto append = [&](float delta, float shapeDelta, std::int32_t dx) {
    points[written++] = SpanPoint{delta, shapeDelta, dx};
  };

  for (std::int32_t y = -m; y <= m; ++y) {
    const StatusCode status = host->Progress(0, 1, threadIndex);
    if (status != ok) return status;
    if (!anyPoint) spans->firstRow = y;
    const std::int64_t rowStart = written;
    spans->rowFirst[y + m] = static_cast<std::int32_t>(rowStart);
    // Room kept back for this row's closing point and end marker and the later rows' end
    // markers, so that no row loses its end marker whatever the capacity.
    const std::int64_t reserve = 2 + (m - y);

    const double yy = y * (1 / ratio);
    const double e = ratio < 1 ? 1 / ratio : 1;
    double previous = 0.0;
    double previousShape = 0.0;
    std::optional<RowBounds> bounds;  // found at the row's first jump
    for (std::int32_t x = -n; x <= n; ++x) {
      const double outerCover = coverage(f, outer, x, yy, ratio);
      const double shape = outerCover < 1.0 ? outerCover : 1.0;
      double v = outerCover;
      if (borderBrightness != 0.0) {
        const double innerCover = coverage(f, inner, x, yy, ratio);
        v = borderBrightness > 0.0 ? (outerCover - innerCover) + (1 - borderBrightness) * innerCover
                                   : (outerCover - innerCover) * (1 + borderBrightness) + innerCover;
      }
      if (v <= 0.001) v = 0.0;
      if (v > 1.0) v = 1.0;

      if (std::fabs(v - previous) > 0.0001 && written + 1 + reserve <= capacity) {
        append(static_cast<float>(v - previous), static_cast<float>(shape - previousShape), x);
        spans->lastRow = y;
        anyPoint = true;
      }
      sum += v;
      previous = v;
      previousShape = shape;

      if (n > 5 && (v == 0.0 || v == 1.0 || v == plateau)) {
        if (!bounds) bounds = row_bounds(f, outer, inner, e, yy);
        std::int32_t t = jump_target(*bounds, x, n);
        if (t > x) {
          if (t > n + 1) t = n + 1;
          sum += (t - x) * v;
          x = t;  // the loop goes on at t + 1; columns x + 1 .. t keep the value v
        }
      }
    }
    const std::int64_t inRow = written - rowStart;
    spans->rowCounts[y + m] = static_cast<std::int32_t>(inRow);
    if (inRow == 1 && written < capacity) {
      const SpanPoint only = points[rowStart];
      append(-only.delta, -only.shapeDelta, only.dx);
    }
    if (written < capacity) append(0.0f, 0.0f, kSpanRowEnd);
  }
  if (sum > 0.0 && sum < 1.0) {
    const double scale = 1 / sum;
    for (std::int64_t i = 0; i < written; ++i) {
      points[i].delta = static_cast<float>(points[i].delta * scale);
      points[i].shapeDelta = static_cast<float>(points[i].shapeDelta * scale);
    }
    sum = 1.0;
  }
  return ok;
}

}  // namespace

StatusCode BuildIrisShape(IrisSpans* spans, void* block, const IrisShapeParams& shape, TalvenmarkHost* host,
                          std::int32_t threadIndex) {
  const double radius = shape.radius;
  const double angle = shape.angle;
  const double border = shape.border;
  const double borderBrightness = shape.borderBrightness;
  std::int32_t facets = shape.facets;
  double roundness = shape.roundness;
  double ratio = shape.ratio;
  const StatusCode ok = host->GetNoErrorCode();
  if (!IrisShapeSize(radius, ratio, borderBrightness)) return host->GetOutOfMemoryCode();
  if (!(ratio > 0.05)) ratio = 0.05;  // as IrisShapeSize sized the block
  if (roundness > 0.999) roundness = 0.999;
  if (facets > kMaxFacets) facets = kMaxFacets;

  Facets f;
  f.count = facets;
  for (int i = 0; i < facets; ++i) {
    const double a = i * kIrisTwoPi / facets + angle;
    f.sine[i] = std::sin(a);
    f.cosine[i] = std::cos(a);
  }

  Extents ext{};
  shape_extents(radius, ratio, ext);
  spans->radius = radius;
  spans->centreRow = ext.m;
  const std::int32_t rowsCount = 2 * ext.m + 1;
  spans->rowCounts = static_cast<std::int32_t*>(block);
  spans->rowFirst = spans->rowCounts + rowsCount;
  spans->points = reinterpret_cast<SpanPoint*>(spans->rowFirst + rowsCount);
  const double h = kIrisPi / facets;

  Shading shading{&f,
                  rounded_polygon(radius, roundness, h),
                  rounded_polygon((1 - border) * radius, roundness, h),
                  borderBrightness,
                  ratio,
                  ext.n,
                  ext.m,
                  point_capacity(ext, borderBrightness)};
  double sum = 0.0;
  StatusCode status = shade_rows(shading, spans, sum, host, threadIndex);
  if (status != ok) return status;

  // A shading can leave an iris without weight: a bright rim too thin to reach a pixel centre
  // around an inside too dim to count (brightness near 1, width near 0), or a bright inside too
  // small to reach one within a rim too dark to count (brightness near -1, width near 1). A blur
  // through it would have nothing to divide by. The part that carries the light is then drawn at
  // the least size that reaches a pixel in the iris's narrow direction (one pixel is e = 1 /
  // ratio columns when the iris is flattened, else 1): a rim one pixel wide, an inside one pixel
  // across. These are the shapes that ever thinner rims and ever smaller insides tend to once the
  // blur scales them to a total of 1; every shape that has weight is kept as it is.
  if (sum == 0.0 && borderBrightness != 0.0) {
    const double e = ratio < 1 ? 1 / ratio : 1;
    double innerRadius = (1 - border) * radius;
    if (borderBrightness > 0.0) {
      innerRadius = std::min(innerRadius, std::max(radius - e, 0.0));
    } else {
      innerRadius = std::max(innerRadius, std::min(radius, e / 2));
    }
    shading.inner = rounded_polygon(innerRadius, roundness, h);
    status = shade_rows(shading, spans, sum, host, threadIndex);
    if (status != ok) return status;
  }
  spans->sum = sum;
  spans->inverseSum = sum != 0.0 ? 1 / sum : 0.0;
  return status;
}
