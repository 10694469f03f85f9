#include "imaging/iris.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/support/fake_host.h"

namespace {

struct Shape {
  std::vector<std::byte> block;
  IrisSpans spans;
  StatusCode status;
};

constexpr std::byte kGuard{0x5A};

// Builds into a block of exactly IrisShapeSize bytes followed by guard bytes.
Shape build(TalvenmarkHost& host, int facets, double radius, double roundness, double angle, double border,
            double borderBrightness, double ratio) {
  Shape s;
  const ByteCount size = IrisShapeSize(radius, ratio, borderBrightness);
  EXPECT_TRUE(size);
  s.block.assign(*size + 64, kGuard);
  s.status = BuildIrisShape(&s.spans, s.block.data(),
                            {.facets = facets,
                             .radius = radius,
                             .roundness = roundness,
                             .angle = angle,
                             .border = border,
                             .borderBrightness = borderBrightness,
                             .ratio = ratio},
                            &host, 0);
  for (std::size_t i = *size; i < s.block.size(); ++i)
    EXPECT_EQ(s.block[i], kGuard) << "wrote past the shape";
  return s;
}

// The points of row y walked to its end marker, the end marker included.
std::vector<SpanPoint> row_points(const IrisSpans& s, int y) {
  std::vector<SpanPoint> points;
  for (int k = s.rowFirst[y + s.centreRow];; ++k) {
    points.push_back(s.points[k]);
    if (s.points[k].dx == kSpanRowEnd) return points;
  }
}

// The dense values of the shape from the change points: value(x, y) for x in -w .. w.
std::vector<double> dense(const IrisSpans& s, int w) {
  std::vector<double> values;
  for (int y = -s.centreRow; y <= s.centreRow; ++y) {
    const std::vector<SpanPoint> points = row_points(s, y);
    for (int x = -w; x <= w; ++x) {
      double v = 0.0;
      for (const SpanPoint& p : points) {
        if (p.dx <= x) v += p.delta;
      }
      values.push_back(v);
    }
  }
  return values;
}

}  // namespace

// 6 facets, radius 3, roundness 1: n = 4, m = 5, rows -5 .. 5, a disk of about 19.79 pixels.
TEST(Iris, HexagonWorkedExample) {
  FakeHost host;
  const Shape s = build(host, 6, 3.0, 1.0, 0.0, 0.0, 0.0, 1.0);
  ASSERT_EQ(s.status, status::kNoError);
  EXPECT_EQ(s.spans.centreRow, 5);
  EXPECT_EQ(s.spans.firstRow, -2);
  EXPECT_EQ(s.spans.lastRow, 2);
  EXPECT_NEAR(s.spans.sum, 19.7938, 5e-5);
  EXPECT_DOUBLE_EQ(s.spans.inverseSum, 1 / s.spans.sum);
  for (int y : {-5, -4, -3, 3, 4, 5}) {
    EXPECT_EQ(row_points(s.spans, y).size(), 1u) << "row " << y;
    EXPECT_EQ(s.spans.rowCounts[y + 5], 0);
  }
  const auto expect_row = [&](int y, std::vector<std::pair<int, double>> expected) {
    const std::vector<SpanPoint> points = row_points(s.spans, y);
    ASSERT_EQ(points.size(), expected.size() + 1) << "row " << y;
    EXPECT_EQ(s.spans.rowCounts[y + 5], static_cast<int>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(points[i].dx, expected[i].first) << "row " << y;
      EXPECT_NEAR(points[i].delta, expected[i].second, 1e-5) << "row " << y << " point " << i;
      EXPECT_EQ(points[i].shapeDelta, points[i].delta);
    }
  };
  expect_row(0, {{-2, 0.99999982}, {3, -0.99999982}});
  for (int y : {-1, 1}) expect_row(y, {{-2, 0.76354}, {-1, 0.23646}, {2, -0.23646}, {3, -0.76354}});
  for (int y : {-2, 2}) {
    expect_row(y, {{-2, 0.17127}, {-1, 0.59257}, {0, 0.23575}, {1, -0.23575}, {2, -0.59257}, {3, -0.17127}});
  }
}

