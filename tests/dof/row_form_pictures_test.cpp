// The pictures of the row-wise accumulation against those of the list walk it replaces (today's
// form, kept for tiles of short runs): in all 18 formats, both kernel variants, all seven views
// and all four edge modes, no integer sample differs by more than one step and no float sample by
// more than 1e-4 relative. Only the order in which LevelSums adds changes between the two.
#include <gtest/gtest.h>

#include <cmath>

#include "dof_kernel/kernel.h"
#include "imaging/processor.h"
#include "render/render.h"
#include "tests/dof/dof_test_image.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_checks.h"

namespace {

template <class F>
class RowFormPictures : public testing::Test {};

TYPED_TEST_SUITE(RowFormPictures, AllFormats);

// Restores the lanes that renders take.
struct LanesScope {
  explicit LanesScope(AccumulateLanes lanes) { accumulate_lanes_for_tests() = lanes; }
  ~LanesScope() { accumulate_lanes_for_tests() = AccumulateLanes::kWidest; }
};

// Restores the form that renders take.
struct PathScope {
  explicit PathScope(AccumulatePath path) { accumulate_path_for_tests() = path; }
  ~PathScope() { accumulate_path_for_tests() = AccumulatePath::kChoose; }
};

template <PixelFormat K, class Pixel>
void render_with(AccumulatePath path, const RenderInputs& in, TestImage<PixelArray<Pixel, true>>& source,
                 TestDepth& depth, TestImage<PixelArray<Pixel, true>>& destination) {
  PathScope scope(path);
  FakeHost host(3);
  ASSERT_EQ(Render<K>(&host, in, source.array, destination.array, depth.array()), status::kNoError);
  EXPECT_TRUE(left_clean(host));
}

}  // namespace

namespace {

constexpr int kWidth = 53;
constexpr int kHeight = 41;

// Soft colour blocks with lights and, with alpha, partial transparency; a depth gradient, blocks
// of their own depth and a noisy patch.
template <class Pixel>
void paint_scene(TestImage<PixelArray<Pixel, true>>& source, TestDepth& depth) {
  constexpr int w = kWidth;
  constexpr int h = kHeight;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < Pixel::kColors; ++c) {
        const double v = 0.1 + 0.8 * (((x / 6 + y / 5 + c) % 3) / 2.0) * (0.5 + 0.5 * x / w);
        source.set(x, y, Pixel::Layout::kColorIndex[c], v * Pixel::kMaxValue);
      }
      if (x % 17 == 3 && y % 13 == 4) {  // lights
        for (int c = 0; c < Pixel::kColors; ++c)
          source.set(x, y, Pixel::Layout::kColorIndex[c], Pixel::kMaxValue);
      }
      if constexpr (Pixel::kHasAlpha)
        source.set(x, y, Pixel::kAlphaIndex, (0.4 + 0.06 * ((x + y) % 10)) * Pixel::kMaxValue);
      // A gradient, blocks of their own depth and a noisy patch.
      unsigned char d = static_cast<unsigned char>(y * 255 / (h - 1));
      if (x >= 30 && y >= 8 && y < 30) d = static_cast<unsigned char>(((x / 7) * 71 + (y / 6) * 29) % 256);
      if (x < 12 && y >= 20) d = static_cast<unsigned char>((x * 2654435761u ^ y * 40503u) >> 5);
      depth.at(x, y) = d;
    }
  }
}

RenderInputs scene_inputs(double highlights, int outside, int show) {
  RenderInputs in;
  in.show = show;
  in.radius = 70.0;
  in.focalPoint = 120.0;
  in.highlightPreservative = highlights;
  in.highlightSelectionLow = 230.0;
  in.irisBorderBrightness = 0.5;
  in.outside = outside;
  in.colorOutside[0] = 0.3;
  in.colorOutside[1] = 0.6;
  in.colorOutside[2] = 0.9;
  return in;
}

}  // namespace

TYPED_TEST(RowFormPictures, AgreeWithTheListWalk) {
  constexpr PixelFormat K = TypeParam::value;
  using Pixel = HostPixelOf<K>;
  constexpr int w = kWidth;
  constexpr int h = kHeight;
  TestImage<PixelArray<Pixel, true>> source(w, h);
  TestDepth depth(w, h);
  paint_scene<Pixel>(source, depth);
  for (const double highlights : {0.0, 4.0}) {
    for (int outside = 1; outside <= 4; ++outside) {
      for (int show = 1; show <= 7; ++show) {
        SCOPED_TRACE(testing::Message()
                     << "highlights " << highlights << ", outside " << outside << ", show " << show);
        const RenderInputs in = scene_inputs(highlights, outside, show);
        TestImage<PixelArray<Pixel, true>> lists(w, h);
        TestImage<PixelArray<Pixel, true>> rows(w, h);
        render_with<K>(AccumulatePath::kLists, in, source, depth, lists);
        render_with<K>(AccumulatePath::kRows, in, source, depth, rows);
        double worst = 0.0;
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            for (int e = 0; e < Pixel::kElements; ++e) {
              const double a = lists.get(x, y, e);
              const double b = rows.get(x, y, e);
              const double error =
                  Pixel::kIsFloat ? std::fabs(a - b) / std::max(std::fabs(a), 1e-3) : std::fabs(a - b);
              worst = std::max(worst, error);
            }
          }
        }
        EXPECT_LE(worst, Pixel::kIsFloat ? 1e-4 : 1.0);
        EXPECT_TRUE(rows.only_pixels_written());
      }
    }
  }
}

// Where the processor has AVX, its lanes give the SSE2 lanes' pixels byte for byte, in both forms
// of the accumulation, with and without highlights: each lane does the same operations.
TYPED_TEST(RowFormPictures, AvxLanesGiveTheSse2Pixels) {
  if (!avx_usable()) GTEST_SKIP() << "no AVX here";
  constexpr PixelFormat K = TypeParam::value;
  using Pixel = HostPixelOf<K>;
  TestImage<PixelArray<Pixel, true>> source(kWidth, kHeight);
  TestDepth depth(kWidth, kHeight);
  paint_scene<Pixel>(source, depth);
  for (const AccumulatePath path : {AccumulatePath::kLists, AccumulatePath::kRows}) {
    for (const double highlights : {0.0, 4.0}) {
      for (const int show : {1, 6}) {
        SCOPED_TRACE(testing::Message() << "rows " << (path == AccumulatePath::kRows) << ", highlights "
                                        << highlights << ", show " << show);
        const RenderInputs in = scene_inputs(highlights, 2, show);
        TestImage<PixelArray<Pixel, true>> widest(kWidth, kHeight);
        TestImage<PixelArray<Pixel, true>> sse2(kWidth, kHeight);
        render_with<K>(path, in, source, depth, widest);
        {
          LanesScope scope(AccumulateLanes::kSse2);
          render_with<K>(path, in, source, depth, sse2);
        }
        EXPECT_EQ(widest.bytes, sse2.bytes);
      }
    }
  }
}
