#include "hostsvc/worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/fake_host.h"

namespace {

using namespace std::chrono_literals;

// What one part saw: its thread index, its thread and the order in which it started.
struct Call {
  int index;
  int threadIndex;
  std::thread::id thread;
  int order;
};

// A job whose parts run `body` and record their calls.
class Job {
 public:
  explicit Job(std::function<StatusCode(int index, int threadIndex)> body) : body_(std::move(body)) {}

  StatusCode part(int index, int count, int threadIndex) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      calls_.push_back({index, threadIndex, std::this_thread::get_id(), static_cast<int>(calls_.size())});
      counts_.push_back(count);
    }
    return body_(index, threadIndex);
  }
  StatusCode run(TalvenmarkHost& host, int count, int threads) {
    return host.RunParallel(count, this, part_of<&Job::part>(this), threads);
  }
  // The calls sorted by index.
  std::vector<Call> calls() const {
    std::vector<Call> sorted = calls_;
    std::sort(sorted.begin(), sorted.end(), [](const Call& a, const Call& b) { return a.index < b.index; });
    return sorted;
  }
  std::vector<Call> calls_in_order() const { return calls_; }
  const std::vector<int>& counts() const { return counts_; }

 private:
  std::function<StatusCode(int, int)> body_;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::vector<int> counts_;
};

// Holds back every thread that arrives until `expected` threads have arrived, so that each of
// them runs exactly one part of a job of `expected` parts. Gives up after a few seconds so that
// a fault fails the test instead of hanging it.
class Gate {
 public:
  explicit Gate(int expected) : expected_(expected) {}
  bool arrive_and_wait() {
    std::unique_lock<std::mutex> guard(mutex_);
    if (++arrived_ >= expected_) changed_.notify_all();
    return changed_.wait_for(guard, 10s, [this] { return arrived_ >= expected_; });
  }

 private:
  int expected_;
  int arrived_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
};

// A flag that one part sets and others wait for, with the same give-up time.
class Flag {
 public:
  void set() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, 10s, [this] { return set_; });
  }

 private:
  bool set_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
};

// Every test leaves the pool without threads, so that the next one starts from the same state.
class WorkerPoolTest : public ::testing::Test {
 protected:
  void TearDown() override { StopWorkerThreads(); }
};

TEST(RunParallelOnTheCallingThread, RunsEveryIndexInOrderAndStopsAtTheFirstFailure) {
  const struct {
    int threads, count, failAt;
    StatusCode expected;
    int calls;
  } cases[] = {
      {0, 5, -1, status::kNoError, 5}, {3, 5, 2, status::kCancelled, 3}, {0, 4, 0, status::kCancelled, 1},
      {7, 0, -1, status::kNoError, 0}, {0, -2, -1, status::kNoError, 0},
  };
  FakeHost host(4);
  for (const auto& c : cases) {
    Job job([&](int index, int) { return index == c.failAt ? status::kCancelled : status::kNoError; });
    EXPECT_EQ(job.run(host, c.count, c.threads), c.expected)
        << "threads " << c.threads << ", count " << c.count;
    const std::vector<Call> calls = job.calls_in_order();
    ASSERT_EQ(static_cast<int>(calls.size()), c.calls) << "threads " << c.threads << ", count " << c.count;
    for (int i = 0; i < c.calls; ++i) {
      EXPECT_EQ(calls[i].index, i);
      EXPECT_EQ(calls[i].threadIndex, c.threads);
      EXPECT_EQ(calls[i].thread, std::this_thread::get_id());
    }
  }
}

TEST_F(WorkerPoolTest, AJobOfNoIndicesCallsNothingAndLeavesTheWorkersReady) {
  FakeHost host(4);
  for (int count : {0, -3}) {
    Job empty([](int, int) { return status::kCancelled; });
    EXPECT_EQ(empty.run(host, count, -1), status::kNoError);
    EXPECT_TRUE(empty.calls().empty());
  }
  // The woken workers reported done and wait again: a job that needs all four threads runs.
  Gate gate(4);
  Job job([&](int, int) { return gate.arrive_and_wait() ? status::kNoError : status::kCancelled; });
  EXPECT_EQ(job.run(host, 4, -1), status::kNoError);
}

TEST_F(WorkerPoolTest, EachThreadRunsPartsAndThePartsSeeTheJobsCount) {
  FakeHost host(4);
  const std::thread::id caller = std::this_thread::get_id();
  Gate gate(4);
  Job job([&](int, int) { return gate.arrive_and_wait() ? status::kNoError : status::kCancelled; });
  ASSERT_EQ(job.run(host, 4, -1), status::kNoError);
  const std::vector<Call> calls = job.calls();
  ASSERT_EQ(calls.size(), 4u);
  std::vector<int> threadIndices;
  for (const Call& call : calls) {
    threadIndices.push_back(call.threadIndex);
    // Thread index 0 is the calling thread, and only it.
    EXPECT_EQ(call.thread == caller, call.threadIndex == 0) << "index " << call.index;
  }
  std::sort(threadIndices.begin(), threadIndices.end());
  EXPECT_EQ(threadIndices, (std::vector<int>{0, 1, 2, 3}));
  for (int count : job.counts()) EXPECT_EQ(count, 4);
}

