#include "resample/area_table.h"

namespace area_detail {
namespace {

// Appends the runs of the cells a .. b, all on one side of the image and spanning less than
// three blocks of `size` cells. MapEdgeCoordinate works block by block: with q = v / size
// truncated and r = v - q * size, every block of equal q maps linearly (slope +1 or -1) except
// its cell r = 0, which the mirror and the repeat fold back (size to size - 1, or to 0). So each
// block gives at most a linear run and that one cell.
void add_runs(EdgeMode mode, std::int64_t a, std::int64_t b, std::int32_t size, std::int64_t weight,
              AxisRun* runs, int& count) {
  const auto add = [&](std::int64_t s, std::int64_t t) {
    auto ms = static_cast<std::int32_t>(s);
    auto mt = static_cast<std::int32_t>(t);
    MapEdgeCoordinate(ms, mode, size);
    MapEdgeCoordinate(mt, mode, size);
    runs[count++] = AxisRun{ms < mt ? ms : mt, ms < mt ? mt : ms, weight};
  };
  std::int64_t v = a;
  while (v <= b) {
    const std::int64_t q = v / size;  // truncates toward zero, as the mapping does
    // The block of q: size cells ending at q * size left of the image, starting there right of it.
    const std::int64_t last = v < 0 ? q * size : q * size + size - 1;
    const std::int64_t end = last < b ? last : b;
    const std::int64_t fold = q * size;  // the cell r = 0
    if (fold >= v && fold <= end) {
      if (fold > v) add(v, fold - 1);
      add(fold, fold);
      if (end > fold) add(fold + 1, end);
    } else {
      add(v, end);
    }
    v = end + 1;
  }
}

// One side of the image (the cells a .. b all left of 0 or all from size on).
void add_side(EdgeMode mode, std::int64_t a, std::int64_t b, std::int32_t size, AxisRun* runs, int& count) {
  const std::int64_t length = b - a + 1;
  if (mode == edge_mode::kBorder) {
    const std::int32_t edge = a < 0 ? 0 : size - 1;
    runs[count++] = AxisRun{edge, edge, length};
    return;
  }
  // The mapping repeats every `period` cells on either side; whole periods are counted, not walked.
  const std::int64_t period = mode == edge_mode::kMirror ? std::int64_t{2} * size : std::int64_t{size};
  const std::int64_t periods = length / period;
  if (periods > 0) add_runs(mode, a, a + period - 1, size, periods, runs, count);
  const std::int64_t rest = a + periods * period;
  if (rest <= b) add_runs(mode, rest, b, size, 1, runs, count);
}

}  // namespace

int decompose_axis(EdgeMode mode, std::int32_t lo, std::int32_t hi, std::int32_t size, AxisRun* runs) {
  int count = 0;
  if (lo > hi || size <= 0) return 0;
  const std::int32_t inLo = lo > 0 ? lo : 0;
  const std::int32_t inHi = hi < size - 1 ? hi : size - 1;
  if (inLo <= inHi) runs[count++] = AxisRun{inLo, inHi, 1};
  if (mode != edge_mode::kBorder && mode != edge_mode::kMirror && mode != edge_mode::kRepeat) return count;
  if (lo < 0) add_side(mode, lo, hi < -1 ? hi : -1, size, runs, count);
  if (hi >= size) add_side(mode, lo > size ? lo : size, hi, size, runs, count);
  return count;
}

}  // namespace area_detail
