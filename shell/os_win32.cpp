#include <windows.h>

#include <string>

#include "shell/os.h"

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
