// The settings Render derives from the parameter values and the check of its inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/render.h"

TEST(RenderSettings, RadiusAngleAndBoundsFromTheParameters) {
  RenderInputs in;
  in.radius = 5.0;
  EXPECT_DOUBLE_EQ(make_depth_of_field_params(in, 3000, 2000).radius, 22.534695471649933);
  EXPECT_DOUBLE_EQ(make_out_of_focus_params(in, 3000, 2000).radius, 22.534695471649933);
  // A preview reduced by 3 at preview level 1: the depth path adds the level to the scales.
  in.scaleX = 3000 / 1000;
  in.scaleY = 2000 / 666;
  in.previewLevel = 1;
  const DepthOfFieldParams preview = make_depth_of_field_params(in, 1000, 666);
  EXPECT_NEAR(preview.radius, 30.0370188267744, 1e-12);
  EXPECT_EQ(preview.scale_x, 4.0);
  EXPECT_NEAR(make_out_of_focus_params(in, 1000, 666).radius, 22.5277641200808, 1e-12);
  EXPECT_DOUBLE_EQ(render_angle(90), -1.5707963267948966);
  EXPECT_DOUBLE_EQ(render_angle(-30), 0.5235987755982988);
  in.highlightSelectionLow = 200;
  in.highlightSelectionHigh = 255;
  in.show = 5;
  const DepthOfFieldParams p = make_depth_of_field_params(in, 10, 10);
  EXPECT_DOUBLE_EQ(p.highlight_selection.lightness_low, 0.7843137254901961);
  EXPECT_DOUBLE_EQ(p.highlight_selection.lightness_high, 1.0);
  EXPECT_TRUE(p.highlight_selection.show_weight);
  EXPECT_FALSE(make_out_of_focus_params(in, 10, 10).highlight_selection.show_weight);
  in.show = 4;
  EXPECT_FALSE(make_depth_of_field_params(in, 10, 10).highlight_selection.show_weight);
  EXPECT_TRUE(make_out_of_focus_params(in, 10, 10).highlight_selection.show_weight);
  in.colorOutside[0] = 1.0;
  in.colorOutside[1] = 0.5;
  in.colorOutside[2] = 0.0;
  const OutsideParams o = make_depth_of_field_params(in, 10, 10).outside;
  EXPECT_EQ(o.red, 1.0f);
  EXPECT_EQ(o.green, 0.5f);
  EXPECT_EQ(o.blue, 0.0f);
  EXPECT_EQ(o.alpha, 1.0f);
}

