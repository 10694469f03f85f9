/*
 * Works the module's dialogs from a test thread while the host runs the module on a thread of its
 * own. HostThread starts the run and publishes its thread id, the find functions look for a dialog
 * by that id, and Dialog sends or posts input to it. Deliveries is filled on the host's thread and
 * read from the test's, under a mutex. Captures make the windows paint first and then copy pixels
 * from the screen. fresh_start belongs before a run, since it clears the stored settings and loads
 * the module.
 */
#include "tests/journeys/driver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "tools/host/image_io.h"
#include "tools/host/plugin_module.h"
#include "tools/host/scene.h"

namespace journey {
namespace {

constexpr const char* kKey = "SOFTWARE\\Talvenmark\\Photoshop\\Dunoveil";

// A non-null title selects the match by title, and child_id is then ignored. found must start
// null, because match reads it to decide whether to go on.
struct Search {
  int child_id;
  const std::wstring* title;
  HWND found;
};

// Returning FALSE ends the enumeration, so the first visible match wins. Hidden windows are passed
// over even when their title or child fits.
BOOL CALLBACK match(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (!IsWindowVisible(window)) return TRUE;
  if (search->title != nullptr) {
    // Titles are cut at 255 characters plus the terminator, so a longer wanted title finds
    // nothing.
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    if (*search->title == text) search->found = window;
  } else if (GetDlgItem(window, search->child_id) != nullptr) {
    search->found = window;
  }
  return search->found == nullptr;
}

// Reads the screen itself, not the window, so anything lying over the rectangle is in the picture
// too. The rectangle is in screen coordinates; negative sizes count as 0.
dvhost::HostImage capture(HWND window, const RECT& screen) {
  const int width = screen.right - screen.left, height = screen.bottom - screen.top;
  dvhost::HostImage image = dvhost::make_image(std::max(width, 0), std::max(height, 0), 3, 8);
  if (image.empty()) return image;
  (void)window;
  const HDC source = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height puts the top row first in memory, which the row arithmetic below relies on.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP section = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ previous = SelectObject(memory, section);
  BitBlt(memory, 0, 0, width, height, source, screen.left, screen.top, SRCCOPY);
  // GDI may batch its drawing; the copy has to be finished before the bits are read directly.
  GdiFlush();
  const auto* pixels = static_cast<const std::uint8_t*>(bits);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows of 32-bit pixels need no padding: with width 100, the pixel x = 3, y = 2 starts at
      // byte (200 + 3) * 4 = 812. Its bytes run blue, green, red, so channel 0 (red) is byte 2.
      const std::uint8_t* bgr = pixels + (std::size_t(y) * width + x) * 4;
      for (int c = 0; c < 3; ++c) *image.sample_address(x, y, c) = bgr[2 - c];
    }
  }
  // A bitmap cannot be deleted while a device context holds it, so the earlier one is selected
  // back first.
  SelectObject(memory, previous);
  DeleteObject(section);
  DeleteDC(memory);
  ReleaseDC(nullptr, source);
  return image;
}

constexpr UINT kHoldMessage = WM_APP + 7;

// The hold: taken by the render's look at the queue, it returns once more than kOvertakeMs have
// passed since it was taken, and so since the render began.
LRESULT CALLBACK hold_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kHoldMessage) return DefWindowProcW(window, message, wParam, lParam);
  // The unsigned difference stays right when the tick count wraps round to 0.
  const DWORD taken = GetTickCount();
  while (GetTickCount() - taken <= kOvertakeMs) Sleep(1);
  // Each hold has its own window, which ends here on the thread that created it, as DestroyWindow
  // requires.
  DestroyWindow(window);
  return 0;
}

}  // namespace

