// The uniform blur against a direct convolution written out here, its sizes, its highlight
// boost, its colour-kernel variant and its failures.
#include "defocus/out_of_focus_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>
#include <vector>

#include "effect/rec709.h"
#include "imaging/edge_mode.h"
#include "tests/support/fake_host.h"
#include "tests/support/host_checks.h"
#include "tests/support/test_image.h"

namespace {

template <PixelFormat K>
using Filter0 = OutOfFocusFilter<HostArray<K>, HostArray<K>, MaskArray, 0, GrayKernelArray>;
template <PixelFormat K>
using Filter1 =
    OutOfFocusFilter<HostArray<K>, HostArray<K>, MaskArray, 1, OutOfFocusKernelArray<HostPixelOf<K>, 1>>;

OutOfFocusParams blur_params(double radius, EdgeMode mode, bool gamma) {
  OutOfFocusParams p;
  p.show = 1;
  p.radius = radius;
  p.gamma_correction = gamma;
  p.outside.mode_x = p.outside.mode_y = mode;
  p.outside.red = 0.9f;
  p.outside.green = 0.2f;
  p.outside.blue = 0.5f;
  p.round_facets = 0.3;
  p.border = 0.0;
  p.facets = 5;
  p.highlight_selection.enabled = false;
  return p;
}

template <class FilterT, PixelFormat K>
StatusCode run(FakeHost& host, HostImage<K>& src, HostImage<K>& dst, const OutOfFocusParams& p,
               MaskArray selection = {}) {
  FilterT f(&host);
  f.source = src.array;
  f.destination = dst.array;
  f.highlightSource = src.array;
  f.selection = selection;
  f.params = p;
  return f.execute(0, 1);
}

TEST(OutOfFocusGeometry, WorkedSizes) {
  const struct {
    int w, h;
    double r, s, aspect;
    int pw, ph, N, H;
  } cases[] = {
      {100, 50, 10, 0, 0, 122, 72, 128, 128},
      {100, 50, 10, 100, 0, 148, 98, 256, 128},
      {10, 10, 50, 0, 0, 30, 30, 32, 32},
      {101, 51, 3.7, 0, 0, 110, 60, 128, 64},
      {1000, 800, 10, 0, 0, 1022, 822, 1024, 1024},
      {1000, 800, 10, 200, 0, 1026, 826, 2048, 1024},
      {4, 3, 10, 0, 0, 12, 10, 16, 16},
      {101, 50, 0.5, 0, 0, 104, 52, 128, 64},
  };
  for (const auto& c : cases) {
    OutOfFocusParams p = blur_params(c.r, 2, false);
    p.softness = c.s;
    p.aspect = c.aspect;
    const OutOfFocusGeometry g = out_of_focus_geometry(c.w, c.h, p, 1.0, false, 0, 0, 1.0);
    ASSERT_TRUE(g.valid);
    EXPECT_EQ(g.paddedWidth, c.pw) << c.w << "x" << c.h << " r " << c.r;
    EXPECT_EQ(g.paddedHeight, c.ph) << c.w << "x" << c.h << " r " << c.r;
    EXPECT_EQ(g.transformWidth, c.N) << c.w << "x" << c.h << " r " << c.r;
    EXPECT_EQ(g.transformHeight, c.H) << c.w << "x" << c.h << " r " << c.r;
    // The image sits where its margin covers the kernel on every side (or the cap holds).
    EXPECT_GE(g.marginX, (g.paddedWidth - c.w) / 2);
    EXPECT_LE(g.marginX + c.w, g.transformWidth - g.marginX);
  }
  // With an aspect the iris reaches beyond the margin of the radius: the image margin grows.
  OutOfFocusParams p = blur_params(10, 2, false);
  p.aspect = 0.6;
  const OutOfFocusGeometry g = out_of_focus_geometry(100, 100, p, 1.0, false, 0, 0, 1.0);
  EXPECT_EQ(g.paddedWidth, 122);  // the kernel window stays as drawn
  EXPECT_GE(g.marginX, 16);       // rx = (10 + 1 - 0.6) x 1.6 = 16.64
  EXPECT_GE(g.transformWidth, 100 + 2 * 16);
  EXPECT_EQ(g.transformHeight, 128);  // y has room: ry = 4.16
  // A softness too large to express gives no geometry.
  p.softness = 1e300;
  EXPECT_FALSE(out_of_focus_geometry(100, 100, p, 1.0, false, 0, 0, 1.0).valid);
}

// The direct convolution: the drawn kernel (draw_iris_kernel into the window, decoded through
// the table grid, normalised) summed over the image extended by the edge mode, with the load
// and store conversions of the format written out again.
template <PixelFormat K>
std::vector<double> direct_blur(const HostImage<K>& src, const OutOfFocusParams& p) {
  using Pixel = HostPixelOf<K>;
  constexpr int C = Pixel::kColors;
  constexpr int E = Pixel::kElements;
  constexpr bool kAlpha = Pixel::kHasAlpha;
  constexpr bool kFloat = Pixel::kIsFloat;
  const double max = Pixel::kMaxValue;
  const int w = src.array.width, h = src.array.height;
  const OutOfFocusGeometry g = out_of_focus_geometry(w, h, p, 1.0, false, 0, 0, 1.0);
  std::vector<float> window(size_t(g.paddedWidth) * g.paddedHeight, 0.0f);
  FakeHost host(1);
  const GrayKernelArray kernel(window.data(), g.paddedWidth, g.paddedHeight, g.paddedWidth * 4, 0, 0, true,
                               1.0);
  EXPECT_EQ(draw_iris_kernel(0, 1, &host, kernel, MaskArray{}, p), status::kNoError);
  const auto grid = [](double v) { return std::floor(v * 32767) / 32767; };
  const auto dec = [&](double v) {
    const double t = std::floor(std::clamp(v, 0.0, 1.0) * 32766) / 32767;
    return p.gamma_correction ? double(float(decode_rec709(t))) : double(float(t));
  };
  double sum = 0;
  std::vector<double> kd(window.size());
  for (size_t i = 0; i < window.size(); ++i) sum += kd[i] = dec(window[i]);

  const auto loaded = [&](int u, int v, double* out) {
    const bool inX = MapEdgeCoordinate(u, p.outside.mode_x, w);
    const bool inY = MapEdgeCoordinate(v, p.outside.mode_y, h);
    double px[E];
    if ((!inX && p.outside.mode_x == 4) || (!inY && p.outside.mode_y == 4)) {
      const float comp[3] = {p.outside.red, p.outside.green, p.outside.blue};
      for (int c = 0; c < C; ++c) px[c] = double(comp[c] * float(max));
      if (kAlpha) px[C] = max;
    } else {
      for (int c = 0; c < E; ++c) px[c] = src.get(u, v, c);
    }
    const double a = kAlpha ? px[C] / max : 1.0;
    for (int c = 0; c < C; ++c) {
      double value = px[c] * a / (kFloat ? 1.0 : max);
      if (!kFloat) value = std::clamp(value, 0.0, 1.0);
      if (p.gamma_correction)
        value = kFloat ? decode_rec709(value) : double(float(decode_rec709(grid(value))));
      out[c] = value;
    }
    if (kAlpha) out[C] = a;
  };
  std::vector<double> result(size_t(w) * h * E);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double acc[E] = {};
      for (int b = 0; b < g.paddedHeight; ++b)
        for (int a = 0; a < g.paddedWidth; ++a) {
          const double k = kd[size_t(b) * g.paddedWidth + a];
          if (k == 0) continue;
          double px[E];
          loaded(x - (a - g.paddedWidth / 2), y - (b - g.paddedHeight / 2), px);
          for (int c = 0; c < E; ++c) acc[c] += k * px[c];
        }
      double alpha = kAlpha ? std::clamp(acc[C] / sum, 0.0, 1.0) : 1.0;
      double* out = &result[(size_t(y) * w + x) * E];
      for (int c = 0; c < C; ++c) {
        double v = std::max(acc[c] / sum, 0.0);
        if (!kFloat) v = std::min(v, 1.0);
        if (p.gamma_correction) v = kFloat ? encode_rec709(v) : encode_rec709(grid(v));
        if (!kFloat && !p.gamma_correction) v = grid(v);
        if (kAlpha && alpha > 0) v /= alpha;
        out[c] = kFloat ? v : std::min(v * max, max);
      }
      if (kAlpha) out[C] = kFloat ? alpha : alpha * max;
    }
  return result;
}

