// The base of every image filter, and the rules of the filter protocol.
//
// A filter is built on its user's stack with the host and its arrays by value, runs its work in
// passes through its pass entry (`execute`, or `render` for the effect objects), and hands its
// part functions to TalvenmarkHost::RunParallel. A part reports progress after each unit as
//   done = (S * step + s) * U + u   of   S * total * U,
// S being the number of jobs the pass is made of, s this job's number, U the job's units and u
// the unit just done. A preparatory pass runs with step 0 and total 0, so its parts still see a
// cancellation. Every status is compared with host->GetNoErrorCode(); the first other value is
// returned unchanged. What a pass allocates it frees on every path out.
#pragma once

#include <cstdint>

#include "hostsvc/talvenmark_host.h"

class TalvenmarkFilter {
 public:
  virtual ~TalvenmarkFilter() = default;
};

// Runs `Member` of `filter` for indices 0..count-1 through the host (threads as RunParallel).
template <auto Member, class Filter>
[[nodiscard]] StatusCode run_parts(TalvenmarkHost* host, Filter* filter, int count, int threads) {
  return host->RunParallel(count, filter, part_of<Member>(filter), threads);
}

// The rows [first, end) that part `part` of `count` takes of `rows` rows: rows / count each, the
// last part the remainder too. Empty (first >= end) for a part beyond the rows.
struct PartRows {
  std::uint32_t first;
  std::uint32_t end;
};
inline PartRows part_rows(int part, int count, std::uint32_t rows) {
  const std::uint32_t each = rows / static_cast<std::uint32_t>(count);
  const std::uint32_t first = static_cast<std::uint32_t>(part) * each;
  return {first, part == count - 1 ? rows : first + each};
}
