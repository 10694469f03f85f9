// The few operating-system services of the host services, worker pool and log: a millisecond
// tick count, the processor count, locks, a manual-reset event, a thread and the console window
// that mirrors the log. Locks, events and threads are the system's own on Windows and the C++
// library's elsewhere. This header includes no system header.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

// Milliseconds since an arbitrary start; wraps at 32 bits, so compare two values only by their
// unsigned difference. Any thread.
std::uint32_t TickCount();

// The number of processors the system reports; at least 1.
int ProcessorCount();

#if defined(_WIN32)

// On Windows the locks, events and threads are the system's own, which give back everything when
// they are destroyed or end. (The C++ library's threads on Windows keep a record of every thread
// they ran and a record and an event for every lock that ever had to wait, for as long as the
// module stays loaded: a host that loads and unloads the module again and again would pile them
// up.)

// A lock that the thread holding it may take again (each take needs its own release).
class RecursiveLock {
 public:
  RecursiveLock();
  ~RecursiveLock();
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;
  void lock();
  // Takes the lock when no other thread holds it; false, without waiting, when one does.
  bool try_lock();
  void unlock();

 private:
  alignas(8) unsigned char section_[40];  // the system's critical section (os_win32.cpp checks the size)
};
// A lock its holder takes once at a time; on Windows the same critical section.
using Lock = RecursiveLock;

// An event that stays signalled from Set until Reset; Wait returns at once while it is set and
// releases every waiter. Created not signalled. Any thread.
class ManualResetEvent {
 public:
  ManualResetEvent();
  ~ManualResetEvent();
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;
  // False when the system could not create the event; it must not be used then.
  bool IsValid() const { return event_ != nullptr; }
  void Set();
  void Reset();
  // Waits without a time-out until the event is set.
  void Wait();
  // Waits until the event is set or `milliseconds` have passed; true when it is set.
  bool Wait(std::uint32_t milliseconds);

 private:
  void* event_;
};

// A thread that runs entry(argument) once. It must be joined, or let go by Detach, before it is
// destroyed or started again.
class OsThread {
 public:
  OsThread() = default;
  ~OsThread() { Detach(); }
  OsThread(const OsThread&) = delete;
  OsThread& operator=(const OsThread&) = delete;
  // False when the system cannot create another thread.
  [[nodiscard]] bool Start(void (*entry)(void*), void* argument);
  bool Joinable() const { return handle_ != nullptr; }
  // Waits until the thread has ended.
  void Join();
  // Forgets the thread, which goes on running.
  void Detach();

 private:
  static unsigned __stdcall Run(void* self);
  void* handle_ = nullptr;
  void (*entry_)(void*) = nullptr;
  void* argument_ = nullptr;
};

#else

// Elsewhere the C++ library's.
using RecursiveLock = std::recursive_mutex;
using Lock = std::mutex;

class ManualResetEvent {
 public:
  bool IsValid() const { return true; }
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
  void Wait() {
    std::unique_lock<std::mutex> guard(mutex_);
    changed_.wait(guard, [this] { return signalled_; });
  }
  bool Wait(std::uint32_t milliseconds) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return signalled_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

class OsThread {
 public:
  [[nodiscard]] bool Start(void (*entry)(void*), void* argument) {
    try {
      thread_ = std::thread(entry, argument);
      return true;
    } catch (...) {
      return false;
    }
  }
  bool Joinable() const { return thread_.joinable(); }
  void Join() { thread_.join(); }
  void Detach() { thread_.detach(); }

 private:
  std::thread thread_;
};

#endif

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
