// The preview window's arithmetic: zoom steps and host factors, fitting, re-centring, the
// picture layout with its pan limits, the mapping of a point to the image, and placement.
#include "ui/view_geometry.h"

#include <gtest/gtest.h>

namespace {

using view::ZoomForStep;

TEST(ZoomStep, StepsShowTheirPercentageAtEveryLevel) {
  const struct {
    int step;
    unsigned level;
    int factor;
    double zoom;
    const char* label;
  } cases[] = {
      {3, 0, 3, 1.0, "33.33%"},  {2, 0, 2, 1.0, "50%"},      {1, 0, 1, 1.0, "100%"},
      {0, 0, 1, 0.75, "133.3%"}, {-1, 0, 1, 0.5, "200%"},    {-2, 0, 1, 0.375, "266.7%"},
      {2, 2, 4, 0.5, "50%"},     {0, 1, 2, 0.375, "133.3%"}, {6, 0, 6, 1.0, "16.67%"},
      {1, 3, 4, 0.25, "100%"},
  };
  for (const auto& c : cases) {
    const view::ZoomStep z = ZoomForStep(c.step, c.level, 2000);
    EXPECT_EQ(z.hostFactor, c.factor) << "step " << c.step << " level " << c.level;
    EXPECT_DOUBLE_EQ(z.zoom, c.zoom) << "step " << c.step << " level " << c.level;
    EXPECT_EQ(view::ZoomLabel(z.label), c.label) << "step " << c.step;
  }
}

TEST(ZoomStep, TheHostFactorStopsAtTheShorterSideAndTheScaleStaysRight) {
  // A 9 x 7 document: zooming out or interrupting without end never asks for less than 1 x 1.
  for (const auto& [step, level] : {std::pair{50, 0u}, {3, 100u}, {-4, 4000000000u}, {2147483647, 9u}}) {
    const view::ZoomStep z = ZoomForStep(step, level, 7);
    EXPECT_EQ(z.hostFactor, 7) << "step " << step << " level " << level;
    // Shown size per document pixel = 1 / (factor x zoom) is still the step's percentage.
    EXPECT_DOUBLE_EQ(100.0 / (z.hostFactor * z.zoom), z.label) << "step " << step;
  }
  EXPECT_EQ(ZoomForStep(3, 0, 0).hostFactor, 1);
}

TEST(ZoomStep, FitsTheWholeImage) {
  EXPECT_EQ(view::FitStep(3000, 2000, 600, 400), 6);
  EXPECT_EQ(view::FitStep(600, 400, 600, 400), 2);
  EXPECT_EQ(view::FitStep(599, 399, 600, 400), 1);
  EXPECT_EQ(view::FitStep(1200, 100, 600, 400), 3);
  EXPECT_EQ(view::FitStep(100, 100, 0, 0), 101);  // a collapsed picture does not divide by zero
}

TEST(ZoomStep, ReCentresOnTheSameImagePoint) {
  // 500 x 333 preview at step 6 in a 600 x 400 picture: the image fits, the centre is its middle.
  EXPECT_EQ(view::ViewCentre(600, 1.0, 0, 500), 250);
  // Step 6 -> 1: the host factor becomes 1, the image 3000 pixels wide; the same point (pixel
  // 250 of 500 = 1500 of 3000) goes to the middle of the 600-pixel picture.
  EXPECT_EQ(view::PanForCentre(250, 500, 3000, 1.0, 600), 1200);
  // 100% -> 133.3% with the same host factor: a view centred on pixel 1500 at zoom 0.75 starts
  // at 1500 - 0.75 x 300.
  EXPECT_EQ(view::PanForCentre(1500, 3000, 3000, 0.75, 600), 1275);
  // A panned view that does not fit: centre = W z / 2 + pan.
  EXPECT_EQ(view::ViewCentre(600, 1.0, 1200, 3000), 1500);
  EXPECT_EQ(view::PanForCentre(10, 0, 300, 1.0, 100), 100);  // no earlier image: the middle
}

TEST(PictureLayout, CentresASmallImageAndKeepsAPannedOneInside) {
  // 500 x 333 at zoom 1 in a 600 x 400 picture at (0, 0): centred, no pan possible.
  view::PictureLayout l = view::LayoutPicture(0, 0, 600, 400, 500, 333, 1.0, 40, 40);
  EXPECT_EQ(l.x, 50);
  EXPECT_EQ(l.y, 33);
  EXPECT_EQ(l.width, 500);
  EXPECT_EQ(l.height, 333);
  EXPECT_EQ(l.panX, 0);
  EXPECT_EQ(l.panY, 0);
  // 3000 x 2000 at zoom 0.5 (200%): 300 x 200 image pixels fill the picture; the pan stops at
  // 3000 - 300 and 2000 - 200, and at 0.
  l = view::LayoutPicture(10, 20, 600, 400, 3000, 2000, 0.5, 99999, -5);
  EXPECT_EQ(l.panX, 2700);
  EXPECT_EQ(l.panY, 0);
  EXPECT_EQ(l.x, 10);
  EXPECT_EQ(l.y, 20);
  EXPECT_EQ(l.width, 600);
  EXPECT_EQ(l.sourceWidth, 300);
  EXPECT_EQ(l.sourceHeight, 200);
  EXPECT_EQ(l.displayWidth, 6000);
}

TEST(PictureLayout, MapsPointsToTheImageAndBack) {
  // A centred 300 x 200 image in a 600 x 400 picture: its corners are 0 and 1.
  view::ImagePosition p = view::PointToImage(150, 100, 600, 400, 300, 200, 1.0, 0, 0);
  EXPECT_DOUBLE_EQ(p.x, 0.0);
  EXPECT_DOUBLE_EQ(p.y, 0.0);
  p = view::PointToImage(450, 300, 600, 400, 300, 200, 1.0, 0, 0);
  EXPECT_DOUBLE_EQ(p.x, 1.0);
  EXPECT_DOUBLE_EQ(p.y, 1.0);
  // Zoom 0.5 on a 1000 x 1000 image panned to column 100 and to row 300 from the bottom: the
  // displayed image is 2000 pixels, the picture's top row shows displayed row
  // (2000 - 400) - 300 / 0.5 = 1000, and its left column displayed column 200.
  p = view::PointToImage(0, 0, 600, 400, 1000, 1000, 0.5, 100, 300);
  EXPECT_DOUBLE_EQ(p.x, 0.1);
  EXPECT_DOUBLE_EQ(p.y, 0.5);
  // At zoom step 0, level 0 (host factor 1) and level 1 (host factor 2) one screen point names
  // the same document position in the title.
  const view::ZoomStep level0 = ZoomForStep(0, 0, 2000), level1 = ZoomForStep(0, 1, 2000);
  const view::ImagePosition a = view::PointToImage(7, 9, 600, 400, 400, 300, level0.zoom, 0, 0);
  const view::ImagePosition b = view::PointToImage(7, 9, 600, 400, 200, 150, level1.zoom, 0, 0);
  EXPECT_DOUBLE_EQ(view::DocumentCoordinate(a.x, 400, 1), view::DocumentCoordinate(b.x, 200, 2));
  EXPECT_DOUBLE_EQ(view::DocumentCoordinate(a.y, 300, 1), view::DocumentCoordinate(b.y, 150, 2));
  EXPECT_EQ(view::PositionTitle(12.5, 7), "Preview - x: 12.5  y: 7");
}

TEST(PictureLayout, PanningFollowsTheMouse) {
  // Dragging 10 screen pixels right and 4 down at zoom 2 shows 20 columns further left and 8
  // rows further up (y counts from the bottom).
  EXPECT_EQ(view::PanAfterDragX(100, 50, 60, 2.0), 80);
  EXPECT_EQ(view::PanAfterDragY(100, 50, 54, 2.0), 108);
}

TEST(Placement, StoredCornersComeBackOnScreen) {
  const struct {
    int x, y, vw, vh, ex, ey;
  } cases[] = {{-300, 5000, 3840, 1080, 0, 1030},
               {4000, 10, 3840, 1080, 3790, 10},
               {700, 30, 0, 1080, 700, 30},
               {-5, -5, 1920, 0, -5, -5},
               {3840, 1080, 3840, 1080, 3840, 1080}};
  for (auto c : cases) {
    view::CorrectCorner(c.x, c.y, c.vw, c.vh);
    EXPECT_EQ(c.x, c.ex);
    EXPECT_EQ(c.y, c.ey);
  }
}

TEST(Placement, TheFirstPreviewIsACentredSquareThatFitsTheScreen) {
  // A 1280 x 1024 area: two thirds of the width, 853, fits.
  view::Placement p = view::FirstPreviewPlacement(1280, 1024);
  EXPECT_EQ(p.width, 853);
  EXPECT_EQ(p.height, 853);
  EXPECT_EQ(p.x, 213);
  EXPECT_EQ(p.y, 85);
  // A wide area: two thirds of 1920 is 1280, taller than the 1050 rows; the title bar would lie
  // above the screen, so the side is the height.
  p = view::FirstPreviewPlacement(1920, 1050);
  EXPECT_EQ(p.width, 1050);
  EXPECT_EQ(p.x, 435);
  EXPECT_EQ(p.y, 0);
  EXPECT_EQ(view::AtLeast100(37), 100);
  EXPECT_EQ(view::AtLeast100(250), 250);
}

}  // namespace
