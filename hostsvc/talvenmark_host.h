// The services that every image filter asks of its surroundings: progress with cancellation,
// memory, the thread count and the parallel run of a job on the process-wide worker pool.
//
// The base works without any host (heap memory, silent progress); the plug-in object overrides
// progress, memory and the out-of-memory status for the real host. Filters hold a pointer to
// this class and call nothing else of the host.
#pragma once

#include <cstddef>
#include <string>

#include "hostsvc/status.h"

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

// The stretch of a render's one progress bar that the reports made now fill: a report of done of
// total stands at  from + (to - from) x g  on the bar (0 empty, 1 full), with
//   g = clamp(done / total x steps - step, 0, 1),
// so that a filter run as step `step` of `steps` (the filter protocol) fills the whole stretch.
struct ProgressSpan {
  double from = 0.0;
  double to = 1.0;
  int step = 0;
  int steps = 1;
  // Where done of total stands on the bar; `from` for a total that is not above 0.
  double position(int done, int total) const;
};

class ProgressStage;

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
  // Uninitialised memory, or null when there is no room. Any thread: the plug-in object takes it
  // to the host's memory operations, which are thus reached from worker threads too.
  [[nodiscard]] virtual void* AllocateMemory(std::size_t bytes);
  // Releases a block of AllocateMemory; null does nothing. Any thread, as AllocateMemory.
  virtual void FreeMemory(void* block);
  // The processor count, at most `max` when max > 0, never above kMaxThreads.
  virtual StatusCode GetThreadCount(int* count, int max);
  // Runs operation(object, i, count, thread) for i in 0..count-1 and returns the first failure.
  // threads < 0: on the worker pool, the calling thread taking part as thread 0; the calling
  // thread's failure comes first, then the workers' in thread order.
  // threads >= 0: every index in turn on the calling thread with `threads` as thread index,
  // stopping at the first failure.
  // An operation must not itself call RunParallel with threads < 0. The first failing part ends
  // the handing out of indices on the pool; while the calling thread waits for the workers'
  // last parts it calls KeepAlive, and a status other than no error from it fails the run.
  [[nodiscard]] virtual StatusCode RunParallel(int count, void* object, PartOperation operation, int threads);
  // Called on the thread of a parallel run (thread 0) while it waits for the workers,
  // WorkerPool::kWaitInterval ms after the wait began and as long after each call: answers the
  // host (its bar, its abort check, its window messages) and returns the status that stops the
  // run, or the no-error status. An override may pass the host by while the host is busy with a
  // worker's memory call (see AllocateMemory). The base has no host to answer.
  [[nodiscard]] virtual StatusCode KeepAlive();
  // Reports the current stage done (ProgressStage::finish): a report of its end, from the render's
  // thread as thread 0.
  [[nodiscard]] virtual StatusCode StageDone();
  virtual double GetFrame() { return 0.0; }
  virtual int GetNoErrorCode() { return status::kNoError; }
  virtual int GetOutOfMemoryCode() { return 1; }

  // The stretch of the bar that the current stage gives the reports: the whole bar outside any
  // stage. Stages are opened and read only by the thread that runs the render, which is thread
  // 0 of every parallel run.
  const ProgressSpan& CurrentStage() const { return stage; }

  const std::string& GetName() const { return name; }
  // Nothing reads the maker yet; it stays with the name and version that the plug-in object is
  // built with, so that every host keeps the one constructor.
  const std::string& GetMaker() const { return maker; }
  const std::string& GetDescription() const { return description; }
  int GetMajor() const { return major; }
  int GetMinor() const { return minor; }
  int GetRevision() const { return revision; }

  static constexpr int kMaxThreads = 64;

 private:
  friend class ProgressStage;
  std::string name;
  std::string maker;
  int major;
  int minor;
  int revision;
  std::string description;
  ProgressSpan stage;
};

// One phase of a render on its progress bar. While it lives, the reports made inside it fill the
// part [from, to] (0 <= from <= to <= 1) of the enclosing stage's stretch, read as step `step`
// of `steps` (see ProgressSpan); stages nest, and the destructor gives the enclosing stage back.
// The effects weigh their phases by the share of the render's time that each takes.
class ProgressStage {
 public:
  ProgressStage(TalvenmarkHost* host, double from, double to, int step = 0, int steps = 1);
  ~ProgressStage() { host_->stage = outer_; }
  ProgressStage(const ProgressStage&) = delete;
  ProgressStage& operator=(const ProgressStage&) = delete;

  // Reports the stage done, its end on the bar, from the render's thread as thread 0, and returns
  // the host's status (a cancel included). After a parallel job this is true, while thread 0's
  // own last report may lie well before the end when the other threads took the last parts.
  [[nodiscard]] StatusCode finish();

 private:
  TalvenmarkHost* host_;
  ProgressSpan outer_;
};