// 5 facets, radius 6, roundness 0.5, border 0.3 at brightness 0.5: large enough for the jump
// rule, which is part of the shape. The sum is reproduced to the last digit.
TEST(Iris, BorderedPentagonWorkedExample) {
  FakeHost host;
  const Shape s = build(host, 5, 6.0, 0.5, 0.0, 0.3, 0.5, 1.0);
  ASSERT_EQ(s.status, status::kNoError);
  EXPECT_EQ(s.spans.centreRow, 8);
  EXPECT_EQ(s.spans.firstRow, -5);
  EXPECT_EQ(s.spans.lastRow, 5);
  EXPECT_NEAR(s.spans.sum, 63.6084216391952, 1e-12);
  std::size_t points = 0;
  for (int y = -8; y <= 8; ++y) points += row_points(s.spans, y).size();
  EXPECT_EQ(points, 107u);
  // The plateau of the inner polygon is 1 - 0.5, the ring 1.
  const std::vector<double> values = dense(s.spans, 7);
  EXPECT_NEAR(values[8 * 15 + 7], 0.5, 1e-6);  // centre
}

// Out-of-range parameters are clamped: the shapes are the same byte for byte.
TEST(Iris, ClampedParametersGiveTheSameShape) {
  FakeHost host;
  const struct {
    int facetsA;
    double roundA, ratioA;
    int facetsB;
    double roundB, ratioB;
  } cases[] = {{5, 0.5, 0.01, 5, 0.5, 0.05}, {7, 1.0, 1.0, 7, 0.999, 1.0}, {2000, 0.3, 1.0, 1000, 0.3, 1.0}};
  for (const auto& c : cases) {
    const Shape a = build(host, c.facetsA, 8.0, c.roundA, 0.3, 0.2, 0.4, c.ratioA);
    const Shape b = build(host, c.facetsB, 8.0, c.roundB, 0.3, 0.2, 0.4, c.ratioB);
    ASSERT_EQ(a.block.size(), b.block.size());
    EXPECT_EQ(std::memcmp(a.block.data(), b.block.data(), a.block.size()), 0) << "facets " << c.facetsA;
    EXPECT_EQ(a.spans.sum, b.spans.sum);
  }
}

TEST(Iris, BorderBrightness) {
  FakeHost host;
  // Brightness -1: the ring is 0, so the shape is the inner polygon alone (radius 4 x 0.5 = 2),
  // evaluated column by column at these small radii.
  const Shape ringless = build(host, 6, 4.0, 0.6, 0.2, 0.5, -1.0, 1.0);
  const Shape inner = build(host, 6, 2.0, 0.6, 0.2, 0.0, 0.0, 1.0);
  const std::vector<double> a = dense(ringless.spans, 5);
  std::vector<double> b(a.size(), 0.0);  // the inner shape placed in the larger grid
  const std::vector<double> small = dense(inner.spans, 3);
  const int dm = ringless.spans.centreRow - inner.spans.centreRow;
  for (int r = 0; r < 2 * inner.spans.centreRow + 1; ++r) {
    for (int x = 0; x < 7; ++x) b[(r + dm) * 11 + x + 2] = small[r * 7 + x];
  }
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-6) << i;
  EXPECT_NEAR(ringless.spans.sum, inner.spans.sum, 1e-9);

  // Border 0 with brightness 0.5: the core is 0.5 and every shapeDelta follows the outline alone.
  const Shape half = build(host, 8, 4.0, 0.5, 0.0, 0.0, 0.5, 1.0);
  const std::vector<double> values = dense(half.spans, 5);
  const int m = half.spans.centreRow;
  EXPECT_NEAR(values[m * 11 + 5], 0.5, 1e-6);
  for (double v : values) EXPECT_LE(v, 0.5 + 1e-6);
}

// The weighted centre distance of a shape, and the distance of its nearest lit pixel, measured
// in the iris's own frame (rows divided by the ratio).
struct Spread {
  double meanDistance;
  double nearestLit;
};
Spread spread(const IrisSpans& s, int w, double ratio) {
  const std::vector<double> values = dense(s, w);
  double weight = 0.0, weighted = 0.0, nearest = 1e9;
  for (int y = -s.centreRow; y <= s.centreRow; ++y) {
    for (int x = -w; x <= w; ++x) {
      const double v = values[std::size_t(y + s.centreRow) * (2 * w + 1) + (x + w)];
      if (v <= 1e-6) continue;
      const double d = std::hypot(double(x), y / ratio);
      weight += v;
      weighted += v * d;
      nearest = std::min(nearest, d);
    }
  }
  return {weight > 0 ? weighted / weight : -1.0, nearest};
}

