// The tile kernel against the dense reference of reference_blur.h, and the independence of the
// result from the tile grid.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dof/depth_of_field_filter.h"
#include "tests/dof_kernel/reference_blur.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_checks.h"

namespace {

constexpr int kWidth = 17;
constexpr int kHeight = 13;

// A scene of a few depths: a sharp band at the focal level, two blurred regions, and one bright
// highlight in the most blurred one, on a coloured gradient.
struct Scene {
  int pixelBytes;
  int rowBytes;
  std::vector<unsigned char> image;
  std::vector<unsigned char> depth;
  std::vector<unsigned char> output;

  // `gain` scales every value, alpha included (above 1 only for float formats, whose values
  // nothing bounds).
  template <class Pixel>
  explicit Scene(Pixel*, double gain = 1.0) {
    using T = typename Pixel::Element;
    pixelBytes = static_cast<int>(sizeof(T) * (Pixel::kElements + 1));  // one unused host plane
    rowBytes = kWidth * pixelBytes + 5;                                 // padded rows
    image.assign(std::size_t(rowBytes) * kHeight, 0);
    output.assign(image.size(), 0xA5);
    depth.assign(std::size_t(kWidth) * kHeight, 0);
    const double max = Pixel::kMaxValue;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        std::byte* px = reinterpret_cast<std::byte*>(image.data()) + y * rowBytes + x * pixelBytes;
        double v[4] = {0.15 + 0.04 * x, 0.6 - 0.03 * y, 0.3 + 0.02 * ((x * y) % 7), 1.0};
        if (x == 12 && y == 4) v[0] = v[1] = v[2] = 1.0;  // the highlight
        if constexpr (Pixel::kHasAlpha) v[3] = 0.55 + 0.03 * ((x + y) % 9);
        for (double& value : v) value *= gain;
        for (int c = 0; c < Pixel::kColors; ++c) {
          store_element<T>(px + Pixel::Layout::kColorIndex[c] * sizeof(T), static_cast<T>(v[c] * max));
        }
        if constexpr (Pixel::kHasAlpha) {
          store_element<T>(px + Pixel::kAlphaIndex * sizeof(T), static_cast<T>(v[3] * max));
        }
        // Bytes 201 (level 200, the focal level), 40, 120 and 255.
        unsigned char d = x < 5 ? 201 : (y < 6 ? 40 : 120);
        if (x >= 9 && x <= 11 && y >= 8 && y <= 10) d = 255;
        depth[std::size_t(y) * kWidth + x] = d;
      }
    }
  }
};

DepthOfFieldParams scene_params(int outside) {
  DepthOfFieldParams p;
  p.show = 1;
  p.gamma_correction = true;
  p.radius = 3.5;
  p.round_facets = 0.5;
  p.border = 0.25;
  p.border_brightness = 0.4;  // a ring brighter than the inside: shape and value differ
  p.angle = 0.3;
  p.aspect = 0.1;
  p.facets = 6;
  p.focal_point = 200.0;
  p.highlight_amount = 4.0;
  p.highlight_selection.lightness_low = 0.9;
  p.highlight_selection.lightness_high = 1.0;
  p.outside.mode_x = outside;
  p.outside.mode_y = outside;
  p.outside.red = 0.2f;
  p.outside.green = 0.7f;
  p.outside.blue = 0.4f;
  return p;
}

template <class Pixel>
void render_scene(Scene& scene, const DepthOfFieldParams& params, int threads, StatusCode* status) {
  FakeHost host(threads);
  DepthOfFieldFilter<PixelArray<Pixel, true>> filter(&host);
  filter.source =
      PixelArray<Pixel, true>(scene.image.data(), kWidth, kHeight, scene.rowBytes, scene.pixelBytes);
  filter.destination =
      PixelArray<Pixel, true>(scene.output.data(), kWidth, kHeight, scene.rowBytes, scene.pixelBytes);
  filter.highlightSource = filter.source;
  filter.depthMap = MaskArray(scene.depth.data(), kWidth, kHeight, kWidth, true, 1);
  filter.params = params;
  *status = filter.render();
  EXPECT_TRUE(left_clean(host));
}

template <class Pixel>
std::vector<double> reference_of(Scene& scene, const DepthOfFieldParams& params,
                                 std::vector<double>* deficits = nullptr) {
  FakeHost host(1);
  DepthOfFieldFilter<PixelArray<Pixel, true>> filter(&host);
  filter.params = params;
  filter.destination =
      PixelArray<Pixel, true>(scene.output.data(), kWidth, kHeight, scene.rowBytes, scene.pixelBytes);
  EXPECT_EQ(filter.init_all(), status::kNoError);
  const auto source =
      PixelArray<Pixel, true>(scene.image.data(), kWidth, kHeight, scene.rowBytes, scene.pixelBytes);
  const auto expected = reference::blur<Pixel>(
      filter, source, MaskArray(scene.depth.data(), kWidth, kHeight, kWidth, true, 1), deficits);
  filter.free_all();
  return expected;
}

