/*
 * Implements the services for running without a host: progress never stops the work, memory comes
 * from the heap, and a job's parts run one after another on the calling thread.
 */
#include "shell/talvenmark_host.h"

#include <new>
#include <utility>

TalvenmarkHost::TalvenmarkHost(std::string name_, std::string maker_, int major_, int minor_, int revision_,
                               std::string description_)
    : name(std::move(name_)),
      maker(std::move(maker_)),
      major(major_),
      minor(minor_),
      revision(revision_),
      description(std::move(description_)) {}

StatusCode TalvenmarkHost::Progress(int, int, int) { return GetNoErrorCode(); }

// The nothrow form returns null on failure instead of throwing.
void* TalvenmarkHost::AllocateMemory(std::size_t bytes) { return ::operator new(bytes, std::nothrow); }

void TalvenmarkHost::FreeMemory(void* block) { ::operator delete(block); }

StatusCode TalvenmarkHost::GetThreadCount(int* count, int max) {
  *count = 1;
  (void)max;
  return GetNoErrorCode();
}

StatusCode TalvenmarkHost::RunParallel(int count, void* object, PartOperation operation, int threads) {
  // A negative `threads` becomes index 0; 3 is passed to every part as 3. A zero count succeeds
  // without calling the operation.
  const int threadIndex = threads < 0 ? 0 : threads;
  for (int index = 0; index < count; ++index) {
    const StatusCode status = operation(object, index, count, threadIndex);
    if (status != GetNoErrorCode()) return status;
  }
  return GetNoErrorCode();
}
