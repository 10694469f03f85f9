// The glow blur against the directly summed tent weights, its edge handling and its failures.
#include "fft/glow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/support/fake_host.h"
#include "tests/support/host_checks.h"

namespace {

using GrayA = PixelRGB<LayoutGrayPixel<1>, float, true, 0, 255>;
using Array = PixelArray<GrayA, false>;

// Holds one test image in its own vector, so copying an Image gives independent samples to compare
// with after an in-place blur. The view from array() points into that vector and is valid only
// while this Image lives and the vector is not resized.
struct Image {
  int w, h;
  std::vector<float> floats;  // two floats per pixel, packed rows
  Image(int w_, int h_) : w(w_), h(h_), floats(size_t(w_) * h_ * 2) {}
  float& at(int x, int y, int c) { return floats[(size_t(y) * w + x) * 2 + c]; }
  float at(int x, int y, int c) const { return floats[(size_t(y) * w + x) * 2 + c]; }
  // The row stride is in bytes: two 4-byte floats per pixel, so 7 pixels give 56.
  Array array() { return Array(floats.data(), w, h, w * 8, 0, 0, false, 1.0); }
};

// The tent weights written out: r + 0.5 - |k| for |k| <= n, f / 2 at n + 1.
double weight(double r, int k) {
  // For r = 2.6 this gives n = 2 and f = 0.6, hence weights 3.1, 2.1 and 1.1 for |k| = 0, 1, 2 and
  // 0.3 at |k| = 3. For r = 0 only k = 0 has weight, so the line passes through.
  const int n = int(r);
  const double f = r - n;
  k = std::abs(k);
  if (k <= n) return r + 0.5 - k;
  if (k == n + 1) return f / 2;
  return 0;
}

std::vector<double> blur_line(const std::vector<double>& s, double r, EdgeMode mode) {
  const int L = int(s.size());
  std::vector<double> out(L);
  for (int x = 0; x < L; ++x) {
    double sum = 0, wsum = 0;
    // The range reaches one position past int(r) on both sides to include the fractional end
    // weight.
    for (int k = -int(r) - 1; k <= int(r) + 1; ++k) {
      int i = x + k;
      // Rewrites i in place to an index inside the line. With r = 30 and L = 5, x + k runs from
      // -31 to 35, so one sample can be counted many times.
      MapEdgeCoordinate(i, mode, L);
      sum += weight(r, k) * s[i];
      wsum += weight(r, k);
    }
    // Dividing by the summed weights keeps a constant line constant. The total is at least 0.5 for
    // r >= 0, since k = 0 always contributes r + 0.5.
    out[x] = sum / wsum;
  }
  return out;
}

// Rows mirrored, columns by the edge mode; the vertical pass clamps at 0.
Image reference(const Image& in, double rx, double ry, EdgeMode mode) {
  Image mid(in.w, in.h), out(in.w, in.h);
  for (int c = 0; c < 2; ++c) {
    for (int y = 0; y < in.h; ++y) {
      std::vector<double> line(in.w);
      for (int x = 0; x < in.w; ++x) line[x] = in.at(x, y, c);
      // The rows ignore the mode argument, so a mode that wrongly reached the horizontal pass
      // would show up as a mismatch.
      const auto b = blur_line(line, rx, edge_mode::kMirror);
      for (int x = 0; x < in.w; ++x) mid.at(x, y, c) = float(b[x]);
    }
    for (int x = 0; x < in.w; ++x) {
      std::vector<double> line(in.h);
      for (int y = 0; y < in.h; ++y) line[y] = mid.at(x, y, c);
      const auto b = blur_line(line, ry, mode);
      // The clamp comes after the mean is taken, so negative samples still pull their neighbours
      // down. With radius 0 an input of -20 becomes 0.
      for (int y = 0; y < in.h; ++y) out.at(x, y, c) = float(std::max(0.0, b[y]));
    }
  }
  return out;
}

Image random_image(int w, int h, unsigned seed) {
  Image im(w, h);
  std::mt19937 rng(seed);
  // The negative part of the range is there to exercise the clamp at 0.
  std::uniform_real_distribution<float> dist(-20, 255);
  for (auto& f : im.floats) f = dist(rng);
  return im;
}

TEST(Glow, MatchesDirectTentSumsForManyRadiiAndEdgeModes) {
  const struct {
    double rx, ry, scale;
    EdgeMode mode;
  } cases[] = {{0, 0, 1, 2},  {0.5, 0.5, 1, 2}, {1, 1.7, 1, 1},  {2.6, 0.3, 1, 3},
               {12, 9, 1, 2}, {6, 4, 2, 1},     {0.99, 1, 1, 3}, {30, 30, 1, 2}};
  for (const auto& [rx, ry, scale, mode] : cases) {
    const Image in = random_image(7, 5, unsigned(rx * 10 + ry));
    Image im = in;
    FakeHost host(3);
    GlowFilter<Array> glow(&host);
    glow.image = im.array();
    // The filter must divide the scale out again: the case {6, 4, 2, 1} sets radiusX 12 with
    // scaleX 2 and is compared with a reference of radius 6.
    glow.radiusX = rx * scale;
    glow.radiusY = ry * scale;
    glow.scaleX = scale;
    glow.scaleY = scale;
    glow.edgeMode = mode;
    ASSERT_EQ(glow.execute(0, 1), status::kNoError);
    const Image expected = reference(in, rx, ry, mode);
    for (size_t i = 0; i < im.floats.size(); ++i)
      ASSERT_NEAR(im.floats[i], expected.floats[i], 2e-3) << "rx " << rx << " ry " << ry << " i " << i;
    EXPECT_TRUE(left_clean(host));
  }
}

TEST(Glow, ConstantStaysConstantAndOneSampleLinesAreUnchanged) {
  for (const auto& [w, h] : {std::pair{1, 1}, std::pair{1, 6}, std::pair{9, 4}}) {
    Image im(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        im.at(x, y, 0) = 100;
        im.at(x, y, 1) = 255;
      }
    FakeHost host(2);
    GlowFilter<Array> glow(&host);
    glow.image = im.array();
    // Wider than every line here, so most positions are mapped back by the edge mode; a wrong
    // weight total would shift the constant.
    glow.radiusX = glow.radiusY = 17.3;
    ASSERT_EQ(glow.execute(0, 1), status::kNoError);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        EXPECT_NEAR(im.at(x, y, 0), 100, 1e-3);
        EXPECT_NEAR(im.at(x, y, 1), 255, 1e-3);
      }
  }
}

