/*
 * Turns the shared row count into the two ints that the host's Progress takes, scaled by a divisor
 * fixed at construction.
 */
#include "dof_kernel/kernel_progress.h"

#include <algorithm>
#include <limits>

KernelProgress::KernelProgress(TalvenmarkHost* host, std::int32_t threadID,
                               std::atomic<std::int64_t>* rowsDone, std::int64_t totalRows)
    : host_(host), threadID_(threadID), rowsDone_(rowsDone), total_(totalRows > 0 ? totalRows : 1) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  // 5,000,000,000 rows give 2 + 1 = 3, so the reported total is 1,666,666,666.
  divisor_ = total_ / kMax + 1;
}

StatusCode KernelProgress::row(bool advance) {
  // fetch_add returns the count before the addition; the + 1 includes this row.
  const std::int64_t rows = advance ? rowsDone_->fetch_add(1, std::memory_order_relaxed) + 1
                                    : rowsDone_->load(std::memory_order_relaxed);
  const auto done = static_cast<int>(std::min(rows, total_) / divisor_);
  const auto total = static_cast<int>(total_ / divisor_);
  return host_->Progress(done, total, threadID_);
}

StatusCode KernelProgress::no_error() const { return host_->GetNoErrorCode(); }
