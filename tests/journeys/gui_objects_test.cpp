// The interface opened twenty times in one process, closed by OK and by Cancel in turn: after
// every closing the process holds as many GDI and USER objects as after the first one.
//
// The runs share one host thread that stays alive between them: a thread's windows are destroyed
// when it ends, which would hide a window the interface forgot.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/journeys/driver.h"
#include "tests/win32/process_counters.h"

namespace {

constexpr int kRadiusEdit = 1013, kPicture = 1022;

struct GuiObjects {
  int gdi = 0;
  int user = 0;
  friend bool operator==(const GuiObjects&, const GuiObjects&) = default;
};

GuiObjects count_gui_objects() { return {dvtest::gdi_object_count(), dvtest::user_object_count()}; }

std::string text(const GuiObjects& objects) {
  return std::to_string(objects.gdi) + " GDI, " + std::to_string(objects.user) + " USER objects";
}

// Runs the module `runs` times on one thread of its own, each run when the test asks for it.
class HostLoop {
 public:
  HostLoop(dvhost::PluginModule& module, dvhost::Document document, int runs)
      : statuses_(runs), leaks_(runs), thread_([this, &module, document = std::move(document), runs] {
          id_ = GetCurrentThreadId();
          for (int n = 1; n <= runs && !stop_; ++n) {
            while (requested_ < n && !stop_) Sleep(5);
            if (stop_) break;
            dvhost::HostOptions options;
            options.play_info = ps::kPlayDisplay;
            dvhost::HostSession session(module, options);
            statuses_[n - 1] = session.run(document).status;
            leaks_[n - 1] = session.report().leaks();
            finished_ = n;
          }
        }) {
    journey::wait_for([this] { return id_ != 0; });
  }
  ~HostLoop() {
    stop_ = true;
    thread_.join();
  }
  HostLoop(const HostLoop&) = delete;
  HostLoop& operator=(const HostLoop&) = delete;

  DWORD id() const { return id_; }
  void start(int n) { requested_ = n; }
  bool wait_finished(int n) const {
    return journey::wait_for([&] { return finished_ >= n; });
  }
  std::int16_t status(int n) const { return statuses_[n - 1]; }
  int leaks(int n) const { return leaks_[n - 1]; }

 private:
  std::vector<std::int16_t> statuses_;
  std::vector<int> leaks_;
  std::atomic<DWORD> id_{0};
  std::atomic<int> requested_{0};
  std::atomic<int> finished_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A window kept alive on a thread of its own until the object goes, as a forgotten dialog
// would be.
class KeptWindow {
 public:
  KeptWindow()
      : thread_([this] {
          window_ = CreateWindowExW(0, L"STATIC", L"kept", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                    nullptr);
          created_ = true;
          while (!stop_) Sleep(5);
          DestroyWindow(window_);
        }) {
    journey::wait_for([this] { return created_.load(); });
  }
  ~KeptWindow() {
    stop_ = true;
    thread_.join();
  }
  KeptWindow(const KeptWindow&) = delete;
  KeptWindow& operator=(const KeptWindow&) = delete;

 private:
  HWND window_ = nullptr;
  std::atomic<bool> created_{false}, stop_{false};
  std::thread thread_;
};

// Each kind of object the interface makes, made and kept, shows in the counts; made and
// destroyed, it leaves them as they were.
TEST(GuiObjectCounters, SeeWhatALeakLeavesBehind) {
  const auto make_and_check = [](bool check) {
    const GuiObjects before = count_gui_objects();
    const HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    const HMENU menu = CreatePopupMenu();
    const BYTE mask[4] = {0xFF, 0xFF, 0xFF, 0xFF}, color[4] = {};
    const HICON icon = CreateIcon(nullptr, 1, 1, 1, 1, mask, color);
    {
      KeptWindow window;
      const GuiObjects during = count_gui_objects();
      if (check) {
        EXPECT_GE(during.gdi, before.gdi + 2) << "the brush and the memory context";
        EXPECT_GE(during.user, before.user + 3) << "the window, the menu and the icon";
      }
    }
    DestroyIcon(icon);
    DestroyMenu(menu);
    DeleteDC(memory);
    DeleteObject(brush);
    if (check) {
      const GuiObjects after = count_gui_objects();
      EXPECT_EQ(after, before) << text(after) << " against " << text(before);
    }
  };
  make_and_check(false);  // the system's first use of each kind makes objects it keeps
  make_and_check(true);
}

TEST(InterfaceOpenings, TwentyLeaveNoGdiOrUserObjectsBehind) {
  dvhost::PluginModule module;
  std::string error;
  ASSERT_TRUE(journey::fresh_start(module, error)) << error;
  const dvhost::Document document = journey::scene_document(160, 120);

  constexpr int kOpenings = 20;
  const auto start = std::chrono::steady_clock::now();
  HostLoop host(module, document, kOpenings);
  GuiObjects first;
  for (int n = 1; n <= kOpenings; ++n) {
    SCOPED_TRACE("opening " + std::to_string(n));
    host.start(n);
    journey::Dialog ui;
    HWND preview = nullptr;
    ASSERT_TRUE(journey::wait_for([&] {
      ui = journey::Dialog(journey::find_window_with_child(host.id(), kRadiusEdit));
      preview = journey::find_window_with_child(host.id(), kPicture);
      return ui && preview != nullptr;
    }));
    // The first picture is on the screen: every drawing object of an opening has been made.
    EXPECT_TRUE(journey::wait_for([&] { return journey::picture_drawn(preview); }));
    const bool ok = n % 2 == 1;
    ui.click(ok ? IDOK : IDCANCEL);
    ASSERT_TRUE(host.wait_finished(n));
    EXPECT_EQ(host.status(n), ok ? 0 : ps::kUserCanceled);
    EXPECT_EQ(host.leaks(n), 0);
    const auto counting = std::chrono::steady_clock::now();
    const GuiObjects now = count_gui_objects();
    if (n == 1) {
      std::printf("counting took %.2f s\n",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - counting).count());
    }
    if (n == 1) {
      first = now;
      std::printf("after the first opening: %s\n", text(first).c_str());
    } else {
      EXPECT_EQ(now, first) << text(now) << " against " << text(first);
    }
  }
  std::printf("%d openings in %.1f s\n", kOpenings,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace
