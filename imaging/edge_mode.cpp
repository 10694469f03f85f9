#include "imaging/edge_mode.h"

#include <cmath>

bool MapEdgeCoordinate(std::int32_t& coordinate, EdgeMode mode, std::int32_t size) {
  const std::int32_t v = coordinate;
  if (v >= 0 && v < size) return true;
  if (size <= 0) return false;      // an empty axis has no pixel to map onto
  const std::int32_t q = v / size;  // truncates toward zero
  const std::int32_t r = v - q * size;
  const bool odd = (q % 2) != 0;
  switch (mode) {
    case edge_mode::kBorder:
      coordinate = v < 0 ? 0 : size - 1;
      break;
    case edge_mode::kMirror:
      if (v < 0) {
        if (!odd) {
          coordinate = -r;
        } else {
          coordinate = r + size;
          if (coordinate == size) coordinate = size - 1;
        }
      } else {
        coordinate = odd ? size - 1 - r : r;
      }
      break;
    case edge_mode::kRepeat:
      if (v < 0) {
        coordinate = r + size;
        if (coordinate == size) coordinate = 0;
      } else {
        coordinate = r;
      }
      break;
    default:
      break;
  }
  return false;
}

bool MapEdgeCoordinate(double& coordinate, EdgeMode mode, std::int32_t size) {
  const double v = coordinate;
  const double s = size;
  if (v >= 0.0 && v < s) return true;
  if (size <= 0) return false;
  const double q = std::trunc(v / s);
  const double r = std::fmod(v, s);
  const bool odd = std::fmod(q, 2.0) != 0.0;
  switch (mode) {
    case edge_mode::kBorder:
      coordinate = v < 0.0 ? 0.0 : s - 1.0;
      break;
    case edge_mode::kMirror:
      if (v < 0.0) {
        coordinate = odd ? r + s : -r;
      } else {
        coordinate = odd ? s - r : r;
      }
      if (coordinate == s) coordinate = s - 0.0001;
      break;
    case edge_mode::kRepeat:
      if (v < 0.0) {
        coordinate = r + s;
        if (coordinate == s) coordinate = 0.0;
      } else {
        coordinate = r;
      }
      break;
    default:
      break;
  }
  return false;
}