template <PixelFormat K>
void check_against_direct(const OutOfFocusParams& p, unsigned seed, double tolerance) {
  HostImage<K> src(9, 7), dst(9, 7);
  src.randomise(seed);
  FakeHost host(3);
  ASSERT_EQ(run<Filter0<K>>(host, src, dst, p), status::kNoError);
  const auto expected = direct_blur(src, p);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x)
      for (int c = 0; c < HostImage<K>::kElements; ++c)
        ASSERT_NEAR(dst.get(x, y, c), expected[(size_t(y) * 9 + x) * HostImage<K>::kElements + c], tolerance)
            << "format " << format_index(K) << " mode " << p.outside.mode_x << " pixel " << x << "," << y
            << " channel " << c;
  EXPECT_TRUE(dst.only_pixels_written());
  EXPECT_TRUE(left_clean(host));
}

// Border pixels included, in every edge mode, within one 8-bit step. The aspect of 0.6 makes
// the iris reach beyond the margin that the radius alone gives.
TEST(OutOfFocusFilter, MatchesDirectConvolutionInEveryEdgeMode) {
  for (EdgeMode mode = 1; mode <= 4; ++mode) {
    for (const double aspect : {0.0, 0.6, -0.6}) {
      OutOfFocusParams p = blur_params(2.5, mode, mode % 2 == 0);
      p.aspect = aspect;
      p.angle = 0.4;
      check_against_direct<PixelFormat::kRGBAlphaU8>(p, 10 + mode, 1.0);                 // RGBA 8-bit
      check_against_direct<PixelFormat::kRGBU8>(p, 20 + mode, 1.0);                      // RGB 8-bit
      check_against_direct<PixelFormat::kGrayU8>(p, 30 + mode, 1.0);                     // gray 8-bit
      check_against_direct<PixelFormat::kRGBAlphaU16>(p, 40 + mode, 1.0 * 32768 / 255);  // RGBA 16-bit
      check_against_direct<PixelFormat::kRGBAlphaF32>(p, 50 + mode, 1.0 / 255);          // RGBA float
      check_against_direct<PixelFormat::kTwoChannelF32>(p, 60 + mode, 1.0 / 255);        // two channels float
    }
  }
}

