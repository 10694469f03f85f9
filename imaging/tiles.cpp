#include "imaging/tiles.h"

#include <cfloat>
#include <cstdlib>

#include "hostsvc/debug_log.h"

bool AppendLogPart(std::string& out, const Rectangle& rectangle) {
  out += "(Rectangle - left: ";
  AppendLogPart(out, rectangle.left);
  out += ", right: ";
  AppendLogPart(out, rectangle.right);
  out += ", top: ";
  AppendLogPart(out, rectangle.top);
  out += ", bottom: ";
  AppendLogPart(out, rectangle.bottom);
  out += ")\n";
  return true;
}

namespace {

// Column j of `cols` over `width` (and likewise rows): j * (width / cols) up to the next
// column's start, the last one to `width`.
void span(std::int32_t index, std::int32_t count, std::int32_t size, std::int32_t& first, std::int32_t& end) {
  const std::int32_t step = size / count;
  first = index * step;
  end = index == count - 1 ? size : first + step;
}

// Area of a tile of w x h pixels with the margins, in 64 bits: a 32-bit product wraps for large
// images and would choose a wrong split.
double area_with_margins(std::int32_t w, std::int32_t h, const Rectangle& overflow) {
  const std::int64_t ew = std::int64_t{w} + overflow.right - overflow.left;
  const std::int64_t eh = std::int64_t{h} + overflow.bottom - overflow.top;
  return static_cast<double>(ew * eh);
}

}  // namespace

Rectangle TileSet2D::tile(std::int32_t t) const {
  Rectangle r;
  span(t % cols, cols, width, r.left, r.right);
  span(t / cols, rows, height, r.top, r.bottom);
  return r;
}

void TileSet2D::init(std::int32_t width_, std::int32_t height_, std::int32_t cpus_, Rectangle overflow_) {
  LogScope scope(LogText("TileSet2D::init (width=", width_, ", height=", height_, ", overflow =", overflow_,
                         ", cpus=", cpus_, ")\n"));

  width = width_;
  height = height_;
  cpus = cpus_;
  overflow = overflow_;
  rows = 1;
  cols = 1;
  double best = DBL_MAX;
  for (std::int32_t r = 1; r <= cpus; ++r) {
    const std::int32_t c = cpus / r;
    double sum = 0.0;
    for (std::int32_t i = 0; i < r; ++i) {
      std::int32_t top, bottom;
      span(i, r, height, top, bottom);
      for (std::int32_t j = 0; j < c; ++j) {
        std::int32_t left, right;
        span(j, c, width, left, right);
        sum += area_with_margins(right - left, bottom - top, overflow);
      }
    }
    const double mean = sum / (static_cast<double>(r) * c);
    if (mean < best) {
      rows = r;
      cols = c;
      best = mean;
    }
  }
  while (width / cols < 4 && cols > 1) --cols;
  while (height / rows < 4 && rows > 1) --rows;

  GetDebugLog().Write(LogText("rows = ", rows, "cols = ", cols, "\n"), kLogTrace);
}

bool TileSet2D::increase() {
  LogScope scope("TileSet2D::increase ()\n");

  const std::int32_t tw = width / cols;
  const std::int32_t th = height / rows;
  if (tw > th) {
    if (tw <= 4) return false;
    ++cols;
  } else {
    if (th <= 4) return false;
    ++rows;
  }
  GetDebugLog().Write(LogText("cols: ", cols, " rows: ", rows, "\n"), kLogTrace);
  return true;
}

Rectangle& LargestGridTile(const TileSet2D& tiles, Rectangle& out) {
  std::int32_t best = 0;
  std::int64_t bestArea = -1;
  for (std::int32_t t = 0; t < tiles.rows * tiles.cols; ++t) {
    const Rectangle r = tiles.tile(t);
    const std::int64_t area = std::llabs(std::int64_t{r.bottom - r.top} * (r.right - r.left));
    if (area > bestArea) {
      best = t;
      bestArea = area;
    }
  }
  out = tiles.rows > 0 && tiles.cols > 0 ? tiles.tile(best) : Rectangle{};
  return out;
}

std::int32_t NextPowerOfTwo(std::int32_t n) {
  if (n > (1 << 30)) return 0;
  std::int32_t e = 0;
  for (std::int32_t v = n; v > 1; v >>= 1) ++e;
  if (n != (std::int32_t{1} << e)) ++e;
  // 2^e by repeated squaring in double, as an exact power of two.
  double result = 1.0;
  double base = 2.0;
  for (std::int32_t k = e; k > 0; k >>= 1) {
    if (k & 1) result *= base;
    base *= base;
  }
  return static_cast<std::int32_t>(result);
}
