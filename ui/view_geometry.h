// The arithmetic of the preview window: zoom steps, the host's downsampling factor, panning, the
// placement of the picture, the mapping of a window point to the image, and the placement of the
// two dialogs on the screen. No window code: every function is a formula over plain numbers.
//
// Units. "Document pixels" are pixels of the host's whole image. The host delivers the "preview
// image", the document reduced by an integer host factor f. The zoom is preview-image pixels per
// screen pixel. Pan offsets are preview-image pixels: x is the first column shown, y the first
// row shown counted from the bottom row (the preview buffer is a bottom-up bitmap).
#pragma once

#include <string>

namespace view {

// What one zoom step n at preview level L asks of the host and the screen.
//   n >= 1: shown at 100/n %, host factor n + L;
//   n <  1: shown at (2 - n) 200/3 %, host factor 1 + L.
// The factor never exceeds the document's shorter side, so the preview image keeps at least one
// pixel each way; the zoom is then 1 / (f * scale), scale being the screen pixels per document
// pixel, which at an unlimited factor is the table's n / (n + L) and 1.5 / (2 - n) / (L + 1).
struct ZoomStep {
  int hostFactor;
  double zoom;   // preview-image pixels per screen pixel
  double label;  // the percentage shown to the user
};
ZoomStep ZoomForStep(int step, unsigned level, int shorterSide);

// The label text: the percentage at 4 significant digits followed by "%" (33.33%, 133.3%).
std::string ZoomLabel(double percentage);

// The step that fits the whole image into the picture: max(width / W, height / H) + 1, integer
// division; an image no larger than the picture gets 1, one exactly twice as wide gets 3.
int FitStep(int imageWidth, int imageHeight, int pictureWidth, int pictureHeight);

// The centre of the current view along one axis, in current preview-image pixels: half the image
// when it fits across the picture (picture >= size / zoom), else picture * zoom / 2 + pan.
int ViewCentre(int picture, double zoom, int pan, int size);
// The pan that puts `centre` (in pixels of an image of `oldSize`) in the middle of the picture
// after the image became `newSize` pixels long: centre * newSize / oldSize - zoom * picture / 2.
// A zero old size counts as the middle of the new image.
int PanForCentre(int centre, int oldSize, int newSize, double zoom, int picture);

// Where the preview image of w x h pixels is drawn in a picture of W x H at (left, top).
struct PictureLayout {
  int panX, panY;                   // the pan, clamped so that the image never leaves the picture needlessly
  int displayWidth, displayHeight;  // trunc(w / zoom), trunc(h / zoom)
  int x, y, width, height;          // destination rectangle on the screen
  int sourceWidth, sourceHeight;    // trunc(width * zoom), trunc(height * zoom)
};
PictureLayout LayoutPicture(int left, int top, int pictureWidth, int pictureHeight, int imageWidth,
                            int imageHeight, double zoom, int panX, int panY);

// A client point (relative to the picture's top-left corner) as a position in the displayed
// image: 0 at its left or top edge, 1 at its right or bottom edge, beyond that outside.
struct ImagePosition {
  double x, y;
};
ImagePosition PointToImage(int pictureX, int pictureY, int pictureWidth, int pictureHeight, int imageWidth,
                           int imageHeight, double zoom, int panX, int panY);
// The document-pixel coordinate shown in the title: trunc(size * factor * position * 10) / 10.
double DocumentCoordinate(double position, int size, int factor);
// "Preview - x: <x>  y: <y>" with both numbers in the general six-digit notation.
std::string PositionTitle(double x, double y);

// Pan by a drag: start - (now - dragStart) * zoom for x and start - (dragStart - now) * zoom for
// y, since y counts from the bottom while screen rows grow downwards.
int PanAfterDragX(int panStart, int dragStart, int now, double zoom);
int PanAfterDragY(int panStart, int dragStart, int now, double zoom);

// --- Placement -----------------------------------------------------------------------------
struct Placement {
  int x, y, width, height;
};
// Brings a stored window corner back onto a virtual screen of vw x vh: a negative coordinate
// becomes 0, an x beyond vw becomes vw - 50, a y beyond vh becomes vh - 50. Nothing happens
// when the virtual screen's size is unknown (0).
void CorrectCorner(int& x, int& y, int virtualWidth, int virtualHeight);
// The first preview window, before anything was stored: a square of two thirds of the full-
// screen client width, centred, but never taller than that area, so its title bar stays on it.
Placement FirstPreviewPlacement(int fullScreenWidth, int fullScreenHeight);
// A window size raised to at least 100 by 100.
int AtLeast100(int size);

}  // namespace view