void hold_the_next_render() {
  // The class is registered on the first call only; registering the same name again would fail.
  static const ATOM kind = [] {
    WNDCLASSW type{};
    type.lpfnWndProc = hold_procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"JourneyHold";
    return RegisterClassW(&type);
  }();
  // A message-only window of the host's thread: its messages are dispatched wherever that
  // thread takes them, and it is no dialog for the journeys to find.
  const HWND window = CreateWindowExW(0, MAKEINTATOM(kind), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  // Posted, so this call returns at once and the hold takes its place behind the messages already
  // posted to the thread.
  if (window != nullptr) PostMessageW(window, kHoldMessage, 0, 0);
}

// The condition runs on the caller's thread and is tried at least once, even with a deadline of 0.
// The time is checked only between tries, so a condition that blocks can overrun the deadline.
bool wait_for(const std::function<bool()>& condition, int deadline_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    // Between looks the host's thread gets the processor; the condition decides, not the time.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
}

// thread_ is the last member, so the results and flags it writes exist before it starts. Options
// and document move into the thread, but module is held by reference and must outlive the run.
HostThread::HostThread(dvhost::PluginModule& module, dvhost::HostOptions options, dvhost::Document document)
    : thread_([this, &module, options = std::move(options), document = std::move(document)]() mutable {
        id_ = GetCurrentThreadId();
        dvhost::HostSession session(module, std::move(options));
        result_ = session.run(document);
        report_ = session.report();
        // Set last: whoever sees this flag true also sees the complete result_ and report_.
        finished_ = true;
      }) {
  // The find functions need the id, so construction waits until the thread has stored it.
  wait_for([this] { return id_ != 0; });
}

// Waits without a deadline, because destroying a joinable std::thread terminates the process. The
// interface must therefore be closed before the object goes.
HostThread::~HostThread() {
  if (thread_.joinable()) thread_.join();
}

// After false the thread is still joinable and the destructor waits for it. After true it is not,
// and a further call would make std::thread::join throw.
bool HostThread::join() {
  if (!wait_for([this] { return finished_.load(); })) return false;
  thread_.join();
  return true;
}

HWND find_window_with_child(DWORD thread, int child_id) {
  Search search{child_id, nullptr, nullptr};
  EnumThreadWindows(thread, match, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND find_window_titled(DWORD thread, const std::wstring& title) {
  Search search{0, &title, nullptr};
  EnumThreadWindows(thread, match, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// A timeout or failure gives 0, which callers cannot tell from a real answer of 0.
LRESULT Dialog::send(HWND target, UINT message, WPARAM wParam, LPARAM lParam) const {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(target, message, wParam, lParam, SMTO_NORMAL, kDeadlineMs, &result)) return 0;
  return static_cast<LRESULT>(result);
}

// Input a person gives arrives through the thread's queue and wakes the interface's loop; the
// messages sent here do not, so a harmless message is posted after them.
void Dialog::nudge() const { PostMessageW(window_, WM_NULL, 0, 0); }

// SetFocus works only for windows of the calling thread, so the dialog is asked to move the focus
// itself. TRUE says that the first parameter is a window handle, not a direction.
void Dialog::focus(int id) const { send(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(id)), TRUE); }

void Dialog::type(int id, const std::string& text) const {
  focus(id);
  // Selects the whole text, so that the first character typed replaces it.
  send(item(id), EM_SETSEL, 0, -1);
  if (text.empty()) {
    // With no character to replace the selection, a backspace deletes it.
    send(item(id), WM_CHAR, VK_BACK, 0);
    nudge();
    return;
  }
  // Keystrokes come through the thread's queue, as the keyboard's do: the interface takes them
  // between renders or from inside one, at its own pace.
  for (std::size_t n = 1; n <= text.size(); ++n) {
    // The step through unsigned char keeps characters above 127 from being sign-extended.
    PostMessageW(item(id), WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(text[n - 1])), 1);
    // Each key waits until the edit shows the text so far: for "12.5" that is "1", "12", "12." and
    // "12.5". The control must therefore show what is typed unchanged.
    const std::string typed = text.substr(0, n);
    // Once the dialog is gone (a key ended the interface meanwhile) nothing shows the text.
    wait_for([&] { return !IsWindow(item(id)) || this->text(id) == typed; });
  }
}

// Sent straight to the control, past the thread's message loop, so keys that the loop itself
// handles need press instead.
void Dialog::key(int id, WPARAM virtual_key) const {
  send(item(id), WM_KEYDOWN, virtual_key, 1);
  send(item(id), WM_KEYUP, virtual_key, 0xC0000001);
  nudge();
}

// GetFocus tells only of the calling thread's own queue, hence the query by thread id.
HWND Dialog::focused() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window_, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

// Returns before the key has been handled, so the caller has to wait for its effect. Without a
// focused control the dialog itself gets the key.
void Dialog::press(WPARAM virtual_key) const {
  const HWND target = focused() != nullptr ? focused() : window_;
  PostMessageW(target, WM_KEYDOWN, virtual_key, 1);
  PostMessageW(target, WM_KEYUP, virtual_key, 0xC0000001);
}

void Dialog::click(int id) const {
  const HWND button = item(id);
  send(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  send(button, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
  nudge();
}

void Dialog::choose(int id, int index) const {
  focus(id);
  send(item(id), CB_SETCURSEL, static_cast<WPARAM>(index));
  // CB_SETCURSEL does not notify the parent, so the notification a user's choice would cause is
  // sent by hand.
  send(window_, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(item(id)));
  nudge();
}

void Dialog::drag_trackbar(int id, int to) const {
  const HWND trackbar = item(id);
  RECT thumb{}, channel{};
  send(trackbar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  send(trackbar, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  const int min = static_cast<int>(send(trackbar, TBM_GETRANGEMIN));
  const int max = static_cast<int>(send(trackbar, TBM_GETRANGEMAX));
  const int y = (thumb.top + thumb.bottom) / 2;
  const int x0 = (thumb.left + thumb.right) / 2;
  // The thumb's centre travels along the channel less half a thumb at each end.
  const int half = (thumb.right - thumb.left) / 2;
  // With a channel from 10 to 210, a thumb 10 wide and a range of 0 to 100, position 50 gives 10 +
  // 5 + 0.5 * 190 = 110. The max keeps an empty range from dividing by zero.
  const int x1 =
      channel.left + half +
      static_cast<int>(double(to - min) / std::max(max - min, 1) * (channel.right - channel.left - 2 * half));
  send(trackbar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, y));
  // From 30 to 110 the moves go to 50, 70, 90 and 110; the last lands exactly on x1.
  for (int step = 1; step <= 4; ++step) {
    const int x = x0 + (x1 - x0) * step / 4;
    send(trackbar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y));
  }
  send(trackbar, WM_LBUTTONUP, 0, MAKELPARAM(x1, y));
  nudge();
}

void Dialog::mouse(UINT down, UINT up, int x, int y) const {
  // Any button message other than WM_LBUTTONDOWN is taken as the right button.
  const WPARAM keys = down == WM_LBUTTONDOWN ? MK_LBUTTON : MK_RBUTTON;
  send(window_, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
  send(window_, down, keys, MAKELPARAM(x, y));
  send(window_, up, 0, MAKELPARAM(x, y));
  nudge();
}

std::string Dialog::text(int id) const {
  // Zeroed first, so a message that fails yields an empty string. At most 255 characters are
  // returned.
  wchar_t wide[256] = {};
  send(item(id), WM_GETTEXT, 256, reinterpret_cast<LPARAM>(wide));
  // The dialogs are Unicode windows; the texts they hold here are ASCII.
  std::string out;
  for (int i = 0; i < 255 && wide[i] != 0; ++i) out += static_cast<char>(wide[i]);
  return out;
}

RECT Dialog::item_rect(int id) const {
  RECT r{};
  GetWindowRect(item(id), &r);
  // Maps the rectangle as two points, its top left and bottom right corners, from screen to client
  // coordinates.
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Replaces any on_advance already in the options. The callback keeps a pointer to this object.
dvhost::HostOptions Deliveries::hook(dvhost::HostOptions options) {
  options.on_advance = [this](const dvhost::AdvanceRequest& request) {
    // The factor is in the upper 16 bits: 0x00020000 gives 2.
    const int factor = request.input_rate >> 16;
    std::function<void()> action;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      factors_.push_back(factor);
      // The swap empties action_ under the lock, so the action runs once. It is called after the
      // lock is released, because it may itself use this object and the mutex is not recursive.
      if (action_ && factor == action_factor_) std::swap(action, action_);
    }
    if (action) action();
  };
  return options;
}

std::vector<int> Deliveries::factors() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return factors_;
}

// Looks past the first delivery at `after`: with 4, 2, 1 recorded, seen(1, 2) is true and seen(4,
// 2) false. Equal arguments need two deliveries at that factor.
bool Deliveries::seen(int factor, int after) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  auto from = factors_.begin();
  if (after != 0) {
    from = std::find(factors_.begin(), factors_.end(), after);
    if (from == factors_.end()) return false;
  }
  return std::find(after != 0 ? from + 1 : from, factors_.end(), factor) != factors_.end();
}

// There is one slot: a new action replaces one still waiting. Deliveries already recorded do not
// trigger it.
void Deliveries::at_next(int factor, std::function<void()> action) {
  const std::lock_guard<std::mutex> lock(mutex_);
  action_factor_ = factor;
  action_ = std::move(action);
}

// Everything the window and its children still have to paint is painted now, by the host's
// thread, before the screen is read.
void settle(HWND window) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kDeadlineMs, &ignored);
}

dvhost::HostImage capture_client(HWND window) {
  settle(window);
  RECT r{};
  GetClientRect(window, &r);
  // capture takes screen coordinates, while the client rectangle starts at 0, 0.
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return capture(window, r);
}

bool picture_drawn(HWND preview) {
  const dvhost::HostImage client = capture_client(preview);
  if (client.empty()) return false;
  const std::uint8_t* p = client.sample_address(client.width / 2, client.height / 2, 0);
  // One pixel decides, and only exact black or exact 0xBB grey counts as not drawn. A picture with
  // either colour at its centre would read as missing.
  return !(p[0] == 0 && p[1] == 0 && p[2] == 0) && !(p[0] == 0xBB && p[1] == 0xBB && p[2] == 0xBB);
}

dvhost::Document scene_document(int width, int height) {
  dvhost::Scene scene = dvhost::make_scene(width, height);
  dvhost::Document document;
  document.image = std::move(scene.image);
  document.mask = std::move(scene.depth);
  return document;
}

dvhost::HostImage capture_window(HWND window) {
  settle(window);
  RECT r{};
  GetWindowRect(window, &r);
  return capture(window, r);
}

dvhost::HostImage capture_screen(HWND first, HWND second, const RECT& area) {
  settle(first);
  settle(second);
  return capture(first, area);
}

bool save_png(const dvhost::HostImage& image, const std::string& name) {
  const std::wstring path(name.begin(), name.end());
  std::string error;
  if (dvhost::write_image(path + L".png", image, error)) return true;
  std::fprintf(stderr, "cannot write %s.png: %s\n", name.c_str(), error.c_str());
  return false;
}

// Removes the subkeys as well, so the LastUsed values go with the settings. A key that does not
// exist is no matter, as the result is ignored.
void forget_stored_settings() { RegDeleteTreeA(HKEY_CURRENT_USER, kKey); }

void store_setting(const char* name, std::int32_t value) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  RegCloseKey(key);
}

