// Whole renders at the ends of the iris controls, on both paths and in both Iris views: a rim of
// no width that alone is lit, an inside of no size within a dark rim, and Rotations of any size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "render/render.h"
#include "tests/support/fake_host.h"

namespace {

constexpr int kW = 72;
constexpr int kH = 56;
constexpr int kCentre = (kH / 2 * kW + kW / 2) * 3;  // first sample of the centre pixel

// Stripes with a few bright dots, and a depth map whose rows run from level 0 down to 255, so
// that the focal point of 128 gives every blur from one pixel (the iris a few pixels across) to
// the largest.
struct Scene {
  std::vector<unsigned char> image = std::vector<unsigned char>(std::size_t(kW) * kH * 3);
  std::vector<unsigned char> depth = std::vector<unsigned char>(std::size_t(kW) * kH);
  Scene() {
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        unsigned char* p = &image[(std::size_t(y) * kW + x) * 3];
        const bool stripe = (x / 6 + y / 9) % 2 == 0;
        const bool dot = x % 17 == 5 && y % 13 == 6;
        p[0] = dot ? 255 : stripe ? 200 : 30;
        p[1] = dot ? 255 : static_cast<unsigned char>(40 + y * 3);
        p[2] = dot ? 255 : stripe ? 50 : 160;
        depth[std::size_t(y) * kW + x] = static_cast<unsigned char>(y * 255 / (kH - 1));
      }
    }
  }
};

RenderInputs iris_inputs(bool depthPath, int show) {
  RenderInputs in;
  in.selectionIs = depthPath ? 1 : 2;
  in.show = show;
  in.radius = 80.0;  // about 9 pixels on this image
  in.focalPoint = 128.0;
  in.irisFacets = 5;
  in.irisRoundFacets = 0.3;
  in.gammaCorrection = false;
  return in;
}

std::vector<unsigned char> render(Scene& scene, const RenderInputs& in, bool depthPath) {
  FakeHost host;
  std::vector<unsigned char> out(scene.image.size(), 0);
  const MaskArray mask = depthPath ? MaskArray(scene.depth.data(), kW, kH, kW, true, 1) : MaskArray{};
  const StatusCode status = Render<PixelFormat::kRGBU8>(
      &host, in, HostArray<PixelFormat::kRGBU8>(scene.image.data(), kW, kH, kW * 3, 3),
      HostArray<PixelFormat::kRGBU8>(out.data(), kW, kH, kW * 3, 3), mask);
  EXPECT_EQ(status, status::kNoError);
  EXPECT_EQ(host.live_blocks(), 0);
  return out;
}

int largest_difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  int largest = 0;
  for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
  return largest;
}

double mean_difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / double(a.size());
}

double mean(const std::vector<unsigned char>& a) {
  double sum = 0;
  for (unsigned char v : a) sum += v;
  return sum / double(a.size());
}

}  // namespace

// Every end of Rim width and Rim brightness blurs through an iris of weight: the picture keeps
// the photo's mean brightness instead of going black or staying the photo. At brightness 1 the
// thinnest rim blurs as rims just too thin to vanish do and the Iris views show a ring with a
// dark centre; at brightness -1 the inside shrinks to a pinhole as the rim widens to 1, so the
// end gives the photo, as a rim just short of the whole radius does, and the views show the dot.
TEST(IrisEnds, EveryRimGivesABlurThroughAnIrisOfWeight) {
  Scene scene;
  const double photoMean = mean(scene.image);
  const struct {
    double border, brightness;
    bool rim;           // lit on the rim only, else a pinhole
    double nearBorder;  // a width nearby whose picture the end's must match
  } ends[] = {{0.0, 1.0, true, 1e-3},
              {1e-6, 1.0, true, 1e-3},
              {0.0, 0.9995, true, 1e-3},
              {1.0, -1.0, false, 0.99},
              {0.999999, -1.0, false, 0.99}};
  for (const bool depthPath : {true, false}) {
    for (const auto& end : ends) {
      SCOPED_TRACE(::testing::Message() << (depthPath ? "depth path" : "uniform path") << ", width "
                                        << end.border << ", brightness " << end.brightness);
      RenderInputs in = iris_inputs(depthPath, 1);
      in.irisBorder = end.border;
      in.irisBorderBrightness = end.brightness;
      const std::vector<unsigned char> blur = render(scene, in, depthPath);
      EXPECT_NEAR(mean(blur), photoMean, 0.05 * photoMean);
      in.irisBorder = end.nearBorder;
      in.irisBorderBrightness = end.rim ? 1.0 : -1.0;
      const std::vector<unsigned char> nearby = render(scene, in, depthPath);
      if (end.rim) {
        EXPECT_GT(largest_difference(blur, scene.image), 100);
        // A rim one pixel wide against one a thousandth of the radius: the same rings of light,
        // a pixel wider, and at the smallest levels the few pixels either reaches.
        EXPECT_LT(mean_difference(blur, nearby), 0.35 * mean_difference(blur, scene.image));
      } else {
        EXPECT_LE(largest_difference(blur, nearby), 1);
        EXPECT_LE(largest_difference(blur, scene.image), 1);
      }

      in = iris_inputs(depthPath, 2);
      in.irisBorder = end.border;
      in.irisBorderBrightness = end.brightness;
      const std::vector<unsigned char> view = render(scene, in, depthPath);
      int lit = 0;
      for (unsigned char v : view) lit += v > 0;
      if (end.rim) {
        EXPECT_EQ(view[kCentre], 0);
        EXPECT_GT(lit, 3 * 40);  // a ring of the view's iris, some 13 pixels in radius here
      } else {
        EXPECT_EQ(view[kCentre], 255);
        EXPECT_EQ(lit, 3);
      }
    }
  }
}

// A Rotation of any size gives the iris of its remainder of a whole turn, exactly: the blur and
// the Iris view of an angle are those of std::fmod(angle, 360), on both paths. One more turn
// gives the same iris within rounding.
TEST(IrisEnds, AnyRotationGivesTheIrisOfItsRemainder) {
  Scene scene;
  for (const bool depthPath : {true, false}) {
    for (const int show : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << (depthPath ? "depth path" : "uniform path") << ", show " << show);
      RenderInputs in = iris_inputs(depthPath, show);
      in.irisBorder = 0.3;
      in.irisBorderBrightness = 0.6;
      const auto at = [&](double degrees) {
        in.irisAngle = degrees;
        return render(scene, in, depthPath);
      };
      // The angle matters: a turned pentagon is another picture.
      EXPECT_GT(largest_difference(at(0), at(33)), 10);
      for (const double huge :
           {1e18, 1e20, -1e20, 7.000000000000001e15, -123456789.75, 1.7976931348623157e308}) {
        EXPECT_EQ(at(huge), at(std::fmod(huge, 360.0))) << huge;
      }
      for (const double degrees : {33.0, -100.0, 1000.0}) {
        EXPECT_LE(largest_difference(at(degrees), at(degrees + 360)), 1) << degrees;
      }
    }
  }
}
