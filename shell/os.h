// The few operating-system services of the host services, worker pool and log: a millisecond
// tick count, the processor count, a re-entrant lock, a manual-reset event and the console
// window that mirrors the log. Threads, locks and events are those of the C++ library, which
// serve Windows and Linux alike; only the tick count, the processor count and the console
// differ per system. This header includes no system header.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>

// Milliseconds since an arbitrary start; wraps at 32 bits, so compare two values only by their
// unsigned difference. Any thread.
std::uint32_t TickCount();

// The number of processors the system reports; at least 1.
int ProcessorCount();

// A lock that the thread holding it may take again (each take needs its own release).
using RecursiveLock = std::recursive_mutex;

// An event that stays signalled from Set until Reset; Wait returns at once while it is set and
// releases every waiter. Created not signalled. Any thread.
class ManualResetEvent {
 public:
  void Set() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      signalled_ = true;
    }
    changed_.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = false;
  }
  // Waits without a time-out until the event is set.
  void Wait() {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [this] { return signalled_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

// A console window of the process, allocated for it and freed again by Close or destruction.
// Without a window system (the native build) Open fails and nothing is shown. Not locked: the
// owner serialises its calls.
class ConsoleWindow {
 public:
  ConsoleWindow() = default;
  ~ConsoleWindow() { Close(); }
  ConsoleWindow(const ConsoleWindow&) = delete;
  ConsoleWindow& operator=(const ConsoleWindow&) = delete;

  // Allocates a console titled `title` with a screen buffer of `columns` x `rows` characters.
  // False when the process cannot have one (for instance because it already has a console).
  bool Open(const char* title, int columns, int rows);
  bool IsOpen() const { return output_ != nullptr; }
  // Writes the bytes as they stand; does nothing while no console is open.
  void Write(std::string_view text);
  // Frees the console; does nothing while none is open.
  void Close();

 private:
  void* output_ = nullptr;  // the console's screen-buffer handle
};
