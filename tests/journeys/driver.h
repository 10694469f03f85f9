// What the journeys use to work the real module's interface as a person would: the host runs the
// module on a thread of its own (the host's thread, on which the dialogs live), and the test's
// thread finds the dialogs and sends the real controls the messages a keyboard and a mouse would
// cause. Every wait is for a condition, with a deadline that fails the test instead of hanging.
#pragma once

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/host/host_image.h"
#include "tools/host/host_session.h"

namespace journey {

constexpr int kDeadlineMs = 60000;

// Waits until `condition` holds; false at the deadline.
bool wait_for(const std::function<bool()>& condition, int deadline_ms = kDeadlineMs);

// One run of the module in the host on a thread of its own.
class HostThread {
 public:
  HostThread(dvhost::PluginModule& module, dvhost::HostOptions options, dvhost::Document document);
  ~HostThread();
  HostThread(const HostThread&) = delete;
  HostThread& operator=(const HostThread&) = delete;

  DWORD id() const { return id_; }
  bool finished() const { return finished_; }
  // Waits for the run to end (false at the deadline).
  bool join();
  const dvhost::RunResult& result() const { return result_; }
  const dvhost::HostReport& report() const { return report_; }

 private:
  dvhost::RunResult result_;
  dvhost::HostReport report_;
  std::atomic<DWORD> id_{0};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// A visible top-level window of the thread that has a child with `child_id`, or that has the
// title `title`; null when there is none.
HWND find_window_with_child(DWORD thread, int child_id);
HWND find_window_titled(DWORD thread, const std::wstring& title);

// A dialog of the host's thread, worked through messages.
class Dialog {
 public:
  explicit Dialog(HWND window = nullptr) : window_(window) {}
  HWND hwnd() const { return window_; }
  HWND item(int id) const { return GetDlgItem(window_, id); }
  explicit operator bool() const { return window_ != nullptr; }

  // Sends a message and waits for the host's thread to handle it.
  LRESULT send(HWND target, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  // Moves the keyboard focus to control `id`, as Tab would (an edit's text is then selected).
  void focus(int id) const;
  // Focuses edit `id` and types `text` over its contents, one character at a time.
  void type(int id, const std::string& text) const;
  // Presses a key on the focused control of the dialog (a WM_KEYDOWN and WM_KEYUP pair).
  void key(int id, WPARAM virtual_key) const;
  // Presses a key as the keyboard does: the pair goes through the thread's queue to the window
  // that has the focus, so that the interface's dialog keys see it. Safe on any thread.
  void press(WPARAM virtual_key) const;
  // The window of the dialog's thread that has the keyboard focus; null when none.
  HWND focused() const;
  // A left click on button `id`.
  void click(int id) const;
  // Picks entry `index` of drop-down list `id`, as the list box would.
  void choose(int id, int index) const;
  // Drags the thumb of trackbar `id` to position `to` and lets go.
  void drag_trackbar(int id, int to) const;
  // A left or right click at a client point of the dialog itself.
  void mouse(UINT down, UINT up, int x, int y) const;

  std::string text(int id) const;
  bool enabled(int id) const { return IsWindowEnabled(item(id)) != FALSE; }
  bool visible(int id) const { return IsWindowVisible(item(id)) != FALSE; }
  bool checked(int id) const { return send(item(id), BM_GETCHECK) == BST_CHECKED; }
  int trackbar_position(int id) const { return static_cast<int>(send(item(id), TBM_GETPOS)); }
  int selection(int id) const { return static_cast<int>(send(item(id), CB_GETCURSEL)); }
  int count(int id) const { return static_cast<int>(send(item(id), CB_GETCOUNT)); }
  RECT item_rect(int id) const;  // in the dialog's client coordinates

 private:
  void nudge() const;
  HWND window_;
};

// The host factors of a run's deliveries (the image reduced n times; 1 is full size) as the module
// asks for them, and actions run on the host's thread at a delivery: the events a journey waits
// for instead of a time. A preview render follows a delivery at once except at the opening, so an
// action at a later delivery runs just before a render starts.
class Deliveries {
 public:
  // `options` with the record hooked in; the object must outlive the run.
  dvhost::HostOptions hook(dvhost::HostOptions options);
  std::vector<int> factors() const;
  // A delivery at `factor` came after one at `after` (after any delivery at all when 0).
  bool seen(int factor, int after = 0) const;
  // Runs `action` once, on the host's thread, at the next delivery at `factor`.
  void at_next(int factor, std::function<void()> action);

