#include "imaging/tiles.h"

#include <algorithm>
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
// How much sooner than the finest grid another must be estimated to be chosen instead.
constexpr double kClearlySooner = 0.1;

double area_with_margins(std::int32_t w, std::int32_t h, const Rectangle& overflow) {
  const std::int64_t ew = std::int64_t{w} + overflow.right - overflow.left;
  const std::int64_t eh = std::int64_t{h} + overflow.bottom - overflow.top;
  return static_cast<double>(ew * eh);
}

// init's choice of rows and cols for the stored width, height, cpus and overflow, unlogged.
void choose_split(TileSet2D& t) {
  t.rows = 1;
  t.cols = 1;
  double best = DBL_MAX;
  for (std::int32_t r = 1; r <= t.cpus; ++r) {
    const std::int32_t c = t.cpus / r;
    double sum = 0.0;
    for (std::int32_t i = 0; i < r; ++i) {
      std::int32_t top, bottom;
      span(i, r, t.height, top, bottom);
      for (std::int32_t j = 0; j < c; ++j) {
        std::int32_t left, right;
        span(j, c, t.width, left, right);
        sum += area_with_margins(right - left, bottom - top, t.overflow);
      }
    }
    const double mean = sum / (static_cast<double>(r) * c);
    if (mean < best) {
      t.rows = r;
      t.cols = c;
      best = mean;
    }
  }
  while (t.width / t.cols < 4 && t.cols > 1) --t.cols;
  while (t.height / t.rows < 4 && t.rows > 1) --t.rows;
}

// increase's refinement, unlogged.
bool refine_split(TileSet2D& t) {
  const std::int32_t tw = t.width / t.cols;
  const std::int32_t th = t.height / t.rows;
  if (tw > th) {
    if (tw <= 4) return false;
    ++t.cols;
  } else {
    if (th <= 4) return false;
    ++t.rows;
  }
  return true;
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
  choose_split(*this);

  GetDebugLog().Write(LogText("rows = ", rows, "cols = ", cols, "\n"), kLogTrace);
}

bool TileSet2D::increase() {
  LogScope scope("TileSet2D::increase ()\n");
  if (!refine_split(*this)) return false;
  GetDebugLog().Write(LogText("cols: ", cols, " rows: ", rows, "\n"), kLogTrace);
  return true;
}

namespace {

// The workers and the estimate of grid `t` (TilePlan::workers 0 when it does not fit).
TilePlan plan_of(const TileSet2D& t, std::int32_t threads, std::int64_t scratchLimit, const TileCost& cost) {
  TilePlan plan;
  plan.tiles = t;
  double sum = 0.0;
  double largest = 0.0;
  double largestArea = 0.0;
  for (std::int32_t i = 0; i < t.count(); ++i) {
    const Rectangle r = t.tile(i);
    const double w = cost.of(Rectangle{r.left + t.overflow.left, r.right + t.overflow.right,
                                       r.top + t.overflow.top, r.bottom + t.overflow.bottom});
    sum += w;
    largest = std::max(largest, w);
    largestArea = std::max(largestArea, area_with_margins(r.right - r.left, r.bottom - r.top, t.overflow));
  }
  const auto limit = static_cast<double>(scratchLimit);
  std::int32_t k = std::max(1, std::min(t.count(), threads));
  while (k > 1 && k * largestArea > limit) --k;
  if (largestArea > limit) return plan;
  plan.workers = k;
  plan.estimate = sum / k + (1.0 - 1.0 / k) * largest;
  return plan;
}

}  // namespace

double TileCost::of(const Rectangle& area) const {
  if (work != nullptr) return work(context, area);
  return static_cast<double>(std::int64_t{area.right} - area.left) * (std::int64_t{area.bottom} - area.top);
}

TilePlan ChooseTileGrid(std::int32_t width, std::int32_t height, std::int32_t threads, Rectangle overflow,
                        std::int64_t scratchLimit, TileCost cost, TalvenmarkHost* host) {
  threads = std::max(threads, 1);
  TileSet2D t{};
  t.width = width;
  t.height = height;
  t.overflow = overflow;
  TilePlan best;
  // The working areas weighed since the host's last answer, and the status that stops the choice.
  std::int64_t weighed = 0;
  StatusCode stop = host != nullptr ? host->GetNoErrorCode() : 0;
  const auto answer = [&](bool last) {
    if (host == nullptr) return true;
    if (!last && weighed < kAnswerEvaluations) return true;
    weighed = 0;
    stop = host->KeepAlive();
    return stop == host->GetNoErrorCode();
  };
  const auto plan = [&](const TileSet2D& candidate) {
    weighed += candidate.count();
    return plan_of(candidate, threads, scratchLimit, cost);
  };
  const auto consider = [&](const TileSet2D& candidate) {
    const TilePlan p = plan(candidate);
    if (p.workers > 0 && (best.workers == 0 || p.estimate <= best.estimate)) best = p;
    return answer(false);
  };
  const auto stopped = [&] {
    TilePlan none;
    none.status = stop;
    return none;
  };
  // Coarse to fine, so that a tie goes to the finer grid.
  for (std::int32_t k = 1; k <= threads; ++k) {
    t.cpus = k;
    choose_split(t);
    if (!consider(t)) return stopped();
  }
  // t is now the split for `threads`.
  while (t.count() < kMaxTilesPerThread * threads && refine_split(t)) {
    if (!consider(t)) return stopped();
  }
  // The finest grid unless another is estimated clearly sooner: estimates closer than that are
  // within what the work map can tell apart, and the finest balances best.
  const TilePlan finest = plan(t);
  if (finest.workers > 0 && finest.estimate * (1.0 - kClearlySooner) <= best.estimate) best = finest;
  // Under a memory limit, finer grids let more workers hold scratch: they are candidates too, up
  // to the first that every worker it can use fits (finer ones only add margins), within the
  // bounds of the header's comment.
  const std::int32_t marginsX = overflow.right - overflow.left;
  const std::int32_t marginsY = overflow.bottom - overflow.top;
  for (TilePlan p = finest; p.workers < std::min(p.tiles.count(), threads);) {
    const bool small = t.width / t.cols <= marginsX && t.height / t.rows <= marginsY;
    if ((small && best.workers > 0) || t.count() >= kMostLimitedTiles || !refine_split(t)) break;
    if (!answer(false)) return stopped();
    p = plan(t);
    if (p.workers > 0 && (best.workers == 0 || p.estimate < best.estimate)) best = p;
  }
  if (!answer(true)) return stopped();
  best.status = stop;
  return best;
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