TEST(OutOfFocusFilter, SoftenedKernelMatchesDirectConvolution) {
  // Softness 8 on 9 x 7: window 19 x 17 and glow radius 1.78, below the 3w x 3h cap.
  OutOfFocusParams p = blur_params(2, 1, true);
  p.softness = 8;
  check_against_direct<PixelFormat::kRGBU8>(p, 3, 1.0);
  p.outside.mode_x = p.outside.mode_y = 4;
  check_against_direct<PixelFormat::kRGBAlphaU8>(p, 4, 1.0);
}

TEST(OutOfFocusFilter, FlatImageStaysFlat) {
  for (EdgeMode mode = 1; mode <= 3; ++mode)
    for (bool gamma : {false, true}) {
      HostImage<PixelFormat::kRGBAlphaU8> src(11, 6), dst(11, 6);
      src.fill({200, 90, 17, 255});
      FakeHost host(4);
      ASSERT_EQ(run<Filter0<PixelFormat::kRGBAlphaU8>>(host, src, dst, blur_params(4, mode, gamma)),
                status::kNoError);
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 11; ++x)
          for (int c = 0; c < 4; ++c) EXPECT_NEAR(dst.get(x, y, c), src.get(x, y, c), 1.0) << x << "," << y;
    }
}

TEST(OutOfFocusFilter, HighlightBoost) {
  // Every pixel selected, preservative only: the ratio of two convolutions of one factor.
  HostImage<PixelFormat::kRGBU8> src(8, 5), dst(8, 5);
  src.fill({250, 250, 250});
  OutOfFocusParams p = blur_params(2, 2, false);
  p.highlight_selection.enabled = true;
  p.highlight_selection.lightness_low = 0.5;
  p.highlight_amount = 5;
  FakeHost host(2);
  ASSERT_EQ(run<Filter0<PixelFormat::kRGBU8>>(host, src, dst, p), status::kNoError);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(dst.get(3, 2, c), 250, 1.0);
  // The additive boost brightens what it selects: colour carries b = p + w x additive while the
  // convolved p divides it, so a flat selected area gains b / p = 6.5 / 6.
  HostImage<PixelFormat::kRGBU8> dim(8, 5), out(8, 5);
  dim.fill({150, 150, 150});
  p.highlight_selection.lightness_low = 0.5;
  p.highlight_additive = 0.5;
  ASSERT_EQ(run<Filter0<PixelFormat::kRGBU8>>(host, dim, out, p), status::kNoError);
  EXPECT_NEAR(out.get(3, 2, 0), 150 * 6.5 / 6, 1.0);
  EXPECT_TRUE(left_clean(host));
}

