// The plug-in object's progress reports: to the host during the final render from thread 0 only;
// during a preview, the interruption for every thread and the window messages of the host's thread;
// once a render is stopped, the stop on every thread; and the host answered while thread 0 waits.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "hostsvc/os.h"
#include "hostsvc/status.h"
#include "shell/filter_dunoveil.h"
#include "ui/preview.h"

namespace {

int g_progressCalls = 0;
int g_abortCalls = 0;
bool g_abortAnswer = false;
std::int32_t g_lastDone = -1;
std::int32_t g_lastTotal = -1;
void PS_CALL CountProgress(std::int32_t done, std::int32_t total) {
  ++g_progressCalls;
  g_lastDone = done;
  g_lastTotal = total;
}
std::uint8_t PS_CALL CountAbort() {
  ++g_abortCalls;
  return g_abortAnswer ? 1 : 0;
}

// The plug-in object with its lock at hand, as a worker inside the host's memory operations holds it.
class LockablePlugin : public pfFilterDunoveil {
 public:
  using pfFilterDunoveil::pfFilterDunoveil;
  RecursiveLock& memory_lock() { return lock; }
  static constexpr std::uint32_t kBusyInterval = kBusyAnswerInterval;
};

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(record.get(), 0, sizeof(ps::FilterRecord));
    record->progressProc = &CountProgress;
    record->abortProc = &CountAbort;
    std::int16_t result = 0;
    plugin->DispatchSelector(ps::kSelectorContinue, record.get(), &result);  // the host call's record
    g_progressCalls = g_abortCalls = 0;
    g_abortAnswer = false;
  }
  void TearDown() override {
    g_bPreviewDirty = false;
    g_bInterruptPreview = true;
    g_bPreviewQuit = false;
  }
  // A preview render that began `age` milliseconds ago, with a parameter changed since or not.
  void Preview(std::uint32_t age, bool dirty, bool interruptible = true) {
    plugin->SetPreviewRenderStart(TickCount() - age);
    g_bPreviewDirty = dirty;
    g_bInterruptPreview = interruptible;
  }
  // A report of another thread; `before` runs on that thread just ahead of it.
  StatusCode FromWorker(
      int threadIndex, const std::function<void()>& before = [] {}) {
    StatusCode status = 1;
    std::thread worker([&] {
      before();
      status = plugin->Progress(1, 2, threadIndex);
    });
    worker.join();
    return status;
  }
  std::unique_ptr<LockablePlugin> plugin = std::make_unique<LockablePlugin>("Dunoveil", "Talvenmark", "Test");
  std::unique_ptr<ps::FilterRecord> record = std::make_unique<ps::FilterRecord>();
};

TEST_F(ProgressTest, TheFinalRenderReachesTheHostFromThreadZeroOnly) {
  EXPECT_EQ(plugin->Progress(1, 4, 0), 0);
  EXPECT_EQ(g_progressCalls, 1);
  EXPECT_EQ(g_abortCalls, 1);
  EXPECT_EQ(plugin->Progress(1, 0, 0), 0) << "a total of 0 is not shown, the abort is still asked";
  EXPECT_EQ(g_progressCalls, 1);
  EXPECT_EQ(g_abortCalls, 2);
  g_abortAnswer = true;
  EXPECT_EQ(FromWorker(3), 0) << "other threads do not ask the host";
  EXPECT_EQ(g_abortCalls, 2);
  EXPECT_EQ(plugin->Progress(2, 4, 0), status::kCancelled);
  EXPECT_EQ(FromWorker(3), status::kCancelled) << "once thread 0 has the cancel, every thread stops";
  EXPECT_EQ(plugin->Progress(3, 4, 0), status::kCancelled);
  EXPECT_EQ(g_abortCalls, 3) << "the stop is kept, not asked again";
}

// While thread 0 waits for the workers' last parts, it shows the bar where their reports reached
// and asks the host's abort procedure; the bar never falls back.
TEST_F(ProgressTest, WaitingForTheWorkersKeepsTheHostAnswered) {
  EXPECT_EQ(plugin->Progress(1, 4, 0), 0);
  EXPECT_EQ(FromWorker(2, [] {}), 0);  // reports 1 of 2: half the bar
  EXPECT_EQ(g_progressCalls, 1);
  EXPECT_EQ(plugin->KeepAlive(), 0);
  EXPECT_EQ(g_progressCalls, 2);
  EXPECT_EQ(g_abortCalls, 2);
  ASSERT_GT(g_lastTotal, 0);
  EXPECT_EQ(2 * g_lastDone, g_lastTotal) << "the workers' half";
  EXPECT_EQ(plugin->Progress(1, 4, 0), 0);
  EXPECT_EQ(2 * g_lastDone, g_lastTotal) << "no report takes the bar back";
  g_abortAnswer = true;
  EXPECT_EQ(plugin->KeepAlive(), status::kCancelled);
  EXPECT_EQ(FromWorker(1), status::kCancelled);
  const int asked = g_abortCalls;
  EXPECT_EQ(plugin->KeepAlive(), status::kCancelled);
  EXPECT_EQ(g_abortCalls, asked);
  // A new render starts unstopped.
  g_abortAnswer = false;
  plugin->SetPreviewRenderStart(0);
  EXPECT_EQ(FromWorker(1), 0);
}