// Compares every carried channel of every pixel with the reference, within `tolerance` of the
// format's range (integer formats store truncated values).
template <class Pixel>
void expect_near_reference(const Scene& scene, const std::vector<double>& expected, double tolerance,
                           const char* what) {
  using T = typename Pixel::Element;
  using Channels = KernelChannels<Pixel>;
  int worst = 0;
  double worstError = 0.0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::byte* px =
          reinterpret_cast<const std::byte*>(scene.output.data()) + y * scene.rowBytes + x * scene.pixelBytes;
      for (int c = 0; c < Channels::kCount; ++c) {
        const double got = load_element<T>(px + Channels::element(c) * sizeof(T));
        const double want = expected[(std::size_t(y) * kWidth + x) * Channels::kCount + c];
        const double error = Pixel::kIsFloat ? std::fabs(got - want) : std::fabs(got - std::floor(want));
        if (error > worstError) worstError = error, worst = y * kWidth + x;
      }
    }
  }
  EXPECT_LE(worstError, tolerance) << what << ": worst at x " << worst % kWidth << ", y " << worst / kWidth;
}

}  // namespace

template <class Pixel>
void expect_scene_near_reference(const DepthOfFieldParams& params, int threads, double tolerance,
                                 const char* what, double gain = 1.0) {
  Scene scene(static_cast<Pixel*>(nullptr), gain);
  StatusCode status = -1;
  render_scene<Pixel>(scene, params, threads, &status);
  ASSERT_EQ(status, status::kNoError) << what;
  expect_near_reference<Pixel>(scene, reference_of<Pixel>(scene, params), tolerance, what);
}

// The kernel spreads through change points and running sums what the reference spreads through a
// dense iris; one tile and many tiles agree with it within one 8-bit step, the highlight mix and
// the fill of uncovered shares included, at the image's borders under both edge treatments, for
// a float, a 16-bit and two 8-bit formats (the decode tables, the integer alpha and its
// division).
TEST(TileKernel, AgreesWithADenseReference) {
  for (const int outside : {2, 4}) {
    for (const int threads : {1, 5}) {
      SCOPED_TRACE(testing::Message() << "outside " << outside << ", threads " << threads);
      const DepthOfFieldParams params = scene_params(outside);
      expect_scene_near_reference<HostPixelOf<PixelFormat::kRGBU8>>(params, threads, 1.0, "RGB u8");
      expect_scene_near_reference<HostPixelOf<PixelFormat::kGrayAlphaU8>>(params, threads, 1.0, "GrayA u8");
      expect_scene_near_reference<HostPixelOf<PixelFormat::kRGBAlphaU16>>(params, threads, 32768.0 / 255,
                                                                          "RGBA u16");
      expect_scene_near_reference<HostPixelOf<PixelFormat::kRGBAlphaF32>>(params, threads, 1.0 / 255,
                                                                          "RGBA f32");
    }
  }
}

// Float values beyond 1 (colours up to 1.6, alpha from 0.88 to 1.26): the float formats keep the
// colours as they are and clamp only the composite's alpha to 1, as the reference does, whatever
// their channel count.
TEST(TileKernel, FloatFormatsClampOnlyAlpha) {
  const DepthOfFieldParams params = scene_params(2);
  constexpr double kGain = 1.6;
  constexpr double kTolerance = 1.0 / 255;
  expect_scene_near_reference<HostPixelOf<PixelFormat::kGrayF32>>(params, 3, kTolerance, "Gray f32", kGain);
  expect_scene_near_reference<HostPixelOf<PixelFormat::kGrayAlphaF32>>(params, 3, kTolerance, "GrayA f32",
                                                                       kGain);
  expect_scene_near_reference<HostPixelOf<PixelFormat::kTwoChannelF32>>(params, 3, kTolerance, "2Ch f32",
                                                                        kGain);
  expect_scene_near_reference<HostPixelOf<PixelFormat::kTwoChannelAlphaF32>>(params, 3, kTolerance,
                                                                             "2ChA f32", kGain);
  expect_scene_near_reference<HostPixelOf<PixelFormat::kRGBF32>>(params, 3, kTolerance, "RGB f32", kGain);
  expect_scene_near_reference<HostPixelOf<PixelFormat::kRGBAlphaF32>>(params, 3, kTolerance, "RGBA f32",
                                                                      kGain);
}

