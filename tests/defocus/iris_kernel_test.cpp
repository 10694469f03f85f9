// The iris kernel image: its sizes, both roads, the colour step, the softening and failures.
#include "defocus/iris_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "imaging/iris.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_checks.h"

namespace {

template <class Pixel>
struct KernelImage {
  static constexpr int F = Pixel::kElements;
  int w, h;
  std::vector<float> floats;
  KernelImage(int w_, int h_) : w(w_), h(h_), floats(size_t(w_) * h_ * F, 0.0f) {}
  PixelArray<Pixel, false> array() {
    return PixelArray<Pixel, false>(floats.data(), w, h, w * F * 4, 0, 0, false, 1.0);
  }
  float at(int x, int y, int c) const { return floats[(size_t(y) * w + x) * F + c]; }
};

using Gray = PixelRGB<LayoutGrayPixel<-1>, float, false, 0, 1>;
using TwoChA = PixelRGB<Layout2ChannelPixel<2>, float, true, 0, 1>;
using RGBA = PixelRGB<LayoutRGBAPixel<0, 1, 2, 3>, float, true, 0, 1>;

OutOfFocusParams iris_params(int show, double radius, double aspect) {
  OutOfFocusParams p;
  p.show = show;
  p.radius = radius;
  p.aspect = aspect;
  p.facets = 6;
  p.round_facets = 1.0;
  return p;
}

TEST(IrisKernelGeometry, WorkedSizes) {
  const struct {
    int show, w, h;
    double radius, aspect, d, rx, ratio;
  } cases[] = {
      {2, 640, 480, 0, 0, 200, 101, 1},
      {2, 200, 100, 0, 0, 49, 25.5, 1},
      {2, 100, 40, 0, 0, 19, 10.5, 1},
      {2, 300, 100, 0, 0, 49, 25.5, 1},
      {2, 1000, 200, 0, 0, 99, 50.5, 1},
      {1, 50, 50, 10, 0.75, 20, 17.9375, 0.142857142857},
      {1, 50, 50, 6, 0.5, 12, 9.75, 1.0 / 3},
      {1, 50, 50, 5, -0.75, 10, 1.3125, 7},
      {1, 50, 50, 0, 0, 0, 1, 1},
  };
  for (const auto& c : cases) {
    const IrisKernelGeometry g = iris_kernel_geometry(iris_params(c.show, c.radius, c.aspect), c.w, c.h, 1.0);
    EXPECT_NEAR(g.diameter, c.d, 1e-9) << c.w << "x" << c.h;
    EXPECT_NEAR(g.radiusX, c.rx, 1e-9) << c.w << "x" << c.h;
    EXPECT_NEAR(g.ratio, c.ratio, 1e-9) << c.w << "x" << c.h;
  }
  // Scratch request of radius 6, aspect 0.5: n = 10, m = 4, k = 10 gives 3097 bytes.
  const IrisKernelGeometry g = iris_kernel_geometry(iris_params(1, 6, 0.5), 50, 50, 1.0);
  EXPECT_EQ(IrisShapeSize(g.radiusX, g.ratio, 0.0).value_or(0), 3097u);
}

TEST(IrisKernel, PolygonIsCentredAndSymmetric) {
  KernelImage<Gray> k(41, 31);
  FakeHost host(3);
  ASSERT_EQ(draw_iris_kernel(0, 1, &host, k.array(), MaskArray{}, iris_params(1, 8, 0)), status::kNoError);
  EXPECT_FLOAT_EQ(k.at(20, 15, 0), 1.0f);
  for (int d = 0; d <= 12; ++d) {
    EXPECT_NEAR(k.at(20 - d, 15, 0), k.at(20 + d, 15, 0), 1e-5) << d;
    EXPECT_NEAR(k.at(20, 15 - d, 0), k.at(20, 15 + d, 0), 1e-5) << d;
  }
  // rx = 9 for radius 8: the circle ends within ten pixels of the centre.
  EXPECT_GT(k.at(20 + 8, 15, 0), 0.0f);
  EXPECT_EQ(k.at(20 + 10, 15, 0), 0.0f);
  EXPECT_EQ(k.at(0, 0, 0), 0.0f);
  EXPECT_EQ(host.allocations(), 1);  // the shape block only: no softening at softness 0
  EXPECT_TRUE(left_clean(host));
}

TEST(IrisKernel, AspectStretchesAcrossAndAlphaLayoutsAreOpaque) {
  // The range of an 8-bit format's work image: 0 .. 255.
  KernelImage<RGBA> k(41, 31);
  FakeHost host(2);
  ASSERT_EQ(draw_iris_kernel(0, 1, &host, k.array(), MaskArray{}, iris_params(1, 8, 0.5), 255.0),
            status::kNoError);
  // rx = (8 + 1 - 0.5) x 1.5 = 12.75, ry = 8.5 x 0.5 = 4.25.
  EXPECT_GT(k.at(20 + 12, 15, 0), 0.0f);
  EXPECT_EQ(k.at(20, 15 + 6, 0), 0.0f);
  EXPECT_GT(k.at(20, 15 + 3, 0), 0.0f);
  EXPECT_FLOAT_EQ(k.at(20, 15, 0), 255.0f);
  for (int y = 0; y < 31; ++y)
    for (int x = 0; x < 41; ++x) ASSERT_EQ(k.at(x, y, 3), 255.0f);
}

TEST(IrisKernel, UnclearedGrayImageKeepsValuesOutsideTheIris) {
  KernelImage<Gray> k(21, 21);
  for (float& f : k.floats) f = 0.25f;
  FakeHost host(1);
  ASSERT_EQ(draw_iris_kernel(0, 1, &host, k.array(), MaskArray{}, iris_params(1, 3, 0)), status::kNoError);
  EXPECT_EQ(k.at(10, 0, 0), 0.25f);   // a row outside the iris
  EXPECT_EQ(k.at(20, 10, 0), 0.25f);  // right of the row's last change point
  EXPECT_EQ(k.at(0, 10, 0), 0.0f);    // left of the first point
}

TEST(IrisKernel, SelectionRoadResamplesTheSelection) {
  // 300 x 200 at radius 10: a = 200 and the selection's 200 rows span 21 kernel rows.
  std::vector<std::uint8_t> mask(300 * 200, 255);
  const MaskArray selection(mask.data(), 300, 200, 300, 1);
  KernelImage<RGBA> rgba(61, 41);
  KernelImage<TwoChA> two(61, 41);
  FakeHost host(3);
  const OutOfFocusParams p = iris_params(1, 10, 0);
  ASSERT_EQ(draw_iris_kernel(0, 1, &host, rgba.array(), selection, p), status::kNoError);
  ASSERT_EQ(draw_iris_kernel(0, 1, &host, two.array(), selection, p), status::kNoError);
  int fullRows = 0;
  for (int y = 0; y < 41; ++y) fullRows += rgba.at(30, y, 0) > 0.999f;
  EXPECT_GE(fullRows, 20);
  EXPECT_LE(fullRows, 21);
  int fullColumns = 0;
  for (int x = 0; x < 61; ++x) fullColumns += rgba.at(x, 20, 0) > 0.999f;
  EXPECT_NEAR(fullColumns, 31.5, 1.5);  // the width keeps the proportions: 300 / (200 / 21)
  // Without iris_color the two-channel picture holds 0.844837432 times the value; RGB the value.
  EXPECT_NEAR(two.at(30, 20, 0), 0.844837432f, 1e-6);
  EXPECT_NEAR(two.at(30, 20, 1), 0.844837432f, 1e-6);
  EXPECT_FLOAT_EQ(two.at(30, 20, 2), 1.0f);
  EXPECT_FLOAT_EQ(rgba.at(30, 20, 2), 1.0f);
  EXPECT_EQ(rgba.at(0, 0, 0), 0.0f);
  EXPECT_EQ(rgba.at(0, 0, 3), 1.0f);
  EXPECT_TRUE(left_clean(host));
}

TEST(IrisKernel, SofteningSpreadsTheIrisAndKeepsAlpha) {
  KernelImage<RGBA> hard(41, 41), soft(41, 41);
  FakeHost host(2);
  OutOfFocusParams p = iris_params(1, 5, 0);
  ASSERT_EQ(draw_iris_kernel(0, 1, &host, hard.array(), MaskArray{}, p), status::kNoError);
  p.softness = 100;  // g = 2 x 10 x 100 / 82 = 24.4
  ASSERT_EQ(draw_iris_kernel(0, 1, &host, soft.array(), MaskArray{}, p), status::kNoError);
  EXPECT_EQ(hard.at(20 + 9, 20, 0), 0.0f);
  EXPECT_GT(soft.at(20 + 9, 20, 0), 0.0f);
  EXPECT_LT(soft.at(20, 20, 0), hard.at(20, 20, 0));
  for (int y = 0; y < 41; ++y)
    for (int x = 0; x < 41; ++x) ASSERT_NEAR(soft.at(x, y, 3), 1.0f, 1e-5);
}

// The ends of the rim's width and brightness draw a kernel of weight, for the blur (radius 0 gives
// an iris of a pixel, 3 one of a few) and for the iris view: a ring lit around a dark centre at
// brightness 1, the centre pixel alone at brightness -1.
TEST(IrisKernel, EveryRimEndDrawsAKernelOfWeight) {
  const struct {
    double border, brightness;
  } ends[] = {{0.0, 1.0}, {1e-7, 1.0}, {1.0, -1.0}, {1 - 1e-7, -1.0}};
  for (const auto& end : ends) {
    for (const auto& [show, radius] : {std::pair{1, 0.0}, {1, 3.0}, {1, 12.0}, {2, 0.0}}) {
      SCOPED_TRACE(::testing::Message() << "width " << end.border << ", brightness " << end.brightness
                                        << ", show " << show << ", radius " << radius);
      KernelImage<Gray> k(61, 47);
      FakeHost host(2);
      OutOfFocusParams p = iris_params(show, radius, 0);
      p.border = end.border;
      p.border_brightness = end.brightness;
      ASSERT_EQ(draw_iris_kernel(0, 1, &host, k.array(), MaskArray{}, p), status::kNoError);
      double sum = 0.0;
      int lit = 0;
      for (float f : k.floats) {
        sum += f;
        lit += f > 1e-6f;  // the float sums of a closed row leave a few ulps
      }
      EXPECT_GT(sum, 0.99);
      const bool wide = show == 2 || radius >= 12;  // more than three pixels from centre to rim
      if (end.brightness > 0 && wide) {
        EXPECT_LT(k.at(30, 23, 0), 1e-6f);
        EXPECT_GT(lit, 40);
      }
      if (end.brightness < 0) {
        EXPECT_EQ(lit, 1);
        EXPECT_NEAR(k.at(30, 23, 0), 1.0f, 1e-6);
      }
    }
  }
}

TEST(IrisKernel, FailuresReturnTheirStatus) {
  std::vector<std::uint8_t> mask(20 * 20, 255);
  const MaskArray selection(mask.data(), 20, 20, 20, 1);
  for (const bool withSelection : {false, true}) {
    OutOfFocusParams p = iris_params(1, 4, 0);
    p.softness = 50;
    KernelImage<RGBA> k(21, 17);
    FakeHost refusing(2);
    refusing.refuse_allocation(1);
    EXPECT_EQ(draw_iris_kernel(0, 1, &refusing, k.array(), withSelection ? selection : MaskArray{}, p),
              status::kOutOfMemory);
    for (float f : k.floats) ASSERT_EQ(f, 0.0f);  // untouched
    FakeHost cancelling(2);
    cancelling.cancel_at_progress(3);
    EXPECT_EQ(draw_iris_kernel(0, 1, &cancelling, k.array(), withSelection ? selection : MaskArray{}, p),
              status::kCancelled);
    EXPECT_TRUE(left_clean(cancelling));
    EXPECT_LE(cancelling.allocations(), 2);  // stopped before the glow's block
  }
}

}  // namespace
