// Render in every one of the 18 pixel formats, on tiny odd-sized images with padded rows.
#include <gtest/gtest.h>

#include <cmath>

#include "dof/depth_of_field_filter.h"
#include "render/render.h"
#include "tests/dof/dof_test_image.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_checks.h"

namespace {

template <class F>
class EveryFormat : public testing::Test {};

TYPED_TEST_SUITE(EveryFormat, AllFormats);

// A depth gradient across the image, a radius a few pixels wide.
RenderInputs blur_inputs(int show) {
  RenderInputs in;
  in.show = show;
  in.radius = 60.0;  // about 1 pixel per 13 of diagonal at level distance 255
  in.focalPoint = 128.0;
  in.highlightPreservative = 3.0;
  return in;
}

}  // namespace

// A flat image stays flat through the blur in every view of the blur (Show 1), whatever the
// depths, and the row padding and unused planes survive every Show value.
TYPED_TEST(EveryFormat, FlatStaysFlatAndPaddingSurvives) {
  constexpr PixelFormat K = TypeParam::value;
  using Pixel = HostPixelOf<K>;
  for (const auto& [w, h] : {std::pair{9, 7}, std::pair{1, 6}, std::pair{6, 1}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    TestImage<PixelArray<Pixel, true>> source(w, h);
    const double colour[3] = {0.6, 0.3, 0.8};
    source.fill_scaled(colour, 0.75);
    TestDepth depth(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) depth.at(x, y) = static_cast<unsigned char>((x * 37 + y * 23) % 256);
    for (int show = 1; show <= 7; ++show) {
      SCOPED_TRACE(testing::Message() << "show " << show);
      TestImage<PixelArray<Pixel, true>> destination(w, h);
      FakeHost host(3);
      const StatusCode status =
          Render<K>(&host, blur_inputs(show), source.array, destination.array, depth.array());
      ASSERT_EQ(status, status::kNoError);
      EXPECT_TRUE(left_clean(host));
      EXPECT_TRUE(destination.only_pixels_written());
      if (show != 1) continue;
      // The composite of a flat image is the image. What may be lost: the truncating store (one
      // step), and for 16-bit values the decode and encode lookups, which each truncate to the
      // tables' 1/32767 grid (about one unit more each).
      const double step = Pixel::kIsFloat ? 1e-4 : (Pixel::kMaxValue == 255 ? 1.0 : 3.0);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          for (int c = 0; c < Pixel::kColors; ++c) {
            const double want = source.get(x, y, Pixel::Layout::kColorIndex[c]);
            EXPECT_NEAR(destination.get(x, y, Pixel::Layout::kColorIndex[c]), want, step)
                << "x " << x << " y " << y << " c " << c;
          }
          if constexpr (Pixel::kHasAlpha) {
            EXPECT_NEAR(destination.get(x, y, Pixel::kAlphaIndex), source.get(x, y, Pixel::kAlphaIndex),
                        step);
          }
        }
      }
    }
  }
}

// A Show outside the path's list is refused with the bad-parameters status and nothing written:
// the depth path lists 1..7, the uniform path (no mask, or the mask as iris) 1..4.
TYPED_TEST(EveryFormat, ShowOutsideThePathsListIsRefused) {
  constexpr PixelFormat K = TypeParam::value;
  using Pixel = HostPixelOf<K>;
  TestImage<PixelArray<Pixel, true>> source(5, 3);
  source.randomise(7);
  TestDepth depth(5, 3, 90);
  const struct {
    int show, selectionIs;
    bool mask;
  } cases[] = {{0, 1, true},  {8, 1, true}, {-2147483647 - 1, 1, true}, {5, 1, false}, {7, 1, false},
               {0, 1, false}, {5, 2, true}, {2147483647, 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "show " << c.show << " selectionIs " << c.selectionIs << " mask "
                                    << c.mask);
    TestImage<PixelArray<Pixel, true>> destination(5, 3);
    const std::vector<std::byte> before = destination.bytes;
    RenderInputs in = blur_inputs(c.show);
    in.selectionIs = c.selectionIs;
    FakeHost host(2);
    EXPECT_EQ(Render<K>(&host, in, source.array, destination.array, c.mask ? depth.array() : MaskArray{}),
              status::kBadParameters);
    EXPECT_TRUE(destination.bytes == before);
    EXPECT_TRUE(left_clean(host));
  }
}

// Radius 0 copies the image exactly, without touching the padding.
TYPED_TEST(EveryFormat, RadiusZeroCopiesExactly) {
  constexpr PixelFormat K = TypeParam::value;
  using Pixel = HostPixelOf<K>;
  TestImage<PixelArray<Pixel, true>> source(5, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      for (int e = 0; e < Pixel::kElements; ++e)
        source.set(x, y, e, (x + 2 * y + e) * 0.07 * Pixel::kMaxValue);
  TestImage<PixelArray<Pixel, true>> destination(5, 3);
  TestDepth depth(5, 3, 17);
  RenderInputs in = blur_inputs(1);
  in.radius = 0.0;
  FakeHost host(2);
  ASSERT_EQ(Render<K>(&host, in, source.array, destination.array, depth.array()), status::kNoError);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      for (int e = 0; e < Pixel::kElements; ++e) EXPECT_EQ(destination.get(x, y, e), source.get(x, y, e));
  EXPECT_TRUE(destination.only_pixels_written());
  EXPECT_TRUE(left_clean(host));
}
