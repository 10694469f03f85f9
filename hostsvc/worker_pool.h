// The process-wide pool of worker threads behind TalvenmarkHost::RunParallel.
//
// A job is an object, a part operation and a number of indices. The pool hands the indices out
// one at a time through a counter under a lock; the thread that runs the job works as slot 0
// and worker threads 1..n-1 as the other slots, each passing its slot as the thread index. The
// first failing part ends the handing out: no thread starts another part, and the parts still
// running finish (a cancel reaches them through the host's progress reports). The job's status
// is slot 0's failure, else the first failure of slots 1.. in slot order, else 0. While the
// calling thread waits for the workers' last parts it calls its caller back at a fixed interval
// (JobWait), through which the caller answers its host.
// One set-up or job runs at a time for the whole process. Worker threads are created for a
// thread count and reused by every later job with the same count.
//
// Lifetime contract: worker threads run code of this module, so they must have ended before the
// module can be unmapped, and they cannot be joined from a static destructor (which runs under
// the system's loader lock at unload). The shell therefore calls StopWorkerThreads() at the end
// of every start selector, outside the loader lock; the next job creates the threads again. The
// pool's static destructor then finds no threads and frees the pool. Should threads still exist
// then, it neither waits for them nor wakes them: they stay parked and the pool's memory stays
// in place, so no thread ever runs again.
#pragma once

#include "hostsvc/os.h"
#include "hostsvc/status.h"
#include "hostsvc/talvenmark_host.h"

// The thread count for `processors` processors: at most `max` when max > 0, never above
// TalvenmarkHost::kMaxThreads, at least 1.
int LimitThreadCount(int processors, int max);

// What the thread that runs a job does while it waits for the workers: `call(context)` on that
// thread, WorkerPool::kWaitInterval milliseconds after the wait began and then that long after
// each call, by one deadline for the whole wait however many workers end meanwhile, until the
// last part has ended or a call has returned a status other than 0. Such a status fails the job
// as slot 0's own failure would; no call follows it. Without `call` the thread just waits.
// `clock` gives the milliseconds the deadline is kept by (a test may give its own).
struct JobWait {
  StatusCode (*call)(void* context) = nullptr;
  void* context = nullptr;
  std::uint32_t (*clock)() = &TickCount;
};

class WorkerPool {
 public:
  static constexpr int kCapacity = TalvenmarkHost::kMaxThreads;
  // Milliseconds between two calls of a job's JobWait: well inside the quarter second within
  // which a host or a dialog expects to be answered.
  static constexpr std::uint32_t kWaitInterval = 100;

  WorkerPool() = default;
  // Joins any threads left (a pool destroyed by GetWorkerPool's owner never has any).
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Prepares the pool for n threads including the calling thread (n is taken into 1..kCapacity).
  // The same n keeps the threads; another stops them and creates n - 1 new ones. False when a
  // thread cannot be created: the pool is then left without worker threads.
  [[nodiscard]] bool SetThreadCount(int n);
  // Runs operation(object, index, total, slot) for index 0..total-1 on the calling thread and
  // the worker threads, and returns when every thread is done; from the first failure on, no
  // index is handed out any more. A part that throws counts as failing with `exceptionStatus`;
  // no exception leaves a part. `wait` runs on the calling thread while it waits for the
  // workers. Must not be called from a part.
  [[nodiscard]] StatusCode Run(int total, void* object, PartOperation operation,
                               StatusCode exceptionStatus = status::kOutOfMemory, JobWait wait = {});
  // Ends and joins every worker thread; the next SetThreadCount creates them again. Waits for a
  // running job to finish first.
  void StopThreads();
  // The number of worker threads that exist (not counting the calling thread).
  int LiveThreads() const;

 private:
  friend class WorkerPoolOwner;

  struct PoolSlot {
    StatusCode result = 0;  // of the slot's last part; written only by the slot's own thread
    ManualResetEvent start;
    ManualResetEvent done;
    WorkerPool* pool = nullptr;  // what the slot's thread runs: pool->ThreadProc(threadIndex)
    int threadIndex = 0;
  };

  void WorkLoop(int slot);
  // No further index is handed out in this job.
  void StopHandingOut();
  // Waits for the done events of slots 1..threadCount-1, calling `wait` by its one deadline.
  void AwaitWorkers(int threadCount, JobWait wait);
  static void ThreadEntry(void* slot);
  void ThreadProc(int slot);
  void StopThreadsLocked();
  void AbandonThreads();

  int count = 0;  // threads of the current set-up including the calling thread; 0: none yet
  int total = 0;
  int next = 0;
  bool stopped = false;  // under indexLock: a part failed, nothing more is handed out
  void* object = nullptr;
  PartOperation operation = nullptr;
  StatusCode exceptionStatus = status::kOutOfMemory;
  bool quit = false;
  Lock indexLock;               // guards `next` and `stopped`
  mutable Lock runLock;         // admits one set-up or job at a time
  OsThread threads[kCapacity];  // entry 0 stays empty: the calling thread is slot 0
  PoolSlot slots[kCapacity];
};

// The process's pool, created on first use after making sure that the log exists, so that the
// log outlives it.
WorkerPool& GetWorkerPool();

// Ends and joins every worker thread of the pool, if the pool exists. Call it before the module
// can be unloaded, outside the loader lock (see the lifetime contract above); later jobs still
// work and create the threads anew.
void StopWorkerThreads();