 private:
  mutable std::mutex mutex_;
  std::vector<int> factors_;
  int action_factor_ = 0;
  std::function<void()> action_;
};

// The interface abandons a preview render that a change overtook once the render has run more
// than this long (milliseconds since it began).
constexpr DWORD kOvertakeMs = 200;

// To be called on the host's thread just before a preview render starts (from a delivery's
// action): the render, at its first look at the queue, takes what was posted before this call
// and then is held there until it has run more than kOvertakeMs. A change posted before is thus
// one that overtakes the render, however fast the render would have been.
void hold_the_next_render();

// What the screen shows of a window's client area (8-bit RGB, top row first).
dvhost::HostImage capture_client(HWND window);
// The preview's picture has been drawn: the middle of its client area is neither black (no
// picture yet) nor the grey surround.
bool picture_drawn(HWND preview);

// The generated scene of width x height as a document, its depth map as the selection.
dvhost::Document scene_document(int width = 480, int height = 320);
// The same for the whole window, frame and title included.
dvhost::HostImage capture_window(HWND window);
// What the screen shows in a rectangle of screen coordinates (after both windows have painted).
dvhost::HostImage capture_screen(HWND first, HWND second, const RECT& area);
// Writes a capture as PNG beside the test; false with a message on failure.
bool save_png(const dvhost::HostImage& image, const std::string& name);

// The registry of the test's own Wine prefix: the plug-in's key is removed before every journey.
void forget_stored_settings();
// Stores a 32-bit value under the plug-in's key, as an earlier run would have.
void store_setting(const char* name, std::int32_t value);
bool read_setting(const char* name, std::int32_t& value);
bool read_last_used_double(const char* name, double& value);
// Stores a number parameter's last used value, as an earlier OK would have.
void store_last_used_double(const char* name, double value);

}  // namespace journey

namespace journey {

// HOME points at a folder of the test's own while the object lives, with the module's log file
// in it: the log is switched on for a module loaded after this.
class LogHome {
 public:
  LogHome() : folder_("C:\\journeys-log-" + std::to_string(GetCurrentProcessId())) {
    if (const char* home = std::getenv("HOME")) saved_ = home;
    CreateDirectoryA(folder_.c_str(), nullptr);
    CreateDirectoryA((folder_ + "\\talvenmark").c_str(), nullptr);
    std::ofstream(file()).close();
    set(folder_);
  }
  ~LogHome() { set(saved_); }
  LogHome(const LogHome&) = delete;
  LogHome& operator=(const LogHome&) = delete;

  std::string file() const { return folder_ + "\\talvenmark\\dunoveil_ps.log"; }
  std::string text() const {
    std::ifstream in(file());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  static void set(const std::string& value) {
    _putenv_s("HOME", value.c_str());
    SetEnvironmentVariableA("HOME", value.empty() ? nullptr : value.c_str());
  }
  std::string folder_;
  std::string saved_;
};

// The module under test, as Windows sees its path.
std::wstring module_path();
// Refuses to run outside run_journeys.sh, which gives the journeys a registry of their own.
bool in_own_prefix();
// The start of a journey: in its own prefix, no settings stored, `module` loaded; false with the
// reason in `error` otherwise.
bool fresh_start(dvhost::PluginModule& module, std::string& error);
// Stores a text under the plug-in's key.
void store_text(const char* name, const std::string& value);

}  // namespace journey
