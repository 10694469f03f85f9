#include "imaging/edge_mode.h"

#include <cmath>
#include <type_traits>

namespace {

// One mapping for both coordinate types. They differ only where a whole pixel and a point
// differ: the far mirror edge is the last pixel (size - 1) for a whole coordinate and the edge
// itself (size) for a fractional one, and a mirrored result that lands on size is pulled back to
// the last pixel, or to just below the edge.
template <typename Coordinate>
bool MapEdge(Coordinate& coordinate, EdgeMode mode, std::int32_t size) {
  constexpr bool kWhole = std::is_integral_v<Coordinate>;
  const Coordinate v = coordinate;
  const Coordinate s = static_cast<Coordinate>(size);
  if (v >= 0 && v < s) return true;
  if (size <= 0) return false;  // an empty axis has no pixel to map onto
  Coordinate r;
  bool odd;
  if constexpr (kWhole) {
    const Coordinate q = v / s;  // truncates toward zero
    r = v - q * s;
    odd = (q % 2) != 0;
  } else {
    r = std::fmod(v, s);
    odd = std::fmod(std::trunc(v / s), 2.0) != 0.0;
  }
  switch (mode) {
    case edge_mode::kBorder:
      coordinate = v < 0 ? 0 : s - 1;
      break;
    case edge_mode::kMirror: {
      const Coordinate farEdge = kWhole ? s - 1 : s;
      if (v < 0) {
        coordinate = odd ? r + s : -r;
      } else {
        coordinate = odd ? farEdge - r : r;
      }
      if (coordinate == s) coordinate = kWhole ? s - 1 : static_cast<Coordinate>(s - 0.0001);
      break;
    }
    case edge_mode::kRepeat:
      if (v < 0) {
        coordinate = r + s;
        if (coordinate == s) coordinate = 0;
      } else {
        coordinate = r;
      }
      break;
    default:
      break;
  }
  return false;
}

}  // namespace

bool MapEdgeCoordinate(std::int32_t& coordinate, EdgeMode mode, std::int32_t size) {
  return MapEdge(coordinate, mode, size);
}

bool MapEdgeCoordinate(double& coordinate, EdgeMode mode, std::int32_t size) {
  return MapEdge(coordinate, mode, size);
}
