#include <process.h>
#include <windows.h>

#include <string>

#include "hostsvc/os.h"

static_assert(sizeof(CRITICAL_SECTION) <= 40 && alignof(CRITICAL_SECTION) <= 8);

namespace {
CRITICAL_SECTION* Section(unsigned char* storage) { return reinterpret_cast<CRITICAL_SECTION*>(storage); }
}  // namespace

RecursiveLock::RecursiveLock() { InitializeCriticalSection(Section(section_)); }
RecursiveLock::~RecursiveLock() { DeleteCriticalSection(Section(section_)); }
void RecursiveLock::lock() { EnterCriticalSection(Section(section_)); }
bool RecursiveLock::try_lock() { return TryEnterCriticalSection(Section(section_)) != FALSE; }
void RecursiveLock::unlock() { LeaveCriticalSection(Section(section_)); }

ManualResetEvent::ManualResetEvent() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
ManualResetEvent::~ManualResetEvent() {
  if (event_ != nullptr) CloseHandle(static_cast<HANDLE>(event_));
}
void ManualResetEvent::Set() { SetEvent(static_cast<HANDLE>(event_)); }
void ManualResetEvent::Reset() { ResetEvent(static_cast<HANDLE>(event_)); }
void ManualResetEvent::Wait() { WaitForSingleObject(static_cast<HANDLE>(event_), INFINITE); }
bool ManualResetEvent::Wait(std::uint32_t milliseconds) {
  return WaitForSingleObject(static_cast<HANDLE>(event_), milliseconds) == WAIT_OBJECT_0;
}

// Through the C runtime's thread start, so that the runtime's per-thread data is set up and
// given back with the thread.
bool OsThread::Start(void (*entry)(void*), void* argument) {
  entry_ = entry;
  argument_ = argument;
  const std::uintptr_t handle = _beginthreadex(nullptr, 0, &OsThread::Run, this, 0, nullptr);
  handle_ = reinterpret_cast<void*>(handle);
  return handle_ != nullptr;
}

unsigned __stdcall OsThread::Run(void* self) {
  const auto* thread = static_cast<const OsThread*>(self);
  thread->entry_(thread->argument_);
  return 0;
}

void OsThread::Join() {
  if (handle_ == nullptr) return;
  WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
  Detach();
}

void OsThread::Detach() {
  if (handle_ == nullptr) return;
  CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

std::uint32_t TickCount() { return GetTickCount(); }

int ProcessorCount() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors >= 1 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

bool ConsoleWindow::Open(const char* title, int columns, int rows) {
  if (output_ != nullptr) return true;
  // A process has at most one console; when the host already has one this fails and the host's
  // console is left alone.
  if (!AllocConsole()) return false;
  SetConsoleTitleA(title);
  // The console's own screen buffer: the standard output handle may still be a pipe or file the
  // host was started with.
  HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (output == INVALID_HANDLE_VALUE) {
    FreeConsole();
    return false;
  }
  SetConsoleScreenBufferSize(output, COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)});
  output_ = output;
  return true;
}

void ConsoleWindow::Write(std::string_view text) {
  if (output_ == nullptr) return;
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD chunk = text.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(text.size());
    if (!WriteFile(static_cast<HANDLE>(output_), text.data(), chunk, &written, nullptr) || written == 0)
      return;
    text.remove_prefix(written);
  }
}

void ConsoleWindow::Close() {
  if (output_ == nullptr) return;
  CloseHandle(static_cast<HANDLE>(output_));
  output_ = nullptr;
  FreeConsole();
}
