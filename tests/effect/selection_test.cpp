// The highlight weight, its ranges, and the highlight selection filter.
#include <gtest/gtest.h>

#include "effect/highlight_weight.h"
#include "effect/hsl_range_selection_filter.h"
#include "render/render.h"
#include "tests/dof/dof_test_image.h"
#include "tests/support/fake_host.h"

namespace {

// The block as Render fills it from the Low, High, Soften and Climax parameters.
HighlightSelectionParams lightness(double low, double high, double soften = 0.0, double climax = 0.0) {
  RenderInputs in;
  in.highlightSelectionLow = low;
  in.highlightSelectionHigh = high;
  in.highlightSelectionSoften = soften;
  in.highlightSelectionClimax = climax;
  return make_depth_of_field_params(in, 1, 1).highlight_selection;
}

double weight_u8(const HighlightSelectionParams& p, unsigned char r, unsigned char g, unsigned char b) {
  HslRanges ranges;
  prepare_hsl_ranges(p, ranges, true);
  const unsigned char rgb[3] = {r, g, b};
  return hsl_highlight_weight<unsigned char, 3, 255>(ranges, rgb);
}

double weight_f32(const HighlightSelectionParams& p, float r, float g, float b) {
  HslRanges ranges;
  prepare_hsl_ranges(p, ranges, false);
  const float rgb[3] = {r, g, b};
  return hsl_highlight_weight<float, 3, 1>(ranges, rgb);
}

}  // namespace

TEST(HighlightWeight, LightnessRangeDecides) {
  const struct {
    double low, high, soften, climax;
    unsigned char v;
    double expected;
  } cases[] = {
      {200, 255, 0, 0, 200, 1.0},                                 // the lower bound is included
      {200, 255, 0, 0, 199, 0.0},    {200, 255, 0, 0, 255, 1.0},  // and the upper
      {255, 200, 0, 0, 230, 1.0},                                 // bounds in either order
      {100, 200, 1, 0, 150, 1.0},                                 // Climax 0: the tent peaks in the middle...
      {100, 200, 1, 0, 100, 0.0},                                 // ...and is 0 at both bounds
      {100, 200, 1, 1, 175, 0.75},                                // Climax 1 rises to the upper bound
      {100, 200, 1, -1, 125, 0.75},                               // Climax -1 falls from the lower bound
      {100, 200, 2, 1, 175, 0.5625},
  };
  for (const auto& c : cases) {
    // A gray RGB pixel has lightness v / 255 and no saturation.
    EXPECT_NEAR(weight_u8(lightness(c.low, c.high, c.soften, c.climax), c.v, c.v, c.v), c.expected, 0.01)
        << c.low << ".." << c.high << " soften " << c.soften << " climax " << c.climax << " value "
        << int(c.v);
  }
}

// Low = High = 255 asks for the brightest pixels: white is selected and black is not, in the
// integer formats as in the float formats.
TEST(HighlightWeight, TopRangeSelectsWhiteInEveryForm) {
  const HighlightSelectionParams top = lightness(255, 255);
  EXPECT_EQ(weight_u8(top, 255, 255, 255), 1.0);
  EXPECT_EQ(weight_u8(top, 0, 0, 0), 0.0);
  EXPECT_EQ(weight_u8(top, 128, 128, 128), 0.0);
  EXPECT_EQ(weight_f32(top, 1.0f, 1.0f, 1.0f), 1.0);
  EXPECT_EQ(weight_f32(top, 0.0f, 0.0f, 0.0f), 0.0);
}

// A gray pixel is rated as the colour (v, 0, 0): lightness v / 2. A two-channel pixel (c0, c1) as
// (c0, c1, 0).
TEST(HighlightWeight, GrayAndTwoChannelPixelsAreRatedAsColours) {
  HslRanges ranges;
  prepare_hsl_ranges(lightness(127, 128), ranges, true);
  const unsigned char white = 255;
  EXPECT_EQ((hsl_highlight_weight<unsigned char, 1, 255>(ranges, &white)), 1.0);  // lightness 0.5
  prepare_hsl_ranges(lightness(200, 255), ranges, true);
  EXPECT_EQ((hsl_highlight_weight<unsigned char, 1, 255>(ranges, &white)), 0.0);
  const std::uint16_t both[2] = {32768, 32768};  // (1, 1, 0): lightness 0.5
  prepare_hsl_ranges(lightness(127, 128), ranges, true);
  EXPECT_EQ((hsl_highlight_weight<std::uint16_t, 2, 32768>(ranges, both)), 1.0);
  // Float lightness above the range's end gets 0; a negative one counts as 0.
  prepare_hsl_ranges(lightness(200, 255), ranges, false);
  const float bright[3] = {1.5f, 1.5f, 1.5f};
  EXPECT_EQ((hsl_highlight_weight<float, 3, 1>(ranges, bright)), 0.0);
  HighlightSelectionParams off = lightness(0, 255);
  off.enabled = false;
  prepare_hsl_ranges(off, ranges, false);
  EXPECT_EQ((hsl_highlight_weight<float, 3, 1>(ranges, bright)), 0.0);
}

// The colour view multiplies by the weight and the alpha share; the weight view writes the
// weight; outside the highlight source the weight is 0.
TEST(HslRangeSelectionFilter, WritesColourTimesWeightOrTheWeight) {
  using RGBA8 = HostPixelOf<PixelFormat::kRGBAlphaU8>;
  TestImage<PixelArray<RGBA8, true>> source(3, 2);
  for (int x = 0; x < 3; ++x) {
    for (int y = 0; y < 2; ++y) {
      source.set(x, y, 0, 255);
      source.set(x, y, 1, 255);
      source.set(x, y, 2, 255);
      source.set(x, y, 3, x == 0 ? 254 : (x == 1 ? 255 : 0));
    }
  }
  FakeHost host(2);
  for (const bool showWeight : {false, true}) {
    TestImage<PixelArray<RGBA8, true>> destination(3, 2);
    HighlightSelectionParams p = lightness(200, 255);
    p.show_weight = showWeight;
    PixelArray<RGBA8, true> highlight = source.array;
    highlight.height = 1;  // row 1 lies outside the highlight source
    HslRangeSelectionFilter filter(&host, pixel_codec<RGBA8>(), view_of(source.array),
                                   view_of(destination.array), view_of(highlight), p);
    ASSERT_EQ(filter.execute(0, 1), status::kNoError);
    // Colour 255 with alpha 254 and weight 1: 253.99999999999997 and 253.0039, stored as 253.
    EXPECT_EQ(destination.get(0, 0, 0), showWeight ? 255 : 253);
    EXPECT_EQ(destination.get(0, 0, 3), 253);
    EXPECT_EQ(destination.get(1, 0, 2), 255);
    EXPECT_EQ(destination.get(2, 0, 0), 0);  // alpha 0: black in both views
    EXPECT_EQ(destination.get(1, 1, 0), 0);  // no highlight source: weight 0
    EXPECT_EQ(destination.get(1, 1, 3), showWeight ? 255 : 0);
    EXPECT_TRUE(destination.only_pixels_written());
  }
}