// Radii no image needs (beyond the positions an int can count, or NaN) end promptly with a
// defined result: a weighted mean of the line, or the line itself where the radius is no number
// or negative.
TEST(Glow, AbsurdRadiiGiveAMeanOfTheLineOrTheLineItself) {
  const float line[5] = {0.0f, 4.0f, 1.0f, 3.0f, 2.0f};
  // blur_line cannot serve as the reference here, because converting such a radius to int is
  // undefined. Only the bounds of a weighted mean, the line's smallest and largest sample, are
  // checked; a NaN result fails both comparisons.
  for (const double radius : {1e300, 2147483648.0, std::numeric_limits<double>::infinity()}) {
    float out[5];
    glow_line(line, 1, out, 1, 5, 1, radius, edge_mode::kMirror, false);
    for (const float v : out) {
      EXPECT_GE(v, 0.0f) << radius;
      EXPECT_LE(v, 4.0f) << radius;
    }
  }
  for (const double radius : {std::nan(""), -2.5}) {
    float out[5];
    glow_line(line, 1, out, 1, 5, 1, radius, edge_mode::kMirror, false);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], line[i]) << radius;
  }
}

TEST(Glow, DestinationAndSuppliedTempAreHonoured) {
  const Image in = random_image(6, 4, 3);
  Image im = in, temp(6, 4), dst(6, 4);
  FakeHost host(2);
  GlowFilter<Array> glow(&host);
  glow.image = im.array();
  glow.temp = temp.array();
  glow.destination = dst.array();
  glow.radiusX = glow.radiusY = 1.5;
  ASSERT_EQ(glow.execute(1, 4), status::kNoError);
  EXPECT_EQ(im.floats, in.floats);
  EXPECT_EQ(host.allocations(), 0);
  // edgeMode and the scales were not set above, so this also pins their defaults: mirrored edges
  // and a scale of 1.
  const Image expected = reference(in, 1.5, 1.5, edge_mode::kMirror);
  for (size_t i = 0; i < dst.floats.size(); ++i) EXPECT_NEAR(dst.floats[i], expected.floats[i], 2e-3);
  // Rows, then columns, each against its own total.
  EXPECT_EQ(host.progress_reports(), 4 + 6);
  EXPECT_TRUE(host.progress_in_range());
}

TEST(Glow, RefusedTempOrCancelledRowsLeaveTheImageUnchanged) {
  const Image in = random_image(5, 3, 8);
  for (int mode = 0; mode < 2; ++mode) {
    Image im = in;
    FakeHost host(2);
    if (mode == 0) host.refuse_allocation(1);
    // The image has 3 rows and rows report before columns, so the second report falls in the row
    // pass, when nothing may have been written to the image yet.
    if (mode == 1) host.cancel_at_progress(2);
    GlowFilter<Array> glow(&host);
    glow.image = im.array();
    glow.radiusX = glow.radiusY = 2;
    EXPECT_EQ(glow.execute(0, 1), mode == 0 ? status::kOutOfMemory : status::kCancelled);
    EXPECT_EQ(im.floats, in.floats);
    EXPECT_TRUE(left_clean(host));
  }
}

}  // namespace
