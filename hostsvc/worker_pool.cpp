#include "hostsvc/worker_pool.h"

#include <algorithm>
#include <atomic>

#include "hostsvc/debug_log.h"

int LimitThreadCount(int processors, int max) {
  int count = processors;
  if (max > 0) count = std::min(count, max);
  count = std::min(count, TalvenmarkHost::kMaxThreads);
  return std::max(count, 1);
}

WorkerPool::~WorkerPool() {
  std::lock_guard<Lock> guard(runLock);
  StopThreadsLocked();
}

bool WorkerPool::SetThreadCount(int n) {
  n = std::clamp(n, 1, kCapacity);
  std::lock_guard<Lock> guard(runLock);
  if (n == count) return true;
  StopThreadsLocked();
  quit = false;
  for (int i = 1; i < n; ++i) {
    PoolSlot& slot = slots[i];
    slot.pool = this;
    slot.threadIndex = i;
    const bool ready = slot.start.IsValid() && slot.done.IsValid();
    if (ready) {
      slot.start.Reset();
      slot.done.Reset();
    }
    if (!ready || !threads[i].Start(&WorkerPool::ThreadEntry, &slot)) {
      // No room for another thread: none at all, so that the next set-up tries again.
      StopThreadsLocked();
      count = 0;
      return false;
    }
  }
  count = n;
  return true;
}

StatusCode WorkerPool::Run(int total_, void* object_, PartOperation operation_, StatusCode exceptionStatus_,
                           JobWait wait) {
  std::lock_guard<Lock> guard(runLock);
  total = total_;
  next = 0;
  stopped = false;
  object = object_;
  operation = operation_;
  exceptionStatus = exceptionStatus_;
  quit = false;
  // Without a set-up (or after a stop) the calling thread does the whole job.
  const int threadCount = std::max(count, 1);
  for (int i = 0; i < threadCount; ++i) slots[i].result = 0;
  // Done is reset before start is set, so that a slot is never started twice for one job.
  for (int i = 1; i < threadCount; ++i) {
    slots[i].done.Reset();
    slots[i].start.Set();
  }
  WorkLoop(0);
  AwaitWorkers(threadCount, wait);
  for (int i = 0; i < threadCount; ++i) {
    if (slots[i].result != 0) return slots[i].result;
  }
  return 0;
}

void WorkerPool::AwaitWorkers(int threadCount, JobWait wait) {
  // One deadline, kept from the start of the wait or the last call across the slots: a worker
  // that ends does not put the next call off.
  std::uint32_t last = wait.clock();
  for (int i = 1; i < threadCount; ++i) {
    for (;;) {
      if (wait.call == nullptr) {
        slots[i].done.Wait();
        break;
      }
      const std::uint32_t elapsed = wait.clock() - last;
      if (elapsed < kWaitInterval) {
        // A wait that ends before the deadline (or a clock that lags) only looks at it again.
        if (slots[i].done.Wait(kWaitInterval - elapsed)) break;
        continue;
      }
      const StatusCode status = wait.call(wait.context);
      last = wait.clock();
      if (status == 0) continue;
      // Slot 0's own parts are over, so its result is the calling thread's to write.
      if (slots[0].result == 0) slots[0].result = status;
      StopHandingOut();
      wait.call = nullptr;
    }
  }
}

void WorkerPool::StopHandingOut() {
  std::lock_guard<Lock> guard(indexLock);
  stopped = true;
}

void WorkerPool::WorkLoop(int slot) {
  PoolSlot& own = slots[slot];
  for (;;) {
    int index;
    {
      std::lock_guard<Lock> guard(indexLock);
      if (stopped || next >= total) return;
      index = next++;
    }
    try {
      own.result = operation(object, index, total, slot);
    } catch (...) {
      // Nothing may leave a worker thread; the standard library throws only when out of memory.
      own.result = exceptionStatus;
    }
    if (own.result != 0) {
      // The job has failed: the other threads start no further part.
      StopHandingOut();
      return;
    }
  }
}

void WorkerPool::ThreadEntry(void* slot) {
  const PoolSlot& own = *static_cast<const PoolSlot*>(slot);
  own.pool->ThreadProc(own.threadIndex);
}

void WorkerPool::ThreadProc(int slot) {
  PoolSlot& own = slots[slot];
  for (;;) {
    own.start.Wait();
    if (quit) return;
    WorkLoop(slot);
    // Reset before done: Run sets start again only after it has seen done.
    own.start.Reset();
    own.done.Set();
  }
}

void WorkerPool::StopThreads() {
  std::lock_guard<Lock> guard(runLock);
  StopThreadsLocked();
  count = 0;
}

void WorkerPool::StopThreadsLocked() {
  quit = true;
  for (int i = 1; i < kCapacity; ++i) {
    if (threads[i].Joinable()) slots[i].start.Set();
  }
  // A thread that has already ended (or been ended by the system) joins at once.
  for (int i = 1; i < kCapacity; ++i) {
    if (threads[i].Joinable()) threads[i].Join();
  }
}

void WorkerPool::AbandonThreads() {
  for (int i = 1; i < kCapacity; ++i) {
    if (threads[i].Joinable()) threads[i].Detach();
  }
}

int WorkerPool::LiveThreads() const {
  std::lock_guard<Lock> guard(runLock);
  int live = 0;
  for (int i = 1; i < kCapacity; ++i) live += threads[i].Joinable() ? 1 : 0;
  return live;
}

namespace {
std::atomic<WorkerPool*> g_pool{nullptr};
}  // namespace

// Owns the process's pool from its first use to unload.
class WorkerPoolOwner {
 public:
  WorkerPoolOwner() : pool(new WorkerPool) { g_pool.store(pool); }
  ~WorkerPoolOwner() {
    if (pool->LiveThreads() > 0) {
      // Joining here could wait on the loader lock for ever, and waking the threads would run
      // code that is about to be unmapped: they stay parked on their start events, and the
      // pool they wait on is deliberately never freed.
      pool->AbandonThreads();
      return;
    }
    g_pool.store(nullptr);
    delete pool;
  }
  WorkerPoolOwner(const WorkerPoolOwner&) = delete;
  WorkerPoolOwner& operator=(const WorkerPoolOwner&) = delete;

  WorkerPool* const pool;
};

WorkerPool& GetWorkerPool() {
  // The log first, so that it is destroyed after the pool.
  (void)GetDebugLog();
  static WorkerPoolOwner owner;
  return *owner.pool;
}

void StopWorkerThreads() {
  if (WorkerPool* pool = g_pool.load()) pool->StopThreads();
}