TEST(OutOfFocusFilter, KernelOfSumZeroPassesTheImageThrough) {
  HostImage<PixelFormat::kRGBAlphaU8> src(7, 5), dst(7, 5);
  src.randomise(7);
  std::vector<std::uint8_t> empty(20 * 20, 0);
  const MaskArray selection(empty.data(), 20, 20, 20, 1);
  FakeHost host(2);
  ASSERT_EQ(run<Filter0<PixelFormat::kRGBAlphaU8>>(host, src, dst, blur_params(3, 2, true), selection),
            status::kNoError);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      for (int c = 0; c < 4; ++c) ASSERT_EQ(dst.get(x, y, c), src.get(x, y, c));
}

TEST(OutOfFocusFilter, InexpressibleSizesReturnOutOfMemoryBeforeAnything) {
  HostImage<PixelFormat::kRGBU8> src(9, 5), dst(9, 5);
  src.randomise(1);
  const auto before = dst.bytes;
  for (const auto& [radius, softness] : {std::pair{3.0, 1e12}, std::pair{1e15, 0.0}}) {
    OutOfFocusParams p = blur_params(radius, 2, true);
    p.softness = softness;
    FakeHost host(2);
    EXPECT_EQ(run<Filter0<PixelFormat::kRGBU8>>(host, src, dst, p), status::kOutOfMemory);
    EXPECT_EQ(host.allocations(), 0);
    EXPECT_EQ(host.progress_reports(), 0);
    EXPECT_EQ(dst.bytes, before);
  }
}

// With the selection as iris and iris_color set, the kernel keeps the selection's channels; as
// the mask gives equal channels, every colour channel blurs as with the one-channel kernel.
template <PixelFormat K>
void check_colour_kernel_matches_one_channel(bool preservative) {
  HostImage<K> src(9, 6), a(9, 6), b(9, 6);
  src.randomise(format_index(K), true);
  std::vector<std::uint8_t> mask(15 * 11);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 15; ++x) mask[y * 15 + x] = std::uint8_t((x * 37 + y * 11) % 256);
  const MaskArray selection(mask.data(), 15, 11, 15, 1);
  OutOfFocusParams p = blur_params(3, 1, true);
  p.iris_color = true;
  if (preservative) {
    p.highlight_selection.enabled = true;
    p.highlight_selection.lightness_low = 0.3;
    p.highlight_amount = 4;
  }
  FakeHost host(3);
  ASSERT_EQ(run<Filter0<K>>(host, src, a, p, selection), status::kNoError);
  ASSERT_EQ(run<Filter1<K>>(host, src, b, p, selection), status::kNoError);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 9; ++x)
      for (int c = 0; c < HostImage<K>::kElements; ++c)
        EXPECT_NEAR(b.get(x, y, c), a.get(x, y, c), 1.0)
            << "format " << format_index(K) << " " << x << "," << y << "," << c;
  EXPECT_TRUE(left_clean(host));
}

TEST(OutOfFocusFilter, ColourKernelOfEqualChannelsBlursAsTheOneChannelKernel) {
  for (bool preservative : {false, true}) {
    check_colour_kernel_matches_one_channel<PixelFormat::kRGBU8>(preservative);  // RGB: the mean
    // two channels: the mean
    check_colour_kernel_matches_one_channel<PixelFormat::kTwoChannelU8>(preservative);
    check_colour_kernel_matches_one_channel<PixelFormat::kGrayU8>(preservative);  // gray
  }
}

