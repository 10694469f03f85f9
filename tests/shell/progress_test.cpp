// The plug-in object's progress reports: to the host during the final render from thread 0 only;
// during a preview, the interruption for every thread and the window messages of the host's thread;
// once a render is stopped, the first stop on every thread; and the host answered while thread 0
// waits. The plug-in object runs on a clock of the test's, so that no outcome depends on how fast
// the machine gets from one call to the next.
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

// A window whose procedure runs g_onAppMessage for WM_APP: what the host's thread does while it
// dispatches the interface's messages.
std::function<void()> g_onAppMessage;
LRESULT CALLBACK AppMessageWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP && g_onAppMessage) g_onAppMessage();
  return DefWindowProcW(window, message, wParam, lParam);
}

// The plug-in object with its lock at hand, as a worker inside the host's memory operations holds
// it, on a clock that moves only when the test moves it. `looked` is set whenever the plug-in
// object reads the clock.
class LockablePlugin : public pfFilterDunoveil {
 public:
  using pfFilterDunoveil::pfFilterDunoveil;
  RecursiveLock& memory_lock() { return lock; }
  static constexpr std::uint32_t kBusyInterval = kBusyAnswerInterval;
  std::uint32_t Now() const override {
    looked.Set();
    return now.load();
  }
  std::atomic<std::uint32_t> now{500000};
  mutable ManualResetEvent looked;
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
    plugin->SetPreviewRenderStart(plugin->now - age);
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
// large block. A report or a wait of the host's thread then passes the host by while its last
// answer is recent, so that the host's thread renders on; once the answer is as old as the
// interval, it waits for the worker's call to return and answers the host. The worker lets go
// of the lock only once the host's thread has looked at the clock (it has found the lock held),
// or, where the host's thread must not wait for it, once the test is done: a host's thread that
// waits there anyway is let go after a few seconds and then asks the host, which fails the test.
TEST_F(ProgressTest, AWorkersMemoryCallHoldsUpTheHostsThreadOnlyOnceItsAnswerIsDue) {
  const struct {
    const char* call;
    bool wait;  // KeepAlive, else a report of thread 0
    std::uint32_t age;
    bool answered;
  } cases[] = {
      {"a report", false, LockablePlugin::kBusyInterval - 1, false},
      {"a report", false, LockablePlugin::kBusyInterval, true},
      {"a wait", true, LockablePlugin::kBusyInterval - 1, false},
      {"a wait", true, LockablePlugin::kBusyInterval, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.call << ", last answer " << c.age << " ms ago");
    ASSERT_EQ(plugin->Progress(1, 4, 0), 0);  // answers the host now
    plugin->now += c.age;
    const int asked = g_abortCalls;
    ManualResetEvent held;
    ManualResetEvent done;
    std::thread worker([&] {
      std::lock_guard<RecursiveLock> guard(plugin->memory_lock());
      plugin->looked.Reset();
      held.Set();
      (void)(c.answered ? plugin->looked : done).Wait(5000);
    });
    held.Wait();
    const StatusCode status = c.wait ? plugin->KeepAlive() : plugin->Progress(2, 4, 0);
    done.Set();
    worker.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(g_abortCalls, asked + (c.answered ? 1 : 0));
  }
}

TEST_F(ProgressTest, APreviewIsAbandonedAfter200MillisecondsOfAChange) {
  const struct {
    std::uint32_t age;
    bool dirty;
    bool interruptible;
    StatusCode expected;
  } cases[] = {{201, true, true, status::kCancelled},
               {200, true, true, 0},  // not before the 200 ms have passed
               {0, true, true, 0},
               {300, false, true, 0},
               {300, true, false, 0}};  // previews that must finish
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.age << " ms, dirty " << c.dirty << ", interruptible "
                                    << c.interruptible);
    Preview(c.age, c.dirty, c.interruptible);
    EXPECT_EQ(plugin->Progress(1, 2, 0), c.expected);
    Preview(c.age, c.dirty, c.interruptible);
    EXPECT_EQ(FromWorker(1), c.expected) << "every thread sees the interruption";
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

// The host's thread, answering the interface, dispatches a message during which a worker stops
// the preview (a change after 200 ms); the quit message that the host's thread takes next is a
// second stop, which does not replace the first.
TEST_F(ProgressTest, TheFirstStopOfARenderIsKeptOnEveryThread) {
  Preview(300, true);
  StatusCode workerSaw = 1;
  g_onAppMessage = [&] { workerSaw = FromWorker(1); };
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &AppMessageWindow;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"ProgressTestStop";
  ASSERT_NE(RegisterClassW(&windowClass), 0);
  const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      windowClass.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PostMessageW(window, WM_APP, 0, 0));
  PostQuitMessage(3);
  EXPECT_EQ(plugin->Progress(1, 2, 0), status::kCancelled) << "the worker's stop came first";
  EXPECT_EQ(workerSaw, status::kCancelled);
  EXPECT_EQ(FromWorker(2), status::kCancelled);
  EXPECT_EQ(plugin->KeepAlive(), status::kCancelled);
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) << "the quit message waits for the loop";
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  DestroyWindow(window);
  UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);
  g_onAppMessage = nullptr;
}

}  // namespace