// An iris whose shading would leave it dark (a rim of no width that alone is lit, or a lit inside
// of no size within a dark rim, and brightnesses so near the ends that the other part counts for
// nothing) keeps the part that carries the light at the least size that reaches a pixel, at
// every size of iris from a fraction of a pixel up and in flattened and tall irises alike.
TEST(Iris, AnIrisThatIsOnlyItsRimAlwaysHasWeight) {
  FakeHost host;
  const struct {
    double border, brightness;
  } ends[] = {{0.0, 1.0}, {1e-5, 1.0}, {0.0, 0.9995}, {1.0, -1.0}, {0.99999, -1.0}, {1.0, -0.9995}};
  for (const auto& end : ends) {
    for (double radius : {0.3, 1.0, 1.5, 3.0, 8.0, 40.0}) {
      for (double ratio : {1.0, 0.3, 3.0}) {
        const Shape s = build(host, 5, radius, 0.5, 0.4, end.border, end.brightness, ratio);
        ASSERT_EQ(s.status, status::kNoError);
        EXPECT_GT(s.spans.sum, 0.0) << end.border << " " << end.brightness << " radius " << radius
                                    << " ratio " << ratio;
        EXPECT_EQ(s.spans.inverseSum, 1 / s.spans.sum);
        // Read from its change points, too: the rows carry the weight, not the sum alone.
        double total = 0.0;
        for (double v : dense(s.spans, static_cast<int>(radius) + 2)) total += v;
        EXPECT_GT(total, 0.5) << radius;
      }
    }
  }

  // At brightness 1 the light lies on the rim as it does for rims just too thin to vanish: a ring
  // at the edge of a polygon of radius 40, with nothing lit nearer the centre than 3 pixels
  // inside the edge, whose mean distance from the centre is within a pixel of the thin rim's.
  const Shape thin = build(host, 5, 40.0, 0.5, 0.4, 1e-3, 1.0, 1.0);
  ASSERT_GT(thin.spans.sum, 0.0);
  const Spread thinRim = spread(thin.spans, 42, 1.0);
  for (double ratio : {1.0, 0.5}) {
    const Shape rim = build(host, 5, 40.0, 0.5, 0.4, 0.0, 1.0, ratio);
    const Spread s = spread(rim.spans, 42, ratio);
    if (ratio == 1.0) {
      EXPECT_NEAR(s.meanDistance, thinRim.meanDistance, 1.0);
    }
    // The polygon's inscribed radius is 40 cos(36 degrees) = 32.4 for straight facets.
    EXPECT_GT(s.nearestLit, 32.4 - 3) << ratio;
  }

  // At brightness -1 the inside shrinks to the centre pixel as the rim widens to 1, at every size:
  // the end is the same pinhole that a rim just short of the whole radius leaves.
  for (double radius : {1.0, 8.0, 40.0}) {
    const Shape pinhole = build(host, 5, radius, 0.5, 0.4, 1.0, -1.0, 1.0);
    const Shape near = build(host, 5, radius, 0.5, 0.4, 0.99, -1.0, 1.0);
    ASSERT_GT(near.spans.sum, 0.0);
    const std::vector<double> a = dense(pinhole.spans, static_cast<int>(radius) + 1);
    const std::vector<double> b = dense(near.spans, static_cast<int>(radius) + 1);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
      EXPECT_NEAR(a[i], b[i], 1e-6) << "radius " << radius << " " << i;
    EXPECT_EQ(pinhole.spans.sum, 1.0);
  }
}

// A shape of weight below 1 is scaled to 1: radius 0.1 is one pixel of about 0.1.
TEST(Iris, TinyShapeIsNormalised) {
  FakeHost host;
  const Shape s = build(host, 6, 0.1, 1.0, 0.0, 0.0, 0.0, 1.0);
  ASSERT_EQ(s.status, status::kNoError);
  EXPECT_EQ(s.spans.sum, 1.0);
  EXPECT_EQ(s.spans.inverseSum, 1.0);
  EXPECT_EQ(s.spans.firstRow, 0);
  EXPECT_EQ(s.spans.lastRow, 0);
  const std::vector<SpanPoint> centre = row_points(s.spans, 0);
  ASSERT_EQ(centre.size(), 3u);
  EXPECT_EQ(centre[0].dx, 0);
  EXPECT_NEAR(centre[0].delta, 1.0, 1e-6);
  EXPECT_NEAR(centre[1].delta, -1.0, 1e-6);
}