// An iris whose rows between its first and last include one without points (here from an iris
// image with a blank row) is read row by row: no row takes another's points.
TEST(TileKernel, IrisRowsWithoutPointsAreSkipped) {
  using RGB8 = HostPixelOf<PixelFormat::kRGBU8>;
  // A disc cut by a blank band three rows high, enlarged several times for the large levels.
  std::vector<unsigned char> iris(9 * 9 * 3, 0);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x)
      if ((y < 3 || y > 5) && (x - 4) * (x - 4) + (y - 4) * (y - 4) <= 16)
        iris[std::size_t(y * 9 + x) * 3] = 255;
  DepthOfFieldParams params = scene_params(2);
  params.gamma_correction = false;
  params.radius = 24.0;
  for (const int threads : {1, 3}) {
    Scene scene(static_cast<RGB8*>(nullptr));
    FakeHost host(threads);
    DepthOfFieldFilter<PixelArray<RGB8, true>> filter(&host);
    filter.source =
        PixelArray<RGB8, true>(scene.image.data(), kWidth, kHeight, scene.rowBytes, scene.pixelBytes);
    filter.destination =
        PixelArray<RGB8, true>(scene.output.data(), kWidth, kHeight, scene.rowBytes, scene.pixelBytes);
    filter.highlightSource = filter.source;
    filter.depthMap = MaskArray(scene.depth.data(), kWidth, kHeight, kWidth, true, 1);
    filter.irisImage = PixelArray<RGB8, true>(iris.data(), 9, 9, 27, 3);
    filter.params = params;
    ASSERT_EQ(filter.init_all(), status::kNoError);
    // The blank row reaches the shapes of the large levels.
    const IrisSpans& wide = filter.irisSpans[40];
    bool emptyInside = false;
    for (int d = wide.firstRow; d <= wide.lastRow; ++d) emptyInside |= !iris_row_has_points(wide, d);
    EXPECT_TRUE(emptyInside);
    const auto expected = reference::blur<RGB8>(filter, filter.source, filter.depthMap);
    filter.free_all();
    ASSERT_EQ(filter.render(), status::kNoError);
    EXPECT_TRUE(left_clean(host));
    expect_near_reference<RGB8>(scene, expected, 1.0, "iris image with a blank row");
  }
}

// An iris that is only its rim, with no rim (border 0 at brightness 1), is drawn with the
// thinnest rim its size can show: the blur agrees with the reference through those spans at
// every level and keeps the photo's light instead of leaving every pixel uncovered, black.
TEST(TileKernel, AnIrisThatIsOnlyItsRimWithNoRimStillBlurs) {
  using RGB8 = HostPixelOf<PixelFormat::kRGBU8>;
  DepthOfFieldParams params = scene_params(2);
  params.border = 0.0;
  params.border_brightness = 1.0;
  expect_scene_near_reference<RGB8>(params, 2, 1.0, "rim of no width");
  Scene scene(static_cast<RGB8*>(nullptr));
  StatusCode status = -1;
  render_scene<RGB8>(scene, params, 2, &status);
  ASSERT_EQ(status, status::kNoError);
  double in = 0.0, out = 0.0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c) {
        const std::size_t i = std::size_t(y) * scene.rowBytes + x * scene.pixelBytes + c;
        in += double(scene.image[i]);
        out += double(scene.output[i]);
      }
    }
  }
  EXPECT_GT(out, 0.8 * in);
}

// The coverage view shows each pixel's uncovered share in the first channel and its excess
// coverage in the second, as the reference composites them.
TEST(TileKernel, CoverageViewShowsTheReferenceCoverage) {
  using RGB8 = HostPixelOf<PixelFormat::kRGBU8>;
  DepthOfFieldParams params = scene_params(2);
  params.show = 6;
  Scene scene(static_cast<RGB8*>(nullptr));
  StatusCode status = -1;
  render_scene<RGB8>(scene, params, 3, &status);
  ASSERT_EQ(status, status::kNoError);
  std::vector<double> deficits;
  params.show = 1;  // the reference composites the same levels for either view
  reference_of<RGB8>(scene, params, &deficits);
  int uncovered = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double d = deficits[std::size_t(y) * kWidth + x];
      const unsigned char* px = &scene.output[std::size_t(y) * scene.rowBytes + x * scene.pixelBytes];
      EXPECT_NEAR(px[0], std::floor(d < 0 ? -d * 255 : 0), 1) << "x " << x << ", y " << y;
      EXPECT_NEAR(px[1], std::floor(d >= 0 ? std::min(d, 1.0) * 255 : 0), 1) << "x " << x << ", y " << y;
      EXPECT_EQ(px[2], 0);
      uncovered += d < -0.02;
    }
  }
  EXPECT_GT(uncovered, 0);  // the scene's depth edges leave shares uncovered
}
