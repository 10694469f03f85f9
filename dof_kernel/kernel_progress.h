// The progress reports of the tile kernel's job.
#pragma once

#include <atomic>
#include <cstdint>

#include "hostsvc/talvenmark_host.h"

// Progress of the tile job. One count of rows, shared by every worker of the job, advances after
// every row of passes 1, 2, 3, 5, 6 and 7 (pass 4 reports it without advancing), so that a tile
// whose working area is Hx rows high adds 6 Hx; the job's total is that sum over its tiles. Each
// report carries the whole job's count, on any worker, both scaled down by one divisor when the
// total exceeds an int, so that 0 <= done <= total. The count is relaxed: it orders no memory and
// takes no lock.
class KernelProgress {
 public:
  KernelProgress(TalvenmarkHost* host, std::int32_t threadID, std::atomic<std::int64_t>* rowsDone,
                 std::int64_t totalRows);
  // Reports the count (advancing it first when `advance`) and returns the host's status.
  [[nodiscard]] StatusCode row(bool advance);
  // The host's no-error status. Compiled here, not inline, so that the AVX unit of pass 6
  // (accumulate_avx.cpp) reaches the host only through code compiled for every processor.
  [[nodiscard]] StatusCode no_error() const;
  TalvenmarkHost* host() const { return host_; }

 private:
  TalvenmarkHost* host_;
  std::int32_t threadID_;
  std::atomic<std::int64_t>* rowsDone_;
  std::int64_t total_;
  std::int64_t divisor_;
};