TEST_F(WorkerPoolTest, TheCallingThreadsFailureComesFirstThenTheWorkersInThreadOrder) {
  const struct {
    std::map<int, StatusCode> failures;  // by thread index
    StatusCode expected;
  } cases[] = {
      {{{0, -5}, {2, -7}}, -5}, {{{3, -9}, {1, -8}}, -8}, {{{3, -9}}, -9}, {{{2, -7}, {0, -5}}, -5}, {{}, 0},
  };
  FakeHost host(4);
  for (const auto& c : cases) {
    Gate gate(4);
    Job job([&](int, int threadIndex) {
      if (!gate.arrive_and_wait()) return status::kCancelled;
      const auto failure = c.failures.find(threadIndex);
      return failure == c.failures.end() ? status::kNoError : failure->second;
    });
    EXPECT_EQ(job.run(host, 4, -1), c.expected);
  }
}

// A host that counts the calls of KeepAlive, on which thread they came, and answers `answer`.
class WaitingHost : public FakeHost {
 public:
  explicit WaitingHost(StatusCode answer) : FakeHost(2), answer_(answer) {}
  StatusCode KeepAlive() override {
    std::lock_guard<std::mutex> guard(mutex_);
    ++calls_;
    if (std::this_thread::get_id() != caller_) ++elsewhere_;
    changed_.notify_all();
    return answer_;
  }
  // Waits (giving up after a few seconds) until KeepAlive has been called `n` times.
  bool wait_for_calls(int n) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, 10s, [&] { return calls_ >= n; });
  }
  int calls() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
  }
  int elsewhere() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return elsewhere_;
  }

 private:
  StatusCode answer_;
  std::thread::id caller_ = std::this_thread::get_id();
  int calls_ = 0;
  int elsewhere_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
};

// Two parts: the calling thread's ends once the worker has started its own, which lasts until the
// host has been kept answered `waits` times; so the calling thread waits for the worker meanwhile.
StatusCode run_while_a_worker_lasts(WaitingHost& host, int waits) {
  Flag workerStarted;
  Job job([&](int, int threadIndex) {
    if (threadIndex == 0) return workerStarted.wait() ? status::kNoError : status::kOutOfMemory;
    workerStarted.set();
    return host.wait_for_calls(waits) ? status::kNoError : status::kOutOfMemory;
  });
  return job.run(host, 2, -1);
}

TEST_F(WorkerPoolTest, TheCallingThreadKeepsItsHostAnsweredWhileItWaitsForTheWorkers) {
  WaitingHost host(status::kNoError);
  EXPECT_EQ(run_while_a_worker_lasts(host, 3), status::kNoError);
  EXPECT_GE(host.calls(), 3);
  EXPECT_EQ(host.elsewhere(), 0) << "only the calling thread answers the host";
}

// The calling thread's part fails while the worker holds its own part until the calling thread,
// done with its parts, waits: the worker then starts none of the eight parts left.
TEST_F(WorkerPoolTest, AFailureIsTheJobsStatusAndEndsTheHandingOutOfParts) {
  WaitingHost host(status::kNoError);
  Flag workerStarted;
  Job job([&](int, int threadIndex) {
    if (threadIndex == 0) return workerStarted.wait() ? status::kOutOfMemory : status::kCancelled;
    workerStarted.set();
    return host.wait_for_calls(1) ? status::kNoError : status::kCancelled;
  });
  ASSERT_EQ(job.run(host, 10, -1), status::kOutOfMemory);
  EXPECT_EQ(job.calls().size(), 2u);
}

TEST_F(WorkerPoolTest, AStopWhileWaitingIsTheJobsStatusAndEndsTheWaitsCalls) {
  WaitingHost host(status::kCancelled);
  EXPECT_EQ(run_while_a_worker_lasts(host, 1), status::kCancelled);
  EXPECT_EQ(host.calls(), 1) << "nothing is asked after the stop";
}

// The clock of the deadline test: it moves only when a worker ends, by just under the wait's
// interval, and each worker ends only once the calling thread has looked at the clock since the
// worker before it ended (so the pool is waiting for it).
class SteppedClock {
 public:
  static std::uint32_t now() { return instance->read(); }
  static constexpr std::uint32_t kStart = 7000;
  static constexpr std::uint32_t kStep = WorkerPool::kWaitInterval - 1;