// A worker inside the host's memory operations holds the lock, for long in a host that fills a
// large block: a report of the host's thread then passes the host by, while its last answer is
// recent, so that the host's thread renders on. (Where the machine stalls the test between the two
// reports for half that interval, the report may rightly wait: that try is not counted, and the
// worker's hold has a bound so that it cannot last.)
TEST_F(ProgressTest, AWorkersMemoryCallHoldsUpNoRecentReportOfTheHostsThread) {
  bool passedBy = false;
  for (int attempt = 0; attempt < 10 && !passedBy; ++attempt) {
    ASSERT_EQ(plugin->Progress(1, 4, 0), 0);
    const int asked = g_abortCalls;
    const std::uint32_t answered = TickCount();
    ManualResetEvent held;
    ManualResetEvent release;
    std::thread worker([&] {
      std::lock_guard<RecursiveLock> guard(plugin->memory_lock());
      held.Set();
      (void)release.Wait(2000);
    });
    held.Wait();
    const StatusCode status = plugin->Progress(2, 4, 0);
    const std::uint32_t gap = TickCount() - answered;
    release.Set();
    worker.join();
    if (gap >= LockablePlugin::kBusyInterval / 2) continue;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(g_abortCalls, asked) << "the host is not asked while a worker holds the lock";
    passedBy = true;
  }
  EXPECT_TRUE(passedBy);
  const int asked = g_abortCalls;
  EXPECT_EQ(plugin->Progress(3, 4, 0), 0);
  EXPECT_EQ(g_abortCalls, asked + 1) << "with the lock free, the next report answers the host";
}

TEST_F(ProgressTest, APreviewIsAbandonedAfter200MillisecondsOfAChange) {
  const struct {
    std::uint32_t age;
    bool dirty;
    bool interruptible;
    StatusCode expected;
  } cases[] = {{300, true, true, status::kCancelled},
               {0, true, true, 0},  // not before the 200 ms
               {300, false, true, 0},
               {300, true, false, 0}};  // previews that must finish
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.age << " ms, dirty " << c.dirty << ", interruptible "
                                    << c.interruptible);
    // The render begins just before each report: a busy machine may take long to start a thread.
    Preview(c.age, c.dirty, c.interruptible);
    EXPECT_EQ(plugin->Progress(1, 2, 0), c.expected);
    EXPECT_EQ(FromWorker(1, [&] { Preview(c.age, c.dirty, c.interruptible); }), c.expected)
        << "every thread sees the interruption";
  }
  EXPECT_EQ(g_progressCalls + g_abortCalls, 0) << "a preview never reaches the host's procedures";
}

TEST_F(ProgressTest, AStageEndsOnTheHostsBarInTheFinalRenderOnly) {
  {
    ProgressStage stage(plugin.get(), 0.0, 0.5);
    EXPECT_EQ(stage.finish(), 0);
  }
  EXPECT_EQ(g_progressCalls, 1);
  EXPECT_EQ(g_abortCalls, 1);
  ASSERT_GT(g_lastTotal, 0);
  EXPECT_EQ(2 * g_lastDone, g_lastTotal) << "half the bar";
  Preview(300, true);
  ProgressStage stage(plugin.get(), 0.0, 0.5);
  EXPECT_EQ(stage.finish(), 0) << "a preview that has done its work is not abandoned at a stage's end";
  EXPECT_EQ(g_progressCalls + g_abortCalls, 2) << "nor is the host asked";
}

TEST_F(ProgressTest, AQuitMessageDuringAPreviewEndsItAndStaysQueued) {
  Preview(0, false);
  PostQuitMessage(7);
  EXPECT_EQ(FromWorker(1), 0) << "a worker does not take the host thread's messages";
  EXPECT_EQ(plugin->KeepAlive(), status::kQuit) << "waiting for the workers, thread 0 still reads them";
  EXPECT_EQ(FromWorker(1), status::kQuit) << "then the render stops on every thread";
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(message.wParam, 7u);
}

}  // namespace
