// The dialog and a remembered preset file it cannot use: one too large or unreadable leaves the
// dialog opening with an empty preset list and a log line; a failure inside the interface's loop
// (memory that runs out while the preset file is read) ends the filter with the out-of-memory
// status and leaves no window of the module behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "params/parameters.h"
#include "tests/journeys/driver.h"

namespace {

constexpr int kRadiusEdit = 1013, kPicture = 1022, kPresets = 1001;

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A valid preset file of `size` bytes: the owner, one preset, then blank lines.
std::string preset_file(std::size_t size) {
  std::string text = "FileOwner Dunoveil\r\n\r\nname kept\r\nRadius 9.000000\r\n";
  text.resize(size, '\n');
  return text;
}

BOOL CALLBACK count_window(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

// Every window of the thread, shown or not.
int windows_of(DWORD thread) {
  int count = 0;
  EnumThreadWindows(thread, count_window, reinterpret_cast<LPARAM>(&count));
  return count;
}

TEST(PresetFailures, AnUnusableRememberedFileOpensWithAnEmptyList) {
  ASSERT_TRUE(journey::in_own_prefix())
      << "run through run_journeys.sh: the journeys need a registry of their own";
  const std::string folder = "C:\\journeys-presets-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string large = folder + "\\large.cfg", unreadable = folder + "\\folder.cfg";
  write_file(large, preset_file(kLargestPresetFile + 1));
  CreateDirectoryA(unreadable.c_str(), nullptr);  // a folder: it exists and cannot be read
  const struct {
    std::string path;
    const char* logged;
  } cases[] = {{large, "Preset file larger than 16777216 bytes, not read: '"},
               {unreadable, "Could not open file for reading: '"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    journey::forget_stored_settings();
    journey::store_text("Preset Path", c.path);
    const journey::LogHome home;
    {
      dvhost::PluginModule module;
      std::string error;
      ASSERT_TRUE(module.load(journey::module_path(), error)) << error;
      dvhost::HostOptions options;
      options.play_info = ps::kPlayDisplay;
      journey::HostThread host(module, options, journey::scene_document(160, 120));
      journey::Dialog ui;
      ASSERT_TRUE(journey::wait_for([&] {
        ui = journey::Dialog(journey::find_window_with_child(host.id(), kRadiusEdit));
        return ui && journey::find_window_with_child(host.id(), kPicture) != nullptr;
      }));
      EXPECT_EQ(ui.send(ui.item(kPresets), CB_GETCOUNT, 0, 0), 0);
      ui.click(IDCANCEL);
      ASSERT_TRUE(host.join());
      EXPECT_EQ(host.result().status, ps::kUserCanceled);
    }  // the module is unloaded: the log is closed
    EXPECT_NE(home.text().find(c.logged + c.path), std::string::npos) << home.text();
  }
  DeleteFileA(large.c_str());
  RemoveDirectoryA(unreadable.c_str());
  RemoveDirectoryA(folder.c_str());
}

// Address space reserved so that no free block is 8 MB or larger: small allocations succeed, a
// string of several megabytes cannot grow. The whole space is taken in 4 MB blocks, then every
// other block (in address order) is given back. Released when the object goes.
class FragmentedAddressSpace {
 public:
  FragmentedAddressSpace() {
    constexpr SIZE_T kBlock = SIZE_T{4} << 20;
    std::vector<char*> taken;
    while (void* block = VirtualAlloc(nullptr, kBlock, MEM_RESERVE, PAGE_NOACCESS))
      taken.push_back(static_cast<char*>(block));
    std::sort(taken.begin(), taken.end());
    for (std::size_t i = 0; i < taken.size(); ++i) {
      if (i % 2 == 0) {
        VirtualFree(taken[i], 0, MEM_RELEASE);
      } else {
        reserved_.push_back(taken[i]);
      }
    }
  }
  ~FragmentedAddressSpace() {
    for (void* block : reserved_) VirtualFree(block, 0, MEM_RELEASE);
  }
  FragmentedAddressSpace(const FragmentedAddressSpace&) = delete;
  FragmentedAddressSpace& operator=(const FragmentedAddressSpace&) = delete;
  bool ok() const { return !reserved_.empty(); }

 private:
  std::vector<void*> reserved_;
};

// The session runs on the test's own thread, as a host's main thread runs it, so that what the
// module leaves behind is still there to count when the filter returns. The preset file (under
// the largest size) is read inside the interface's loop, where memory then runs out.
TEST(PresetFailures, NoWindowOutlivesAFailureInsideTheLoop) {
  ASSERT_TRUE(journey::in_own_prefix())
      << "run through run_journeys.sh: the journeys need a registry of their own";
  const std::string path = "C:\\journeys-presets-" + std::to_string(GetCurrentProcessId()) + ".cfg";
  write_file(path, preset_file(15 << 20));
  journey::forget_stored_settings();
  journey::store_text("Preset Path", path);
  const journey::LogHome home;
  const dvhost::Document document = journey::scene_document(160, 120);
  {
    dvhost::PluginModule module;
    std::string error;
    ASSERT_TRUE(module.load(journey::module_path(), error)) << error;
    dvhost::HostOptions options;
    options.play_info = ps::kPlayDisplay;
    dvhost::HostSession session(module, options);
    // Should the dialog open after all, Cancel ends it, and the test fails on the status.
    const DWORD self = GetCurrentThreadId();
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
      HWND ui = nullptr;
      journey::wait_for([&] { return done || (ui = journey::find_window_with_child(self, kRadiusEdit)); });
      if (ui) PostMessageW(ui, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    dvhost::RunResult result;
    int left = -1;
    {
      FragmentedAddressSpace fragmented;
      ASSERT_TRUE(fragmented.ok());
      result = session.run(document);
      left = windows_of(self);
    }
    done = true;
    watchdog.join();
    EXPECT_EQ(result.status, ps::kOutOfMemory);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(session.report().leaks(), 0);
  }
  // Both dialogs were made before the failure, and it came before the preset list was filled.
  const std::string log = home.text();
  EXPECT_NE(log.find("pfPreviewWin32::Show( pFilter("), std::string::npos) << log;
  EXPECT_EQ(log.find("Updated Settings List"), std::string::npos) << log;
  DeleteFileA(path.c_str());
}

}  // namespace
