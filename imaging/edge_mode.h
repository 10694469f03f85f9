// What lies outside an image: the value of the Outside setting, and the mapping of one
// coordinate along one axis onto the pixel that stands there.
#pragma once

#include <cstdint>

// The 1-based Outside value. Any value other than 1 to 3 behaves like kColor.
using EdgeMode = std::int32_t;
namespace edge_mode {
inline constexpr EdgeMode kBorder = 1;  // the nearest edge pixel, extended
inline constexpr EdgeMode kMirror = 2;  // the image reflected at its edges
inline constexpr EdgeMode kRepeat = 3;  // the image repeated
inline constexpr EdgeMode kColor = 4;   // a fixed colour that the caller substitutes
}  // namespace edge_mode

// Returns true, leaving `coordinate` untouched, when 0 <= coordinate < size. Otherwise returns
// false and maps `coordinate` by `mode` (columns and rows are mapped separately, each with its
// own mode and size). An axis of size 0 or less has no pixel: the coordinate stays. With q = coordinate /
// size truncated toward zero and r = coordinate - q * size:
//   kBorder  below 0: 0;                     from size on: size - 1
//   kMirror  below 0: q even -r, q odd r + size (size becomes size - 1);
//            from size on: q odd size - 1 - r, q even r
//   kRepeat  below 0: r + size (size becomes 0); from size on: r
//   other    unchanged: the caller must not read the image there.
// Mirror reflects the near edge without repeating the edge pixel but the far edge with it:
// with size 10, -1 maps to 1 and 10 maps to 9.
bool MapEdgeCoordinate(std::int32_t& coordinate, EdgeMode mode, std::int32_t size);

// The same for a fractional coordinate, inside meaning 0 <= coordinate < size. With S = size,
// q = coordinate / S truncated and r the floating remainder (sign of the coordinate):
//   kBorder  below 0: 0.0;  from S on: size - 1 (coordinates between size - 1 and S stay)
//   kMirror  below 0: q even -r, q odd r + S; from S on: q odd S - r, q even r; a result equal
//            to S becomes S - 0.0001
//   kRepeat  below 0: r + S (S becomes 0.0); from S on: r
//   other    unchanged.
bool MapEdgeCoordinate(double& coordinate, EdgeMode mode, std::int32_t size);
