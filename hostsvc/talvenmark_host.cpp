#include "hostsvc/talvenmark_host.h"

#include <algorithm>
#include <new>
#include <utility>

#include "hostsvc/os.h"
#include "hostsvc/worker_pool.h"

double ProgressSpan::position(int done, int total) const {
  if (!(total > 0)) return from;
  const double g = std::clamp(static_cast<double>(done) / total * steps - step, 0.0, 1.0);
  return from + (to - from) * g;
}

ProgressStage::ProgressStage(TalvenmarkHost* host, double from, double to, int step, int steps)
    : host_(host), outer_(host->stage) {
  const double width = outer_.to - outer_.from;
  host->stage =
      ProgressSpan{outer_.from + width * from, outer_.from + width * to, step, steps > 0 ? steps : 1};
}

StatusCode ProgressStage::finish() { return host_->StageDone(); }

TalvenmarkHost::TalvenmarkHost(std::string name_, std::string maker_, int major_, int minor_, int revision_,
                               std::string description_)
    : name(std::move(name_)),
      maker(std::move(maker_)),
      major(major_),
      minor(minor_),
      revision(revision_),
      description(std::move(description_)) {}

StatusCode TalvenmarkHost::Progress(int, int, int) { return GetNoErrorCode(); }

// Done of total read as step `step` of `steps`: 1 of 1 is the end of every stretch.
StatusCode TalvenmarkHost::StageDone() { return Progress(1, 1, 0); }

void* TalvenmarkHost::AllocateMemory(std::size_t bytes) { return ::operator new(bytes, std::nothrow); }

void TalvenmarkHost::FreeMemory(void* block) { ::operator delete(block); }

StatusCode TalvenmarkHost::GetThreadCount(int* count, int max) {
  *count = LimitThreadCount(ProcessorCount(), max);
  return GetNoErrorCode();
}

namespace {
// Every index in turn on the calling thread as `threadIndex`, stopping at the first failure. A
// part that throws fails with the out-of-memory status: the standard library throws only when it
// has no room.
StatusCode run_serially(TalvenmarkHost& host, int count, void* object, PartOperation operation,
                        int threadIndex) {
  for (int index = 0; index < count; ++index) {
    StatusCode status;
    try {
      status = operation(object, index, count, threadIndex);
    } catch (...) {
      return host.GetOutOfMemoryCode();
    }
    if (status != host.GetNoErrorCode()) return status;
  }
  return host.GetNoErrorCode();
}
}  // namespace

StatusCode TalvenmarkHost::RunParallel(int count, void* object, PartOperation operation, int threads) {
  if (threads >= 0) return run_serially(*this, count, object, operation, threads);
  int n = 1;
  (void)GetThreadCount(&n, -1);
  WorkerPool& pool = GetWorkerPool();
  // Without worker threads the calling thread does the whole job, as thread 0.
  if (!pool.SetThreadCount(n)) return run_serially(*this, count, object, operation, 0);
  return pool.Run(count, object, operation, GetOutOfMemoryCode());
}