  // Worker `order` (1, 2, ...) ends: waits for its turn, then moves the clock on.
  bool end_worker(int order) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (!changed_.wait_for(guard, 10s, [&] { return seen_ == order - 1; })) return false;
    now_ += kStep;
    ended_ = order;
    return true;
  }
  // From now on, the calling thread's reads count: its wait for the workers has begun.
  void arm() { armed_ = true; }
  // What the calling thread's calls of JobWait saw.
  std::vector<std::uint32_t> calls;

  static inline SteppedClock* instance = nullptr;

 private:
  std::uint32_t read() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (armed_ && std::this_thread::get_id() == caller_) {
      seen_ = ended_;
      changed_.notify_all();
    }
    return now_;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread::id caller_ = std::this_thread::get_id();
  std::atomic<bool> armed_{false};
  std::uint32_t now_ = kStart;
  int ended_ = 0;
  int seen_ = -1;
};

// Three workers end one after the other, each just under the interval after the one before: the
// calling thread answers its caller once the interval has passed since its wait began (by the
// second worker's end), rather than starting the interval again for each worker it waits for.
TEST_F(WorkerPoolTest, TheWaitForTheWorkersKeepsOneDeadlineAcrossThem) {
  SteppedClock clock;
  SteppedClock::instance = &clock;
  WorkerPool& pool = GetWorkerPool();
  ASSERT_TRUE(pool.SetThreadCount(4));
  Gate gate(4);
  Job job([&](int, int threadIndex) {
    if (!gate.arrive_and_wait()) return status::kCancelled;
    if (threadIndex == 0) {
      clock.arm();
      return status::kNoError;
    }
    return clock.end_worker(threadIndex) ? status::kNoError : status::kCancelled;
  });
  JobWait wait;
  wait.call = [](void* context) {
    auto& clock = *static_cast<SteppedClock*>(context);
    clock.calls.push_back(SteppedClock::now());
    return status::kNoError;
  };
  wait.context = &clock;
  wait.clock = &SteppedClock::now;
  ASSERT_EQ(pool.Run(4, &job, part_of<&Job::part>(&job), status::kOutOfMemory, wait), status::kNoError);
  ASSERT_EQ(clock.calls.size(), 1u) << "one call, due once the interval had passed";
  EXPECT_GE(clock.calls[0], SteppedClock::kStart + WorkerPool::kWaitInterval);
  SteppedClock::instance = nullptr;
}

TEST_F(WorkerPoolTest, OneThreadRunsTheJobOnTheCallingThreadWithoutWorkers) {
  FakeHost four(4);
  Job warmUp([](int, int) { return status::kNoError; });
  ASSERT_EQ(warmUp.run(four, 8, -1), status::kNoError);
  EXPECT_EQ(GetWorkerPool().LiveThreads(), 3);

  FakeHost one(1);
  Job job([](int index, int) { return index == 7 ? status::kCancelled : status::kNoError; });
  EXPECT_EQ(job.run(one, 10, -1), status::kCancelled);
  EXPECT_EQ(GetWorkerPool().LiveThreads(), 0);
  const std::vector<Call> calls = job.calls_in_order();
  ASSERT_EQ(calls.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(calls[i].index, i);
    EXPECT_EQ(calls[i].threadIndex, 0);
    EXPECT_EQ(calls[i].thread, std::this_thread::get_id());
  }
}

TEST(ThreadCount, IsTheProcessorCountLimitedByMaxAndNeverAbove64) {
  const struct {
    int processors, max, expected;
  } cases[] = {
      {8, -1, 8},   {8, 0, 8},     {8, 4, 4},     {8, 999999, 8},    {1, -1, 1},
      {64, -1, 64}, {100, -1, 64}, {100, 80, 64}, {100, 999999, 64}, {100, 12, 12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LimitThreadCount(c.processors, c.max), c.expected)
        << c.processors << " processors, max " << c.max;
  }
  TalvenmarkHost host("Test", "Test", 1, 0, 0, "");
  int count = 0;
  EXPECT_EQ(host.GetThreadCount(&count, 1), status::kNoError);
  EXPECT_EQ(count, 1);
}

TEST_F(WorkerPoolTest, AHostThatAsksForMoreThan64ThreadsGets64) {
  FakeHost host(100);
  std::atomic<int> highest{-1};
  Job job([&](int, int threadIndex) {
    int seen = highest.load();
    while (threadIndex > seen && !highest.compare_exchange_weak(seen, threadIndex)) {
    }
    return status::kNoError;
  });
  ASSERT_EQ(job.run(host, 300, -1), status::kNoError);
  EXPECT_EQ(job.calls().size(), 300u);
  EXPECT_LE(highest.load(), 63);
  EXPECT_EQ(GetWorkerPool().LiveThreads(), 63);
}

thread_local int t_job_mark = 0;