// The alpha rule changes the kernel's alpha channel (the mean of the drawn colours), so the
// formats with alpha differ from the one-channel run in alpha; colour still follows the image.
TEST(OutOfFocusFilter, ColourKernelWithAlphaKeepsAFlatImageFlat) {
  HostImage<PixelFormat::kRGBAlphaU8> src(9, 6), dst(9, 6);
  src.fill({100, 180, 40, 255});
  std::vector<std::uint8_t> mask(12 * 12, 200);
  const MaskArray selection(mask.data(), 12, 12, 12, 1);
  OutOfFocusParams p = blur_params(3, 2, false);
  p.iris_color = true;
  FakeHost host(2);
  ASSERT_EQ(run<Filter1<PixelFormat::kRGBAlphaU8>>(host, src, dst, p, selection), status::kNoError);
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(dst.get(4, 3, c), src.get(4, 3, c), 1.0) << c;
}

// The colour-kernel variant with alpha against a direct convolution in double, on an image of
// varying colour and alpha with gamma correction and the preservative highlights on, so that
// the two kernels it prepares from the drawn iris differ: the colour channels are convolved with
// the decoded kernel kc = dec(q), alpha and the highlight factor with the kernel alpha
// ka = alpha(q) x the mean of q's colours, undecoded. With sums over the kernel's taps, x the
// image extended by the edge mode, a its alpha, p = 1 + w amount its highlight factor and
// b = p + w additive its boost (w = 1 where the premultiplied lightness reaches `low`, else 0):
//   colour c = [sum kc dec(x_c a) b / sum kc] / [sum ka p / sum ka]
//   alpha    = [sum ka a b / sum ka] / [sum ka p / sum ka]
// then clamped to 0..1, the colour encoded and divided by alpha, both times max.
template <PixelFormat K>
void check_colour_kernel_with_alpha(EdgeMode mode, double additive, unsigned seed) {
  using Pixel = HostPixelOf<K>;
  using Kernel = OutOfFocusKernelArray<Pixel, 1>;
  constexpr int C = Pixel::kColors;
  constexpr int E = Pixel::kElements;
  static_assert(Pixel::kHasAlpha && !Pixel::kIsFloat && Kernel::Pixel::kElements == E);
  const double max = Pixel::kMaxValue;
  const int w = 12, h = 9;
  const double low = C == 2 ? 0.3 : 0.45;  // two channels weigh (c0, c1, 0): lightness max / 2

  // Colours anywhere, alpha from 0.35 to 1, and no premultiplied lightness within 0.02 of `low`,
  // so that the weight does not hang on rounding.
  HostImage<K> src(w, h), dst(w, h);
  std::vector<double> weight(size_t(w) * h);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (;;) {
        const double alpha = std::floor((0.35 + 0.65 * unit(rng)) * max);
        double hi = 0, lo = C == 2 ? 0 : 1;
        for (int c = 0; c < C; ++c) {
          const double v = std::floor(unit(rng) * max);
          src.set(x, y, c, v);
          hi = std::max(hi, v * alpha / (max * max));
          lo = std::min(lo, v * alpha / (max * max));
        }
        src.set(x, y, C, alpha);
        const double lightness = (hi + lo) / 2;
        if (std::fabs(lightness - low) < 0.02) continue;
        weight[size_t(y) * w + x] = lightness >= low ? 1.0 : 0.0;
        break;
      }
  // A selection of graded, uneven values: dec(q) and q differ at every tap and in shape.
  std::vector<std::uint8_t> mask(15 * 11);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 15; ++x) mask[y * 15 + x] = std::uint8_t(30 + (x * 13 + y * 29 + x * y) % 220);
  const MaskArray selection(mask.data(), 15, 11, 15, 1);

  OutOfFocusParams p = blur_params(2.5, mode, true);
  p.iris_color = true;
  p.highlight_selection.enabled = true;
  p.highlight_selection.lightness_low = low;
  p.highlight_selection.lightness_high = 1.0;
  p.highlight_amount = 3;
  p.highlight_additive = additive;
  FakeHost host(3);
  ASSERT_EQ(run<Filter1<K>>(host, src, dst, p, selection), status::kNoError);
  EXPECT_TRUE(dst.only_pixels_written());
  EXPECT_TRUE(left_clean(host));

  // The drawn iris, as the run draws it into its window; the taps are prepared from it here.
  const OutOfFocusGeometry g = out_of_focus_geometry(w, h, p, 1.0, true, 15, 11, 1.0);
  const int pw = g.paddedWidth, ph = g.paddedHeight;
  std::vector<float> window(size_t(pw) * ph * E, 0.0f);
  const Kernel drawn(window.data(), pw, ph, pw * 4 * E, 0, 0, true, 1.0);
  ASSERT_EQ(draw_iris_kernel(0, 1, &host, drawn, selection, p), status::kNoError);
  // dec is the decode table: Rec. 709 decoding of i / 32767, i = trunc(q x 32766), as float.
  const auto dec = [](double q) {
    return double(float(decode_rec709(std::floor(std::clamp(q, 0.0, 1.0) * 32766) / 32767)));
  };
  std::vector<double> kc(window.size() / E * C), ka(window.size() / E);
  double sumC[C] = {}, sumA = 0;
  for (size_t i = 0; i < ka.size(); ++i) {
    double mean = 0;
    for (int c = 0; c < C; ++c) {
      sumC[c] += kc[i * C + c] = dec(window[i * E + c]);
      mean += window[i * E + c] / C;
    }
    sumA += ka[i] = window[i * E + C] * mean;
  }

  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double colour[C] = {}, alpha = 0, factor = 0;
      for (int v = 0; v < ph; ++v)
        for (int u = 0; u < pw; ++u) {
          const size_t i = size_t(v) * pw + u;
          if (ka[i] == 0 && kc[i * C] == 0) continue;
          int sx = x - (u - pw / 2), sy = y - (v - ph / 2);
          const bool inX = MapEdgeCoordinate(sx, mode, w);
          const bool inY = MapEdgeCoordinate(sy, mode, h);
          double px[E];
          double wt = 0;
          if (mode == 4 && (!inX || !inY)) {
            const float comp[3] = {p.outside.red, p.outside.green, p.outside.blue};
            for (int c = 0; c < C; ++c) px[c] = double(comp[c] * float(max));
            px[C] = max;
          } else {
            for (int c = 0; c < E; ++c) px[c] = src.get(sx, sy, c);
            wt = weight[size_t(sy) * w + sx];
          }
          const double a = px[C] / max;
          const double pf = 1 + wt * p.highlight_amount;
          const double boost = pf + wt * additive;
          for (int c = 0; c < C; ++c)
            colour[c] += kc[i * C + c] * decode_rec709(std::clamp(px[c] * a / max, 0.0, 1.0)) * boost;
          alpha += ka[i] * a * boost;
          factor += ka[i] * pf;
        }
      const double a = std::clamp(alpha / factor, 0.0, 1.0);
      // Tolerances. The run's tables put each loaded value and each stored value on a grid of
      // 1/32767 before the curve, which moves a normalised colour by at most 2.02/32767 on
      // loading (the steepest slope of the decoding, times a boost ratio of at most 4.5 here)
      // and 4.5/32767 on storing (the encoding's slope): 4.5e-4 in all, divided by alpha with
      // the colour; the single-precision transforms add about 1e-5. Storing rounds: 0.5.
      const double colourTolerance = 0.5 + 4.6e-4 * max / a;
      const double alphaTolerance = 0.5 + 2e-5 * max;
      for (int c = 0; c < C; ++c) {
        const double normalised = std::clamp(colour[c] / sumC[c] / (factor / sumA), 0.0, 1.0);
        const double expected = a > 0 ? std::min(encode_rec709(normalised) / a, 1.0) * max : 0.0;
        ASSERT_NEAR(dst.get(x, y, c), expected, colourTolerance)
            << "format " << format_index(K) << " pixel " << x << "," << y << " channel " << c;
      }
      ASSERT_NEAR(dst.get(x, y, C), a * max, alphaTolerance)
          << "format " << format_index(K) << " pixel " << x << "," << y;
    }
}

