// The effect over all 18 formats: the copy at radius 0, the blur, the iris view, the highlight
// views and the refraction branch, with their failures.
#include "defocus/out_of_focus_effect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "defocus/out_of_focus_filter.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_checks.h"
#include "tests/support/test_image.h"

namespace {

template <PixelFormat K>
using Effect = OutOfFocusEffect<HostArray<K>, HostArray<K>, MaskArray>;

OutOfFocusParams effect_params(int show, double radius) {
  OutOfFocusParams p;
  p.show = show;
  p.radius = radius;
  p.gamma_correction = true;
  p.round_facets = 1.0;
  p.facets = 6;
  p.highlight_amount = 3;
  p.highlight_selection.show_weight = show == 4;
  return p;
}

template <PixelFormat K>
StatusCode render(FakeHost& host, HostImage<K>& src, HostImage<K>& dst, const OutOfFocusParams& p,
                  MaskArray selection = {}, HostArray<K> refraction = {}) {
  Effect<K> effect(&host);
  effect.source = src.array;
  effect.destination = dst.array;
  effect.highlightSource = src.array;
  effect.selection = selection;
  effect.refractionSource = refraction;
  effect.params = p;
  return effect.render();
}

template <class F>
class EffectFormats : public ::testing::Test {};
TYPED_TEST_SUITE(EffectFormats, AllFormats);

TYPED_TEST(EffectFormats, RadiusNotAboveZeroCopiesExactly) {
  constexpr PixelFormat K = TypeParam::value;
  for (const double radius : {0.0, -3.0, std::nan("")}) {
    HostImage<K> src(5, 3), dst(5, 3);
    src.randomise(format_index(K));
    FakeHost host(2);
    ASSERT_EQ(render(host, src, dst, effect_params(1, radius)), status::kNoError);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        for (int c = 0; c < HostImage<K>::kElements; ++c) ASSERT_EQ(dst.get(x, y, c), src.get(x, y, c));
    EXPECT_TRUE(dst.only_pixels_written());
    EXPECT_EQ(host.allocations(), 0);
    EXPECT_EQ(host.progress_reports(), 3 + 1);  // the copy's rows, then the render done
  }
}

TYPED_TEST(EffectFormats, FlatImageStaysFlatAndPaddingSurvives) {
  constexpr PixelFormat K = TypeParam::value;
  using Pixel = HostPixelOf<K>;
  const double max = Pixel::kMaxValue;
  HostImage<K> src(7, 5), dst(7, 5);
  std::vector<double> pixel = {0.8 * max, 0.3 * max, 0.55 * max};
  pixel.resize(Pixel::kColors);
  if (Pixel::kHasAlpha) pixel.push_back(max);
  if (!Pixel::kIsFloat)
    for (double& v : pixel) v = std::floor(v);
  src.fill(pixel);
  FakeHost host(3);
  ASSERT_EQ(render(host, src, dst, effect_params(1, 2.0)), status::kNoError);
  const double step = Pixel::kIsFloat ? 1e-3 : max / 255;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      for (int c = 0; c < HostImage<K>::kElements; ++c)
        ASSERT_NEAR(dst.get(x, y, c), pixel[c], step) << x << "," << y;
  EXPECT_TRUE(dst.only_pixels_written());
  EXPECT_TRUE(left_clean(host));
}

TYPED_TEST(EffectFormats, IrisViewShowsTheIrisCentred) {
  constexpr PixelFormat K = TypeParam::value;
  using Pixel = HostPixelOf<K>;
  const double max = Pixel::kMaxValue;
  HostImage<K> src(33, 25), dst(33, 25);
  FakeHost host(2);
  ASSERT_EQ(render(host, src, dst, effect_params(2, 0.0)), status::kNoError);
  // d = 100 (33/640 + 25/480) = 10.36: a round iris of radius about 6 at (16, 12).
  for (int c = 0; c < Pixel::kColors; ++c) {
    EXPECT_NEAR(dst.get(16, 12, c), max, max / 255) << c;
    EXPECT_EQ(dst.get(16 + 9, 12, c), 0) << c;
    EXPECT_EQ(dst.get(0, 0, c), 0) << c;
    EXPECT_NEAR(dst.get(16 - 3, 12, c), dst.get(16 + 3, 12, c), max / 255);
    EXPECT_NEAR(dst.get(16, 12 - 3, c), dst.get(16, 12 + 3, c), max / 255);
  }
  if (Pixel::kHasAlpha) {
    EXPECT_EQ(dst.get(0, 0, Pixel::kColors), max);
  }
  EXPECT_TRUE(dst.only_pixels_written());
  EXPECT_TRUE(left_clean(host));
}

TYPED_TEST(EffectFormats, HighlightViewsSetAlphaToMax) {
  constexpr PixelFormat K = TypeParam::value;
  using Pixel = HostPixelOf<K>;
  const double max = Pixel::kMaxValue;
  HostImage<K> src(4, 3), dst(4, 3);
  std::vector<double> white(Pixel::kColors, max);
  if (Pixel::kHasAlpha)
    white.push_back(Pixel::kIsFloat ? 0.9 : std::floor(max * 0.9));  // still white after premultiplying
  src.fill(white);
  FakeHost host(2);
  ASSERT_EQ(render(host, src, dst, effect_params(4, 5.0)), status::kNoError);
  // Gray pixels count as (v, 0, 0): only RGB white is a highlight at the default range; the
  // weight view writes w x max.
  const double w = Pixel::kColors == 3 ? max : 0;
  for (int c = 0; c < Pixel::kColors; ++c) EXPECT_NEAR(dst.get(1, 1, c), w, Pixel::kIsFloat ? 1e-6 : 1) << c;
  if (Pixel::kHasAlpha) {
    EXPECT_EQ(dst.get(1, 1, Pixel::kColors), max);
    // The filter's rows, then 100 of 100 per row, then the render done.
    EXPECT_EQ(host.progress_reports(), 3 + 3 + 1);
  } else {
    EXPECT_EQ(host.progress_reports(), 3 + 1);
  }
}

TYPED_TEST(EffectFormats, RefusedAllocationsAndCancelsReturnTheirStatus) {
  constexpr PixelFormat K = TypeParam::value;
  HostImage<K> src(6, 5), dst(6, 5);
  src.randomise(format_index(K) + 1);
  for (const int show : {1, 2}) {
    OutOfFocusParams p = effect_params(show, 1.5);
    p.softness = 20;
    FakeHost counting(2);
    ASSERT_EQ(render(counting, src, dst, p), status::kNoError);
    for (int n = 1; n <= counting.allocations(); ++n) {
      FakeHost host(2);
      host.refuse_allocation(n);
      HostImage<K> untouched = dst;
      EXPECT_EQ(render(host, src, untouched, p), status::kOutOfMemory)
          << "show " << show << " allocation " << n;
      EXPECT_TRUE(left_clean(host));
      if (n == 1) {
        EXPECT_EQ(untouched.bytes, dst.bytes);  // nothing written without the first block
      }
    }
    for (long n = 1; n <= counting.progress_reports(); n += 7) {
      FakeHost host(2);
      host.cancel_at_progress(n);
      EXPECT_EQ(render(host, src, dst, p), status::kCancelled) << "show " << show << " report " << n;
      EXPECT_TRUE(left_clean(host));
    }
  }
}

// Highlight amounts far beyond any boost a picture can show still give a picture: finite, and
// the same as an amount so large that the highlights already outweigh everything else.
TYPED_TEST(EffectFormats, AbsurdHighlightAmountsStillGiveAPicture) {
  constexpr PixelFormat K = TypeParam::value;
  using Pixel = HostPixelOf<K>;
  HostImage<K> src(6, 5);
  src.randomise(format_index(K) + 7, true);
  std::vector<double> white(Pixel::kColors, Pixel::kMaxValue);
  if (Pixel::kHasAlpha) white.push_back(Pixel::kMaxValue);
  for (int c = 0; c < int(white.size()); ++c) src.set(2, 2, c, white[c]);
  const auto run = [&](double preservative, double additive) {
    OutOfFocusParams p = effect_params(1, 2.0);
    p.highlight_amount = preservative;
    p.highlight_additive = additive;
    HostImage<K> dst(6, 5);
    FakeHost host(2);
    EXPECT_EQ(render(host, src, dst, p), status::kNoError);
    EXPECT_TRUE(left_clean(host));
    return dst;
  };
  for (const double huge : {1e300, std::numeric_limits<double>::max()}) {
    const HostImage<K> absurd = run(huge, 0.0), large = run(1e17, 0.0);
    const HostImage<K> both = run(huge, huge);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x)
        for (int c = 0; c < HostImage<K>::kElements; ++c) {
          ASSERT_TRUE(std::isfinite(absurd.get(x, y, c))) << x << "," << y << "," << c;
          ASSERT_TRUE(std::isfinite(both.get(x, y, c))) << x << "," << y << "," << c;
          ASSERT_NEAR(absurd.get(x, y, c), large.get(x, y, c), Pixel::kIsFloat ? 1e-5 : 1.0)
              << x << "," << y << "," << c;
        }
  }
}

