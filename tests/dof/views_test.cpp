// The depth path's views: depth buffer, sharpness, iris and highlight selection.
#include <gtest/gtest.h>

#include "dof/depth_of_field_filter.h"
#include "tests/dof/dof_test_image.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_checks.h"

namespace {

template <class Pixel>
struct View {
  TestImage<PixelArray<Pixel, true>> source;
  TestImage<PixelArray<Pixel, true>> destination;
  TestDepth depth;
  FakeHost host{2};
  DepthOfFieldFilter<PixelArray<Pixel, true>> filter{&host};
  View(int w, int h) : source(w, h), destination(w, h), depth(w, h) {}
  StatusCode render(int show) {
    filter.source = source.array;
    filter.destination = destination.array;
    filter.highlightSource = filter.source;
    filter.depthMap = depth.array();
    filter.params.show = show;
    const StatusCode status = filter.render();
    EXPECT_TRUE(left_clean(host));
    EXPECT_TRUE(destination.only_pixels_written());
    return status;
  }
};

}  // namespace

// Depth amount 0.5 is drawn as 127 (truncated) in 8 bits and 16384 in 16 bits, with opaque alpha.
TEST(DepthView, DrawsTheDepthAmount) {
  View<HostPixelOf<PixelFormat::kGrayAlphaU8>> u8(3, 1);  // GrayA u8
  u8.depth.at(0, 0) = 0;
  u8.depth.at(1, 0) = 255;
  u8.depth.at(2, 0) = 128;  // level 127: amount 0.49998474 (the curve table's grid)
  u8.source.set(0, 0, 1, 10);
  ASSERT_EQ(u8.render(3), status::kNoError);
  EXPECT_EQ(u8.destination.get(0, 0, 0), 0);
  EXPECT_EQ(u8.destination.get(1, 0, 0), 255);
  EXPECT_EQ(u8.destination.get(2, 0, 0), 127);
  EXPECT_EQ(u8.destination.get(0, 0, 1), 255);
  View<HostPixelOf<PixelFormat::kGrayU16>> u16(1, 1);
  u16.depth.at(0, 0) = 255;
  u16.filter.params.depth_invert = true;
  ASSERT_EQ(u16.render(3), status::kNoError);
  EXPECT_EQ(u16.destination.get(0, 0, 0), 0);
}

// Sharp pixels are brightened halfway to full intensity, blurred ones halved; the decision
// compares the level's radii in pixels of the full-size image with 1.5.
TEST(SharpnessView, BrightensSharpAndHalvesBlurredPixels) {
  View<HostPixelOf<PixelFormat::kRGBAlphaU8>> view(2, 1);  // RGBA u8
  view.filter.params.focal_point = 255.0;
  view.filter.params.radius = 10.0;
  view.filter.params.scale_x = view.filter.params.scale_y = 3.0;  // a preview marks the same pixels
  view.depth.at(0, 0) = 255;                                      // blur 1: sharp
  view.depth.at(1, 0) = 0;                                        // blur 11: soft
  for (int x = 0; x < 2; ++x) {
    view.source.set(x, 0, 0, 0);
    view.source.set(x, 0, 1, 255);
    view.source.set(x, 0, 2, 1);
    view.source.set(x, 0, 3, 200);
  }
  ASSERT_EQ(view.render(7), status::kNoError);
  const double sharp[4] = {127, 255, 128, 200};
  const double soft[4] = {0, 127, 0, 200};
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(view.destination.get(0, 0, e), sharp[e]) << e;
    EXPECT_EQ(view.destination.get(1, 0, e), soft[e]) << e;
  }
}

// The iris view draws the kernel values of one iris sized from the output, centred, on opaque
// black: 1.0 inside, 0 in the corners.
TEST(IrisView, DrawsTheIrisInTheMiddle) {
  View<HostPixelOf<PixelFormat::kRGBAlphaF32>> view(33, 25);  // RGBA f32
  view.filter.params.facets = 6;
  ASSERT_EQ(view.render(2), status::kNoError);
  EXPECT_FLOAT_EQ(view.destination.get(16, 12, 0), 1.0f);
  EXPECT_FLOAT_EQ(view.destination.get(16, 12, 2), 1.0f);
  EXPECT_FLOAT_EQ(view.destination.get(0, 0, 0), 0.0f);
  EXPECT_FLOAT_EQ(view.destination.get(32, 24, 1), 0.0f);
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 33; ++x) ASSERT_FLOAT_EQ(view.destination.get(x, y, 3), 1.0f);
}

// The highlight views make every pixel opaque afterwards; Show 5 writes the weight as gray.
TEST(HighlightViews, WeightAsGrayAndOpaque) {
  View<HostPixelOf<PixelFormat::kTwoChannelAlphaU8>> view(2, 1);  // 2ChA u8
  view.filter.params.highlight_selection.lightness_low = 0.45;
  view.filter.params.highlight_selection.show_weight = true;
  view.source.set(0, 0, 0, 255);  // (1, 1, 0): lightness 0.5
  view.source.set(0, 0, 1, 255);
  view.source.set(0, 0, 2, 255);
  view.source.set(1, 0, 0, 10);
  view.source.set(1, 0, 1, 10);
  view.source.set(1, 0, 2, 9);
  ASSERT_EQ(view.render(5), status::kNoError);
  EXPECT_EQ(view.destination.get(0, 0, 0), 255);
  EXPECT_EQ(view.destination.get(1, 0, 1), 0);
  EXPECT_EQ(view.destination.get(1, 0, 2), 255);
}

// The iris taken from an image: the view resamples it to the iris size, and the blur spreads a
// point of light into its shape. A square iris image gives a square bokeh.
TEST(IrisImage, ShapesTheViewAndTheBlur) {
  using Gray8 = HostPixelOf<PixelFormat::kGrayU8>;
  TestImage<PixelArray<Gray8, true>> iris(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) iris.set(x, y, 0, 255);
  View<Gray8> view(31, 31);
  view.filter.irisImage = iris.array;
  ASSERT_EQ(view.render(2), status::kNoError);
  EXPECT_GE(view.destination.get(15, 15, 0), 254);  // 1.0 up to the float sum of its deltas
  EXPECT_EQ(view.destination.get(0, 15, 0), 0);

  View<Gray8> blur(31, 31);
  blur.filter.irisImage = iris.array;
  blur.filter.params.radius = 6.0 * 255 / 255;  // level 0: blur 7
  blur.filter.params.focal_point = 255.0;
  blur.filter.params.gamma_correction = false;
  for (int y = 0; y < 31; ++y)
    for (int x = 0; x < 31; ++x) blur.source.set(x, y, 0, 0);
  blur.source.set(15, 15, 0, 255);
  ASSERT_EQ(blur.render(1), status::kNoError);
  // The light spreads evenly over a square: equal at its centre, its edge's middle and its corner.
  const double centre = blur.destination.get(15, 15, 0);
  EXPECT_GT(centre, 0.0);
  EXPECT_NEAR(blur.destination.get(18, 15, 0), centre, 1.0);
  EXPECT_NEAR(blur.destination.get(18, 18, 0), centre, 1.0);
  EXPECT_EQ(blur.destination.get(15, 26, 0), 0.0);

  // Refusing any allocation of the image branch leaks nothing.
  for (int n = 1; n <= 12; ++n) {
    View<Gray8> refused(31, 31);
    refused.filter.irisImage = iris.array;
    refused.filter.params.radius = 6.0;
    refused.host.refuse_allocation(n);
    const StatusCode status = refused.render(1);
    EXPECT_TRUE(status == status::kNoError || status == status::kOutOfMemory) << n;
  }
}