TEST(OutOfFocusFilter, ColourKernelWithAlphaMatchesDirectConvolution) {
  check_colour_kernel_with_alpha<PixelFormat::kRGBAlphaU8>(2, 0.0, 5);  // RGBA 8-bit, mirror
  // two channels with alpha 16-bit, outside colour
  check_colour_kernel_with_alpha<PixelFormat::kTwoChannelAlphaU16>(4, 0.5, 6);
  // RGBA 8-bit, extended edge, additive boost
  check_colour_kernel_with_alpha<PixelFormat::kRGBAlphaU8>(1, 0.5, 7);
}

TEST(OutOfFocusFilter, RefusedAllocationsAndCancelsLeakNothing) {
  HostImage<PixelFormat::kRGBAlphaU8> src(9, 7), dst(9, 7);
  src.randomise(2);
  OutOfFocusParams p = blur_params(2, 2, true);
  p.softness = 30;  // the glow takes a block of its own
  p.highlight_selection.enabled = true;
  p.highlight_amount = 2;
  FakeHost counting(3);
  ASSERT_EQ(run<Filter0<PixelFormat::kRGBAlphaU8>>(counting, src, dst, p), status::kNoError);
  const int allocations = counting.allocations();
  const long reports = counting.progress_reports();
  ASSERT_GE(allocations, 7);  // 4 blocks, the iris shape, the glow, the scratch columns
  for (int n = 1; n <= allocations; ++n) {
    FakeHost host(3);
    host.refuse_allocation(n);
    EXPECT_EQ(run<Filter0<PixelFormat::kRGBAlphaU8>>(host, src, dst, p), status::kOutOfMemory)
        << "allocation " << n;
    EXPECT_TRUE(left_clean(host)) << "allocation " << n;
  }
  for (long n = 1; n <= reports; n += std::max(1L, reports / 40)) {
    FakeHost host(3);
    host.cancel_at_progress(n);
    EXPECT_EQ(run<Filter0<PixelFormat::kRGBAlphaU8>>(host, src, dst, p), status::kCancelled)
        << "report " << n;
    EXPECT_TRUE(left_clean(host)) << "report " << n;
  }
}