// A point of light becomes the iris: with gamma and highlights off the blurred point is the
// kernel divided by its sum, so its shape is the iris view's, for the polygon and for a
// selection used as iris.
TEST(OutOfFocusEffect, PointOfLightBecomesTheIris) {
  for (const bool useSelection : {false, true}) {
    const int W = 41, H = 31;
    HostImage<PixelFormat::kGrayU8> src(W, H), dst(W, H), irisView(W, H);
    src.set(20, 15, 0, 255);
    std::vector<std::uint8_t> mask(30 * 20, 0);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) mask[y * 30 + x] = (x < 10 || y < 7) ? 255 : 0;  // an L shape
    const MaskArray selection = useSelection ? MaskArray(mask.data(), 30, 20, 30, 1) : MaskArray{};
    OutOfFocusParams p = effect_params(1, 6.0);
    p.gamma_correction = false;
    p.highlight_selection.enabled = false;
    p.facets = 5;
    p.round_facets = 0.2;
    p.outside.mode_x = p.outside.mode_y = 4;
    p.outside.red = 0;
    FakeHost host(4);
    ASSERT_EQ(render(host, src, dst, p, selection), status::kNoError);
    // The kernel as drawn for this blur, into a window of the run's size.
    const OutOfFocusGeometry g = out_of_focus_geometry(W, H, p, 1.0, useSelection, 30, 20, 1.0);
    std::vector<float> window(size_t(g.paddedWidth) * g.paddedHeight, 0.0f);
    const GrayKernelArray kernel(window.data(), g.paddedWidth, g.paddedHeight, g.paddedWidth * 4, 0, 0, true,
                                 1.0);
    ASSERT_EQ(draw_iris_kernel(0, 1, &host, kernel, selection, p), status::kNoError);
    double sum = 0;
    for (float v : window) sum += std::floor(std::clamp(v, 0.0f, 1.0f) * 32766) / 32767;
    int lit = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int a = x - 20 + g.paddedWidth / 2;
        const int b = y - 15 + g.paddedHeight / 2;
        const double k =
            std::floor(std::clamp(window[size_t(b) * g.paddedWidth + a], 0.0f, 1.0f) * 32766) / 32767;
        ASSERT_NEAR(dst.get(x, y, 0), 255 * k / sum, 1.0)
            << (useSelection ? "selection " : "polygon ") << x << "," << y;
        lit += dst.get(x, y, 0) > 0;
      }
    EXPECT_GT(lit, 60);  // an iris, not a point
  }
}

