/*
 * Turns zoom steps, pans and mouse points into integer pixel geometry for the preview, keeping no
 * state and calling no window functions. Throughout, zoom is the number of image pixels that one
 * screen pixel spans, so dividing by it goes from image to screen and multiplying goes back. Pans
 * are in image pixels, the horizontal one from the left edge and the vertical one from the bottom
 * edge. A pan computed for a new centre or a drag may be out of range until LayoutPicture clamps
 * it.
 */
#include "ui/view_geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "ui/control_math.h"

namespace view {
namespace {

// Truncation toward zero that saturates at the int range (a NaN gives 0), so that an extreme
// zoom can never make a conversion undefined.
int ToInt(double value) {
  // A NaN fails both range tests below and would reach the cast, so it is caught first.
  if (!(value == value)) return 0;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(value);
}

// One axis of LayoutPicture: the pan kept within the image's hidden part, and where the shown
// image starts and how far it reaches in a picture of `picture` pixels from `origin`.
struct AxisLayout {
  int pan, start, extent;
};
AxisLayout LayoutAxis(int origin, int picture, int image, int display, double zoom, int pan) {
  AxisLayout axis{};
  // The lower bound is applied last because the limit goes negative when the picture exceeds the
  // image. For image 1000, picture 400 and zoom 2 the limit is 200.
  axis.pan = std::max(std::min(pan, ToInt(image - picture * zoom)), 0);
  if (display <= picture) {
    axis.start = origin + (picture - display) / 2;
    axis.extent = display;
  } else {
    axis.start = origin;
    axis.extent = picture;
  }
  return axis;
}

}  // namespace

// Steps from 1 up shrink the view, lower ones enlarge it: step 0 gives 133.3 percent, step -1
// gives 200. The level coarsens the host's image, and dividing by the factor offsets that: step 2
// at level 1 gives factor 3 and zoom 2/3, still labelled 50.
ZoomStep ZoomForStep(int step, unsigned level, int shorterSide) {
  const long long nominal = (step >= 1 ? static_cast<long long>(step) : 1LL) + static_cast<long long>(level);
  const long long limit = std::max(shorterSide, 1);
  const int factor = static_cast<int>(std::min(nominal, limit));
  ZoomStep result{};
  result.hostFactor = factor;
  if (step >= 1) {
    result.zoom = static_cast<double>(step) / factor;
    result.label = 100.0 / step;
  } else {
    result.zoom = 1.5 / (2.0 - step) / factor;
    result.label = (2.0 - step) * 100.0 * 2.0 / 3.0;
  }
  return result;
}

std::string ZoomLabel(double percentage) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4g%%", percentage);
  return text;
}

int FitStep(int imageWidth, int imageHeight, int pictureWidth, int pictureHeight) {
  // The added 1 makes the result at least 1 and the scaled image smaller than the picture even on
  // exact multiples: 800 in 400 gives 3.
  const int nx = imageWidth / std::max(pictureWidth, 1) + 1;
  const int ny = imageHeight / std::max(pictureHeight, 1) + 1;
  return std::max(nx, ny);
}

int ViewCentre(int picture, double zoom, int pan, int size) {
  if (picture >= size / zoom) return size / 2;
  return ToInt(picture * zoom / 2 + pan);
}

int PanForCentre(int centre, int oldSize, int newSize, double zoom, int picture) {
  // The centre is rescaled because a new host factor changes the image size; without an old size
  // the middle is taken.
  const double moved = oldSize > 0 ? static_cast<double>(centre) * newSize / oldSize : newSize / 2;
  return ToInt(moved - zoom * picture / 2);
}

PictureLayout LayoutPicture(int left, int top, int pictureWidth, int pictureHeight, int imageWidth,
                            int imageHeight, double zoom, int panX, int panY) {
  PictureLayout out{};
  out.displayWidth = ToInt(imageWidth / zoom);
  out.displayHeight = ToInt(imageHeight / zoom);
  const AxisLayout x = LayoutAxis(left, pictureWidth, imageWidth, out.displayWidth, zoom, panX);
  const AxisLayout y = LayoutAxis(top, pictureHeight, imageHeight, out.displayHeight, zoom, panY);
  out.panX = x.pan;
  out.x = x.start;
  out.width = x.extent;
  out.panY = y.pan;
  out.y = y.start;
  out.height = y.extent;
  out.sourceWidth = ToInt(out.width * zoom);
  out.sourceHeight = ToInt(out.height * zoom);
  return out;
}

ImagePosition PointToImage(int pictureX, int pictureY, int pictureWidth, int pictureHeight, int imageWidth,
                           int imageHeight, double zoom, int panX, int panY) {
  const int dw = ToInt(imageWidth / zoom + 0.5);
  const int dh = ToInt(imageHeight / zoom + 0.5);
  const int px = dw < pictureWidth ? pictureX - (pictureWidth - dw) / 2 : ToInt(panX / zoom + pictureX);
  // Vertical pan 0 shows the image's bottom: with dh 500 and picture height 200, the top row is
  // display row 300, or 0.6.
  const int py = dh < pictureHeight ? pictureY - (pictureHeight - dh) / 2
                                    : ToInt((dh - pictureHeight) - panY / zoom + pictureY);
  return {dw > 0 ? static_cast<double>(px) / dw : 0.0, dh > 0 ? static_cast<double>(py) / dh : 0.0};
}

double DocumentCoordinate(double position, int size, int factor) {
  // Truncates to tenths: size 300, factor 2 and position 0.3333 give 199.9.
  return ToInt(static_cast<double>(size) * factor * position * 10) / 10.0;
}

std::string PositionTitle(double x, double y) {
  return "Preview - x: " + controls::FormatGeneral(x) + "  y: " + controls::FormatGeneral(y);
}

int PanAfterDragX(int panStart, int dragStart, int now, double zoom) {
  return ToInt(panStart - (now - dragStart) * zoom);
}

int PanAfterDragY(int panStart, int dragStart, int now, double zoom) {
  // The sign is opposite to the horizontal case, since this pan counts from the bottom: dragging
  // 10 pixels down at zoom 2 adds 20.
  return ToInt(panStart - (dragStart - now) * zoom);
}

void CorrectCorner(int& x, int& y, int virtualWidth, int virtualHeight) {
  if (virtualWidth == 0 || virtualHeight == 0) return;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x > virtualWidth) x = virtualWidth - 50;
  if (y > virtualHeight) y = virtualHeight - 50;
}

Placement FirstPreviewPlacement(int fullScreenWidth, int fullScreenHeight) {
  int side = ToInt(fullScreenWidth * 2.0 * 0.3333333333333333);
  side = std::min(side, fullScreenHeight);
  return {(fullScreenWidth - side) / 2, (fullScreenHeight - side) / 2, side, side};
}

int AtLeast100(int size) { return std::max(size, 100); }

}  // namespace view