// A host that watches one block: the first of at least `kernelBytes`, the whole kernel buffer.
// It notes the requests of at least `imageBytes` (room for the image's samples as floats, which
// only the image buffer needs) made while that block is held, and those made after it.
class KernelBufferWatch : public FakeHost {
 public:
  KernelBufferWatch(std::size_t kernelBytes, std::size_t imageBytes)
      : FakeHost(2), kernelBytes_(kernelBytes), imageBytes_(imageBytes) {}
  void* AllocateMemory(std::size_t bytes) override {
    void* block = FakeHost::AllocateMemory(bytes);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (bytes >= imageBytes_) {
      if (kernel_ != nullptr) {
        ++imagesBeside_;
      } else if (kernelSeen_) {
        ++imagesAfter_;
      } else {
        ++imagesBefore_;
      }
    }
    if (!kernelSeen_ && bytes >= kernelBytes_ && bytes < imageBytes_ && block != nullptr) {
      kernel_ = block;
      kernelSeen_ = true;
    }
    return block;
  }
  void FreeMemory(void* block) override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (block != nullptr && block == kernel_) kernel_ = nullptr;
    }
    FakeHost::FreeMemory(block);
  }
  bool kernel_seen() const { return kernelSeen_; }
  int images_before() const { return imagesBefore_; }
  int images_beside() const { return imagesBeside_; }
  int images_after() const { return imagesAfter_; }

 private:
  std::size_t kernelBytes_, imageBytes_;
  std::mutex mutex_;
  void* kernel_ = nullptr;
  bool kernelSeen_ = false;
  int imagesBefore_ = 0, imagesBeside_ = 0, imagesAfter_ = 0;
};

// The kernel is cut down to the rows that hold it before the image buffer is requested: the
// whole kernel buffer and the image buffer are never held at once (a wide image, so that the
// kernel buffer outweighs the column pass's scratch). At Radius 3, 400 x 200 pixels pad to
// 400 + 2 (3 + 1) = 408 x 208, in a transform of 512 x 256: the whole kernel buffer is
// (512 + 2) x 256 floats, less than the image's 400 x 200 x 3 floats.
TEST(OutOfFocusFilter, TheWholeKernelBufferAndTheImageBufferAreNeverHeldAtOnce) {
  HostImage<PixelFormat::kRGBU8> src(400, 200), dst(400, 200);
  src.randomise(4);
  const OutOfFocusParams p = blur_params(3, 2, true);
  KernelBufferWatch host((512 + 2) * 256 * sizeof(float), 400 * 200 * 3 * sizeof(float));
  ASSERT_EQ(run<Filter0<PixelFormat::kRGBU8>>(host, src, dst, p), status::kNoError);
  ASSERT_TRUE(host.kernel_seen());
  EXPECT_EQ(host.images_before(), 0);
  EXPECT_EQ(host.images_beside(), 0);
  EXPECT_EQ(host.images_after(), 1);
  EXPECT_TRUE(left_clean(host));
}

}  // namespace
