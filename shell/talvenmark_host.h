// The services that every image filter asks of its surroundings: progress with cancellation,
// memory, the thread count and the parallel run of a job on the process-wide worker pool.
//
// The base works without any host (heap memory, silent progress); the plug-in object overrides
// progress, memory and the out-of-memory status for the real host. Filters hold a pointer to
// this class and call nothing else of the host.
#pragma once

#include <cstddef>
#include <string>

#include "shell/status.h"

// One part of a job: does unit `index` of `count` on the worker `threadIndex` (0 is the thread
// that called the host) and returns its status. `object` is the job's object.
using PartOperation = StatusCode (*)(void* object, int index, int count, int threadIndex);

// Binds a member function of a filter as a part operation: a pair of plain values, no allocation.
template <auto Member, class Object>
PartOperation part_of(Object*) {
  return [](void* object, int index, int count, int threadIndex) -> StatusCode {
    return (static_cast<Object*>(object)->*Member)(index, count, threadIndex);
  };
}

class TalvenmarkHost {
 public:
  TalvenmarkHost(std::string name, std::string maker, int major, int minor, int revision,
                 std::string description);
  virtual ~TalvenmarkHost() = default;
  TalvenmarkHost(const TalvenmarkHost&) = delete;
  TalvenmarkHost& operator=(const TalvenmarkHost&) = delete;

  // Reports `done` of `total` units; returns the no-error status to go on, or the status that
  // stops the work. May be called from any worker thread.
  [[nodiscard]] virtual StatusCode Progress(int done, int total, int threadIndex);
  // Uninitialised memory, or null when there is no room. Any thread.
  [[nodiscard]] virtual void* AllocateMemory(std::size_t bytes);
  // Releases a block of AllocateMemory; null does nothing. Any thread.
  virtual void FreeMemory(void* block);
  // The processor count, at most `max` when max > 0, never above kMaxThreads.
  virtual StatusCode GetThreadCount(int* count, int max);
  // Runs operation(object, i, count, thread) for i in 0..count-1 and returns the first failure.
  // threads < 0: on the worker pool, the calling thread taking part as thread 0; the calling
  // thread's failure comes first, then the workers' in thread order.
  // threads >= 0: every index in turn on the calling thread with `threads` as thread index,
  // stopping at the first failure.
  // An operation must not itself call RunParallel with threads < 0.
  [[nodiscard]] virtual StatusCode RunParallel(int count, void* object, PartOperation operation, int threads);
  virtual double GetFrame() { return 0.0; }
  virtual std::string GetSourceName() { return "Source"; }
  virtual std::string GetOutputName() { return "Output"; }
  virtual int GetNoErrorCode() { return status::kNoError; }
  virtual int GetOutOfMemoryCode() { return 1; }

  const std::string& GetName() const { return name; }
  const std::string& GetMaker() const { return maker; }
  const std::string& GetDescription() const { return description; }
  int GetMajor() const { return major; }
  int GetMinor() const { return minor; }
  int GetRevision() const { return revision; }

  static constexpr int kMaxThreads = 64;

 private:
  std::string name;
  std::string maker;
  int major;
  int minor;
  int revision;
  std::string description;
};