// Runs a job of four parts, one on each of the four threads, in which each part keeps `mark` in
// its thread and reports whether the thread already held `expected` from an earlier job.
StatusCode run_marking_job(FakeHost& host, int mark, int expected, std::vector<bool>& reused) {
  Gate gate(4);
  std::mutex mutex;
  reused.assign(4, false);
  Job job([&](int, int threadIndex) {
    if (!gate.arrive_and_wait()) return status::kCancelled;
    std::lock_guard<std::mutex> guard(mutex);
    reused[threadIndex] = t_job_mark == expected;
    t_job_mark = mark;
    return status::kNoError;
  });
  return job.run(host, 4, -1);
}

TEST_F(WorkerPoolTest, JobsReuseTheThreadsUntilStopWorkerThreadsThenCreateThemAgain) {
  FakeHost host(4);
  std::vector<bool> reused;
  ASSERT_EQ(run_marking_job(host, 1, 0, reused), status::kNoError);
  EXPECT_EQ(GetWorkerPool().LiveThreads(), 3);

  ASSERT_EQ(run_marking_job(host, 2, 1, reused), status::kNoError);
  EXPECT_EQ(reused, (std::vector<bool>{true, true, true, true})) << "the same threads ran the second job";

  StopWorkerThreads();
  EXPECT_EQ(GetWorkerPool().LiveThreads(), 0);
  StopWorkerThreads();  // a second stop finds nothing to do

  // New worker threads start without a mark; the calling thread keeps its own.
  ASSERT_EQ(run_marking_job(host, 3, 2, reused), status::kNoError);
  EXPECT_EQ(reused, (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(GetWorkerPool().LiveThreads(), 3);
}

TEST_F(WorkerPoolTest, APartThatThrowsFailsWithTheHostsOutOfMemoryStatusAndNothingEscapes) {
  // Thread indices that throw, and what they throw.
  const struct {
    int threadIndex;
    bool badAlloc;
  } throwers[][2] = {
      {{2, true}, {3, false}},
      {{0, true}, {-1, false}},
      {{1, false}, {-1, false}},
  };
  FakeHost host(4);
  for (const auto& thrower : throwers) {
    Gate gate(4);
    std::atomic<int> finished{0};
    Job job([&](int, int threadIndex) -> StatusCode {
      if (!gate.arrive_and_wait()) return status::kCancelled;
      for (const auto& t : thrower) {
        if (t.threadIndex != threadIndex) continue;
        if (t.badAlloc) throw std::bad_alloc();
        throw std::runtime_error("part failed");
      }
      std::this_thread::sleep_for(20ms);
      finished.fetch_add(1);
      return status::kNoError;
    });
    EXPECT_EQ(job.run(host, 4, -1), status::kOutOfMemory) << "thread " << thrower[0].threadIndex;
    // The job returned only after the parts that did not throw had finished.
    const int expectedFinished = thrower[1].threadIndex < 0 ? 3 : 2;
    EXPECT_EQ(finished.load(), expectedFinished) << "thread " << thrower[0].threadIndex;
  }
  // The same on the calling thread alone, and with the base host's own out-of-memory status.
  Job serial([](int index, int) -> StatusCode {
    if (index == 2) throw std::bad_alloc();
    return status::kNoError;
  });
  EXPECT_EQ(serial.run(host, 5, 0), status::kOutOfMemory);
  EXPECT_EQ(serial.calls().size(), 3u);
  TalvenmarkHost base("Test", "Test", 1, 0, 0, "");
  EXPECT_EQ(serial.run(base, 5, 0), base.GetOutOfMemoryCode());
}

TEST_F(WorkerPoolTest, JobsFromTwoThreadsRunOneAfterTheOtherAndBothComplete) {
  FakeHost host(4);
  constexpr int kParts = 200;
  std::vector<std::atomic<int>> runs(2 * kParts);
  std::atomic<int> active[2] = {0, 0};
  std::atomic<bool> overlapped{false};
  auto submit = [&](int job) {
    Job parts([&, job](int index, int) {
      active[job].fetch_add(1);
      if (active[1 - job].load() != 0) overlapped = true;
      runs[job * kParts + index].fetch_add(1);
      std::this_thread::sleep_for(100us);
      active[job].fetch_sub(1);
      return status::kNoError;
    });
    return parts.run(host, kParts, -1);
  };
  StatusCode second = -1;
  std::thread other([&] { second = submit(1); });
  const StatusCode first = submit(0);
  other.join();
  EXPECT_EQ(first, status::kNoError);
  EXPECT_EQ(second, status::kNoError);
  EXPECT_FALSE(overlapped.load());
  for (int i = 0; i < 2 * kParts; ++i) EXPECT_EQ(runs[i].load(), 1) << "part " << i;
}

}  // namespace