// The refraction branch, never reached from Render, through the effect: progress stays within
// its total, and a format without alpha keeps the blurred result.
TEST(OutOfFocusEffect, RefractionBranch) {
  HostImage<PixelFormat::kRGBU8> src(8, 6), dst(8, 6), blurred(8, 6), refraction(8, 6);
  src.randomise(3);
  refraction.randomise(4);
  OutOfFocusParams p = effect_params(1, 2.0);
  p.refract_amount = 50;
  p.refract_samples = 1;
  FakeHost host(2);
  ASSERT_EQ(render(host, src, blurred, p), status::kNoError);
  ASSERT_EQ(render(host, src, dst, p, {}, refraction.array), status::kNoError);
  EXPECT_EQ(dst.bytes, blurred.bytes);
  EXPECT_TRUE(host.progress_in_range());
  EXPECT_TRUE(left_clean(host));

  // With alpha: an opaque blurred pixel stays in front; a transparent one shows the refraction.
  HostImage<PixelFormat::kRGBAlphaU8> s4(8, 6), d4(8, 6), r4(8, 6);
  s4.fill({40, 80, 120, 0});
  r4.fill({200, 10, 30, 255});
  p.refract_amount = 0;
  FakeHost host4(2);
  ASSERT_EQ(render(host4, s4, d4, p, {}, r4.array), status::kNoError);
  EXPECT_NEAR(d4.get(3, 3, 0), 200, 1);
  EXPECT_NEAR(d4.get(3, 3, 3), 255, 1);
  for (int n = 1; n <= host4.allocations(); ++n) {
    FakeHost refusing(2);
    refusing.refuse_allocation(n);
    EXPECT_EQ(render(refusing, s4, d4, p, {}, r4.array), status::kOutOfMemory);
    EXPECT_TRUE(left_clean(refusing));
  }
}

}  // namespace
