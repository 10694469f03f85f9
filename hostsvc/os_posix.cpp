#include <time.h>
#include <unistd.h>

#include "hostsvc/os.h"

std::uint32_t TickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Truncation to 32 bits is the wrap of the counter.
  const auto milliseconds =
      static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(milliseconds);
}

int ProcessorCount() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count >= 1 ? static_cast<int>(count) : 1;
}

// No window system: the log has no console to mirror it.
bool ConsoleWindow::Open(const char*, int, int) { return false; }
void ConsoleWindow::Write(std::string_view) {}
void ConsoleWindow::Close() { output_ = nullptr; }
