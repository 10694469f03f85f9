/*
 * Checks how a coordinate outside [0, size) is brought back into range under each edge mode.
 * MapEdgeCoordinate changes its first argument in place and returns whether the coordinate was
 * inside to begin with, so the tests check both results. Tables fix single values for whole and
 * fractional coordinates, and a sweep between them checks the general rules.
 */
#include "imaging/edge_mode.h"

#include <gtest/gtest.h>

using namespace edge_mode;

// The uneven mirror (near edge not repeated, far edge repeated) and the wrapping repeat.
TEST(EdgeMode, MapsWholePixelCoordinates) {
  // Mirror has a period of twice the size. For size 10, -9, -10 and -11 all give 9 and -20 gives
  // 0, while on the far side 10 gives 9 and both 19 and 20 give 0.
  const struct {
    EdgeMode mode;
    int size, v, expected;
  } cases[] = {
      {kBorder, 10, -3, 0},  {kBorder, 10, 12, 9},  {kMirror, 10, -1, 1},  {kMirror, 10, -9, 9},
      {kMirror, 10, -10, 9}, {kMirror, 10, -11, 9}, {kMirror, 10, -12, 8}, {kMirror, 10, -19, 1},
      {kMirror, 10, -20, 0}, {kMirror, 10, -21, 1}, {kMirror, 10, 10, 9},  {kMirror, 10, 11, 8},
      {kMirror, 10, 19, 0},  {kMirror, 10, 20, 0},  {kMirror, 10, 21, 1},  {kRepeat, 10, -1, 9},
      {kRepeat, 10, -10, 0}, {kRepeat, 10, -11, 9}, {kRepeat, 10, 10, 0},  {kRepeat, 10, 23, 3},
      {kMirror, 4, -4, 3},   {kMirror, 4, -5, 3},   {kMirror, 4, -6, 2},   {kMirror, 4, -8, 0},
      {kMirror, 4, -9, 1},   {kMirror, 4, 4, 3},    {kMirror, 4, 7, 0},    {kMirror, 4, 8, 0},
      {kRepeat, 4, -4, 0},   {kRepeat, 4, -8, 0},   {kRepeat, 4, -5, 3},   {kMirror, 1, -7, 0},
      {kRepeat, 1, 5, 0},    {kBorder, 1, -2, 0},   {kColor, 10, -5, -5},  {7, 10, 15, 15},
  };
  for (const auto& c : cases) {
    int v = c.v;
    // False does not mean that v was mapped: kColor and mode 7 leave it outside, so a caller must
    // not index with it unchecked.
    EXPECT_FALSE(MapEdgeCoordinate(v, c.mode, c.size));
    EXPECT_EQ(v, c.expected) << "mode " << c.mode << ", size " << c.size << ", v " << c.v;
  }
}

// Inside coordinates stay and report true under every mode; mapped ones always land inside.
TEST(EdgeMode, InsideStaysAndMappedCoordinatesLandInside) {
  for (EdgeMode mode : {0, kBorder, kMirror, kRepeat, kColor, 9}) {
    for (int size = 1; size <= 6; ++size) {
      for (int v = -40; v < 40; ++v) {
        int mapped = v;
        const bool inside = MapEdgeCoordinate(mapped, mode, size);
        EXPECT_EQ(inside, v >= 0 && v < size);
        if (inside || mode == kColor || mode == 0 || mode == 9) {
          EXPECT_EQ(mapped, v);
        } else {
          EXPECT_GE(mapped, 0);
          EXPECT_LT(mapped, size);
          if (mode == kRepeat) {
            // In C++ the remainder keeps the sign of v, hence the added size: for size 4, -1 % 4
            // is -1, plus 4 is 3.
            EXPECT_EQ(((v % size) + size) % size, mapped);
          }
        }
      }
    }
  }
}

TEST(EdgeMode, MapsFractionalCoordinates) {
  // A mirrored value that would land exactly on 10 becomes 9.9999, which keeps it below size.
  // Border clamps to size - 1, so 10.0 gives 9.0.
  const struct {
    EdgeMode mode;
    double v, expected;
  } cases[] = {
      {kRepeat, -10.0, 0.0},   {kRepeat, -0.25, 9.75}, {kRepeat, 12.5, 2.5}, {kMirror, -10.0, 9.9999},
      {kMirror, 10.0, 9.9999}, {kMirror, 20.0, 0.0},   {kMirror, -0.5, 0.5}, {kMirror, 10.5, 9.5},
      {kBorder, -3.5, 0.0},    {kBorder, 10.0, 9.0},   {kColor, -2.5, -2.5},
  };
  for (const auto& c : cases) {
    double v = c.v;
    EXPECT_FALSE(MapEdgeCoordinate(v, c.mode, 10));
    EXPECT_NEAR(v, c.expected, 1e-12) << "mode " << c.mode << ", v " << c.v;
  }
  double between = 9.5;  // between size - 1 and size counts as inside
  EXPECT_TRUE(MapEdgeCoordinate(between, kBorder, 10));
  EXPECT_EQ(between, 9.5);
}