bool read_setting(const char* name, std::int32_t& value) {
  // Goes in as the room available and comes back as the bytes read. A longer value makes the call
  // fail and a shorter one fails the size check; value may have been written even when the result
  // is false.
  DWORD size = 4;
  return RegGetValueA(HKEY_CURRENT_USER, kKey, name, RRF_RT_ANY, nullptr, &value, &size) == ERROR_SUCCESS &&
         size == 4;
}

bool read_last_used_double(const char* name, double& value) {
  DWORD size = 8;
  const std::string key = std::string(kKey) + "\\LastUsed";
  return RegGetValueA(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY, nullptr, &value, &size) ==
             ERROR_SUCCESS &&
         size == 8;
}

void store_last_used_double(const char* name, double value) {
  HKEY key = nullptr;
  const std::string path = std::string(kKey) + "\\LastUsed";
  if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  // Stored as the 8 raw bytes of the double, the size read_last_used_double insists on.
  RegSetValueExA(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

std::wstring module_path() {
  std::string text = DV_MODULE_PATH;
  // Wine shows the Unix root as drive Z:, so /build/a.dll becomes Z:\build\a.dll once the slashes
  // are turned.
  if (!text.empty() && text[0] == '/') text = "Z:" + text;
  std::wstring wide(text.begin(), text.end());
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

bool in_own_prefix() {
  char value[8] = {};
  return GetEnvironmentVariableA("DV_JOURNEYS", value, sizeof value) > 0 && value[0] == '1';
}

bool fresh_start(dvhost::PluginModule& module, std::string& error) {
  // This check must stay ahead of the deletion below, which would otherwise wipe the settings of
  // whoever runs the test.
  if (!in_own_prefix()) {
    error = "run through run_journeys.sh: the journeys need a registry of their own";
    return false;
  }
  forget_stored_settings();
  return module.load(module_path(), error);
}

void store_text(const char* name, const std::string& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  // The size counts the terminating zero, as REG_SZ requires: "abc" is stored as 4 bytes.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
  RegCloseKey(key);
}

}  // namespace journey