// Every row of assorted shapes ends with its end marker within the block, the points of a row
// add up to 0 (the value returns to 0 at its end), and rowCounts agree with the walk.
TEST(Iris, EveryRowEndsInsideTheBlock) {
  FakeHost host;
  for (double radius : {2.0, 7.5, 30.0}) {
    for (double ratio : {0.05, 0.4, 1.0, 3.0}) {
      for (double brightness : {0.0, 0.7, -0.4}) {
        const Shape s = build(host, 5, radius, 0.4, 0.7, 0.35, brightness, ratio);
        ASSERT_EQ(s.status, status::kNoError);
        double total = 0.0;
        for (int y = -s.spans.centreRow; y <= s.spans.centreRow; ++y) {
          const std::vector<SpanPoint> points = row_points(s.spans, y);
          EXPECT_GE(points.size(), static_cast<std::size_t>(s.spans.rowCounts[y + s.spans.centreRow]) + 1);
          double sum = 0.0;
          for (const SpanPoint& p : points) sum += p.delta;
          EXPECT_NEAR(sum, 0.0, 1e-4) << "radius " << radius << " ratio " << ratio << " row " << y;
          total += points.size();
        }
        EXPECT_GT(total, 0);
      }
    }
  }
}

// The block size keeps its figures; a radius too large for an int, or a block larger than the
// module can ask for, is refused, and the builder then writes nothing.
TEST(Iris, ShapeSizeAndRefusals) {
  EXPECT_EQ(IrisShapeSize(3.0, 1.0, 0.0), ByteCount{(24 * 5 + 12) * 12 + 16 * 5 + 9});
  EXPECT_EQ(IrisShapeSize(6.0, 1.0, 0.5), ByteCount{(24 * 8 + 12) * 22 + 16 * 8 + 9});
  EXPECT_EQ(IrisShapeSize(10.0, 0.01, 0.0), IrisShapeSize(10.0, 0.05, 0.0));
  EXPECT_EQ(IrisShapeSlotSize(3.0, 1.0, 0.0), ByteCount{(24 * 5 + 12) * 12 + 16 * 5 + 12});
  EXPECT_EQ(*IrisShapeSlotSize(6.0, 1.0, 0.5) % kIrisShapeAlignment, 0u);
  EXPECT_FALSE(IrisShapeSize(3e9, 1.0, 0.0));    // n does not fit an int
  EXPECT_FALSE(IrisShapeSize(5e6, 1.0, 0.5));    // (24k + 12) x 22 x 12 bytes exceed 2^31
  EXPECT_FALSE(IrisShapeSize(100.0, 1e9, 0.0));  // m does not fit an int
  EXPECT_FALSE(IrisShapeSize(std::nan(""), 1.0, 0.0));
  EXPECT_TRUE(IrisShapeSize(1e6, 1.0, 0.0));

  FakeHost host;
  IrisSpans spans;
  std::byte untouched[16] = {};
  EXPECT_EQ(BuildIrisShape(&spans, untouched, {6, 3e9, 1.0, 0.0, 0.0, 0.0, 1.0}, &host, 0),
            status::kOutOfMemory);
  EXPECT_EQ(spans.points, nullptr);
  EXPECT_EQ(host.progress_reports(), 0);
}

// A cancel reported at a row ends the build with that status; the thread index is passed on.
TEST(Iris, CancelStopsTheBuild) {
  class Recorder : public FakeHost {
   public:
    StatusCode Progress(int done, int total, int threadIndex) override {
      threads.push_back(threadIndex);
      EXPECT_EQ(done, 0);
      EXPECT_EQ(total, 1);
      return FakeHost::Progress(done, total, threadIndex);
    }
    std::vector<int> threads;
  } host;
  host.cancel_at_progress(4, status::kQuit);
  std::vector<std::byte> block(*IrisShapeSize(5.0, 1.0, 0.0));
  IrisSpans spans;
  EXPECT_EQ(BuildIrisShape(&spans, block.data(), {6, 5.0, 1.0, 0.0, 0.0, 0.0, 1.0}, &host, 1), status::kQuit);
  EXPECT_EQ(host.threads, (std::vector<int>{1, 1, 1, 1}));
}
