// The real module loaded, run and unloaded 200 times in one process: every cycle renders with a
// selection as depth map and without one (the uniform blur), and afterwards the process holds no
// more threads, handles or memory than after the first few cycles, beyond the bounded share that
// the libraries linked into the module keep of each load.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/win32/process_counters.h"
#include "tests/win32/test_support.h"
#include "tools/host/host_session.h"

namespace {

using dvhost::Document;
using dvhost::HostOptions;
using dvhost::HostSession;

using dvtest::module_path;

struct Usage {
  int threads = 0;
  int handles = 0;            // other than events
  int events = 0;             // event handles
  int tls = 0;                // TLS indexes in use
  std::size_t committed = 0;  // bytes
  std::size_t heap = 0;       // bytes
};

Usage measure() {
  const int events = dvtest::event_handle_count();
  return {dvtest::thread_count(),       dvtest::handle_count() - events,   events,
          dvtest::tls_indexes_in_use(), dvtest::committed_private_bytes(), dvtest::heap_bytes_in_use()};
}

std::string text(const Usage& u) {
  return std::to_string(u.threads) + " threads, " + std::to_string(u.handles) + " handles and " +
         std::to_string(u.events) + " events, " + std::to_string(u.tls) + " TLS indexes, " +
         std::to_string(u.committed / 1024) + " KiB committed, " + std::to_string(u.heap) + " heap bytes";
}

// What the counters may grow by without a leak of the module's own, and why:
// - threads: none; every worker thread is joined before the start selector returns;
// - TLS indexes: none; a process has only 1088;
// - committed pages: 1 MiB, as heaps commit and keep pages in steps of 64 KiB and a freed stack
//   may be kept for the next thread;
// - heap bytes: 16 KiB for the test's own bookkeeping and the system's caches, which settle
//   within a few cycles;
// - handles other than events: none.
// On top of that, each load of the module may cost a little heap that the C++ and thread
// libraries linked into it keep for good (the module gives back the rest at unload: the
// exception pool, the thread library's record of the host's thread with that record's handles,
// and its TLS index; its own locks, events and threads are the system's, which leave nothing).
// That is under 300 bytes a cycle here; kResiduePerCycle bounds it. Without the module's own
// release at unload a cycle costs 22 KiB and about 4 handles, and the process runs out of TLS
// indexes after about 1080 loads; with the C++ library's locks and threads it cost another 3 KiB
// and about 2 events.
constexpr Usage kSlack{0, 0, 0, 0, 1 << 20, 16 << 10};
constexpr Usage kResiduePerCycle{0, 0, 0, 0, 0, 512};

DWORD WINAPI Park(void* wake) { return WaitForSingleObject(static_cast<HANDLE>(wake), INFINITE); }

// Each kind of thing a leak leaves, made and kept, shows in the counts; given back, it leaves
// threads and handles as they were.
TEST(ProcessCounters, SeeWhatALeakLeavesBehind) {
  const auto make_and_check = [](bool check) {
    const Usage before = measure();
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A system thread: the C++ library's threads would leave their thread library's lock events
    // behind whenever one of its locks had to wait.
    const HANDLE parked = CreateThread(nullptr, 0, &Park, event, 0, nullptr);
    ASSERT_NE(parked, nullptr);
    std::vector<char*> blocks;
    for (int i = 0; i < 200; ++i) blocks.push_back(new char[100]);
    void* pages = VirtualAlloc(nullptr, 2 << 20, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    const DWORD index = TlsAlloc();
    const Usage during = measure();
    if (check) {
      EXPECT_GE(during.threads, before.threads + 1);
      EXPECT_GE(during.handles, before.handles + 1) << "the thread";
      EXPECT_GE(during.events, before.events + 1) << "the event";
      EXPECT_GE(during.heap, before.heap + 200 * 100);
      EXPECT_GE(during.committed, before.committed + (2 << 20));
      EXPECT_EQ(during.tls, before.tls + 1);
    }
    TlsFree(index);
    VirtualFree(pages, 0, MEM_RELEASE);
    for (char* block : blocks) delete[] block;
    SetEvent(event);
    WaitForSingleObject(parked, INFINITE);
    CloseHandle(parked);
    CloseHandle(event);
    // The system may keep an ended thread's stack for the next one, so committed pages need not
    // fall back.
    const Usage after = measure();
    if (check) {
      EXPECT_EQ(after.threads, before.threads);
      EXPECT_EQ(after.handles, before.handles);
      EXPECT_EQ(after.events, before.events);
      EXPECT_EQ(after.tls, before.tls);
    }
  };
  make_and_check(false);  // the first round settles what the system keeps after a first thread
  make_and_check(true);
}

Document document_of(bool with_depth_map) {
  Document document;
  document.image = dvtest::pattern_image(13, 9, 3, 8);
  if (with_depth_map) document.mask = dvtest::pattern_image(13, 9, 1, 8);
  return document;
}

// One cycle: load, render on both paths, unload; fails at the first thing that goes wrong.
testing::AssertionResult cycle(const std::vector<Document>& documents, const HostOptions& options) {
  {
    dvhost::PluginModule module;
    std::string error;
    if (!module.load(module_path(), error)) return testing::AssertionFailure() << "load: " << error;
    for (const Document& document : documents) {
      HostSession session(module, options);
      const dvhost::RunResult result = session.run(document);
      const char* path = document.mask.empty() ? "uniform blur" : "depth map";
      if (result.status != 0) {
        return testing::AssertionFailure() << path << ": " << dvhost::status_text(result.status);
      }
      if (result.output == document.image) return testing::AssertionFailure() << path << ": nothing rendered";
      if (session.report().leaks() != 0 || session.report().damaged_padding != 0) {
        return testing::AssertionFailure() << path << ": " << session.report().leaks() << " leaks, "
                                           << session.report().damaged_padding << " damaged buffers";
      }
    }
  }
  // The module is really gone: nothing pins it in the process.
  if (GetModuleHandleW(module_path().c_str()) != nullptr) {
    return testing::AssertionFailure() << "still mapped after FreeLibrary";
  }
  return testing::AssertionSuccess();
}

TEST(ModuleCycles, TwoHundredLoadsRendersAndUnloadsLeaveNothingBehind) {
  constexpr int kCycles = 200, kWarmUp = 5;
  // A host keeps the common controls and dialogs loaded for its own windows. Were they loaded
  // and unloaded with the module, what those system libraries keep from each load (under Wine
  // the print spooler that the common dialogs bring in opens a named mutex every time) would be
  // counted against the module.
  const HMODULE controls = LoadLibraryW(L"comctl32.dll");
  const HMODULE dialogs = LoadLibraryW(L"comdlg32.dll");
  ASSERT_TRUE(controls != nullptr && dialogs != nullptr);
  const std::vector<Document> documents = {document_of(true), document_of(false)};
  HostOptions options;
  options.descriptor = dvhost::Descriptor{dvhost::float_item(ps::MakeCode("RADI"), 4.0)};

  const auto start = std::chrono::steady_clock::now();
  for (int n = 1; n <= kWarmUp; ++n) ASSERT_TRUE(cycle(documents, options)) << "cycle " << n;
  const Usage baseline = measure();
  std::printf("after %d cycles: %s\n", kWarmUp, text(baseline).c_str());
  Usage last = baseline;
  for (int n = kWarmUp + 1; n <= kCycles; ++n) {
    ASSERT_TRUE(cycle(documents, options)) << "cycle " << n;
    if (n % 39 == 0 || n == kCycles) {
      last = measure();
      std::printf("after %d cycles: %s\n", n, text(last).c_str());
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d cycles in %.1f s\n", kCycles, seconds);
  const int cycles = kCycles - kWarmUp;
  std::printf("growth a cycle: %.2f events, %.0f heap bytes, %.0f committed bytes\n",
              double(last.events - baseline.events) / cycles, (double(last.heap) - baseline.heap) / cycles,
              (double(last.committed) - baseline.committed) / cycles);
  EXPECT_LE(last.threads, baseline.threads + kSlack.threads);
  EXPECT_LE(last.tls, baseline.tls + kSlack.tls);
  EXPECT_LE(last.handles, baseline.handles + kSlack.handles);
  EXPECT_LE(last.events, baseline.events + kSlack.events + cycles * kResiduePerCycle.events);
  EXPECT_LE(last.committed, baseline.committed + kSlack.committed + cycles * kResiduePerCycle.heap);
  EXPECT_LE(last.heap, baseline.heap + kSlack.heap + cycles * kResiduePerCycle.heap);
  FreeLibrary(dialogs);
  FreeLibrary(controls);
}

}  // namespace