// The entry's check keeps what the parameter model gives, clamps what the model clamps, and
// refuses what no parameter can hold or no arithmetic downstream can take.
TEST(RenderSettings, EntryCheckClampsToTheModelOrRefuses) {
  const RenderInputs model;  // the plug-in's defaults
  RenderInputs in = model;
  EXPECT_EQ(check_render_inputs(in, 3000, 2000, 3000, 2000, true), status::kNoError);
  EXPECT_EQ(in, model);
  // Values the model gives without bound pass unchanged; those beyond a clamp become the bound.
  in.radius = 1e6;
  in.irisAngle = -7200.5;
  in.focalPoint = -40;
  in.highlightPreservative = 1e30;
  in.irisFacets = 40;
  RenderInputs expected = in;
  in.irisRoundFacets = 2;
  expected.irisRoundFacets = 1;
  in.irisBorder = -0.5;
  expected.irisBorder = 0;
  in.irisBorderBrightness = -3;
  expected.irisBorderBrightness = -1;
  in.irisAspect = 0.9;
  expected.irisAspect = 0.75;
  in.irisSoftness = -1;
  expected.irisSoftness = 0;
  in.depthCurve = -2;
  expected.depthCurve = 0;
  in.highlightAdditive = -1e300;
  expected.highlightAdditive = 0;
  in.highlightSelectionLow = -5;
  expected.highlightSelectionLow = 0;
  in.highlightSelectionHigh = 3.4e38;
  expected.highlightSelectionHigh = 255;
  in.highlightSelectionSoften = -0.1;
  expected.highlightSelectionSoften = 0;
  in.highlightSelectionClimax = 7;
  expected.highlightSelectionClimax = 1;
  in.colorOutside[0] = -1;
  in.colorOutside[2] = 2;
  expected.colorOutside[0] = 0;
  expected.colorOutside[2] = 1;
  EXPECT_EQ(check_render_inputs(in, 10, 10, 0, 0, false), status::kNoError);
  EXPECT_EQ(in, expected);
  in = model;
  in.irisFacets = -2147483647 - 1;
  in.radius = -3;
  EXPECT_EQ(check_render_inputs(in, 10, 10, 0, 0, false), status::kNoError);
  EXPECT_EQ(in.irisFacets, 3);
  EXPECT_EQ(in.radius, 0.0);

  // Not a number or infinite, in any double: refused.
  double RenderInputs::*const doubles[] = {
      &RenderInputs::radius,
      &RenderInputs::irisAngle,
      &RenderInputs::irisRoundFacets,
      &RenderInputs::irisBorder,
      &RenderInputs::irisBorderBrightness,
      &RenderInputs::irisAspect,
      &RenderInputs::irisSoftness,
      &RenderInputs::depthCurve,
      &RenderInputs::focalPoint,
      &RenderInputs::highlightPreservative,
      &RenderInputs::highlightAdditive,
      &RenderInputs::highlightSelectionLow,
      &RenderInputs::highlightSelectionHigh,
      &RenderInputs::highlightSelectionSoften,
      &RenderInputs::highlightSelectionClimax,
  };
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    for (double RenderInputs::*field : doubles) {
      in = model;
      in.*field = bad;
      EXPECT_EQ(check_render_inputs(in, 10, 10, 0, 0, false), status::kBadParameters) << bad;
    }
    for (int c = 0; c < 3; ++c) {
      in = model;
      in.colorOutside[c] = bad;
      EXPECT_EQ(check_render_inputs(in, 10, 10, 0, 0, false), status::kBadParameters) << "colour " << c;
    }
  }

  // Scales and the preview level: what no host delivering the request gives is refused; full-size
  // extents beyond 2^30 are too large, with the level counted on the depth path only.
  const struct {
    int scaleX, scaleY, level, width, height, maskWidth, maskHeight;
    bool depthPath;
    StatusCode status;
  } scales[] = {
      {0, 1, 0, 10, 10, 0, 0, false, status::kBadParameters},
      {1, -4, 0, 10, 10, 0, 0, false, status::kBadParameters},
      {1, 1, -1, 10, 10, 0, 0, false, status::kBadParameters},
      {32768, 32768, 0, 32767, 32767, 32767, 32767, true, status::kNoError},
      {32768, 32768, 0, 32768, 32767, 0, 0, false, status::kNoError},
      {32768, 32768, 1, 32768, 32767, 0, 0, true, status::kOutOfMemory},
      {32768, 32768, 1, 32768, 32767, 0, 0, false, status::kNoError},
      {2147483647, 1, 4, 2, 6, 2, 6, true, status::kOutOfMemory},
      {1, 2147483647, 2147483647, 1, 1, 0, 0, true, status::kOutOfMemory},
      {745402351, 1, 0, 9, 4, 0, 0, false, status::kOutOfMemory},
      {1 << 20, 1, 0, 9, 4, 1 << 11, 4, false, status::kOutOfMemory},
      {1 << 20, 1, 0, 9, 4, 1 << 10, 4, false, status::kNoError},
  };
  for (const auto& c : scales) {
    in = model;
    in.scaleX = c.scaleX;
    in.scaleY = c.scaleY;
    in.previewLevel = c.level;
    EXPECT_EQ(check_render_inputs(in, c.width, c.height, c.maskWidth, c.maskHeight, c.depthPath), c.status)
        << c.scaleX << " " << c.scaleY << " level " << c.level << " " << c.width << "x" << c.height;
  }
}
