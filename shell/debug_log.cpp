/*
 * Appends indented messages to a log file under the user's home directory and mirrors them to a
 * console window. Every write takes the lock, lets Open bring up whatever is still closed, drops
 * messages below the threshold and indents the rest by the depth that Enter raises. The file must
 * already exist, so creating an empty one switches logging on, even in a running process. The free
 * functions share one instance through GetDebugLog.
 */
#include "shell/debug_log.h"

#include <cstdlib>
#include <iomanip>
#include <mutex>

namespace {
constexpr const char* kLogFile = "talvenmark/dunoveil_ps.log";
constexpr const char* kConsoleTitle = "Debug Window";
constexpr int kConsoleColumns = 120;
constexpr int kConsoleRows = 5000;
constexpr std::string_view kIndent = "    ";
}  // namespace

DebugLog::DebugLog() {
  std::lock_guard<RecursiveLock> guard(lock);
  try {
    Open();
  } catch (...) {
    // The log stays off; the next write tries again.
  }
}

DebugLog::~DebugLog() {
  console.Close();
  if (file.is_open()) file.close();
}

std::string DebugLog::GetLogPath() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) home = std::getenv("HOMEPATH");
  if (home == nullptr) return {};
  return std::string(home) + "/" + kLogFile;
}

void DebugLog::Open() {
  // Kept once found; while neither home variable is set it stays empty and is looked up again.
  if (path.empty()) path = GetLogPath();
  if (!file.is_open() && !path.empty()) {
    // Appending would create the file; only a file that can already be read is appended to.
    std::ifstream probe(path);
    if (probe.is_open()) {
      probe.close();
      file.clear();
      file.open(path, std::ios::in | std::ios::app);
    }
  }
  if (file.is_open()) consoleEnabled = true;
  if (consoleEnabled && !console.IsOpen()) {
    console.Open(kConsoleTitle, kConsoleColumns, kConsoleRows);
  } else if (!consoleEnabled && console.IsOpen()) {
    console.Close();
  }
}

void DebugLog::Write(std::string_view message, int level) {
  std::lock_guard<RecursiveLock> guard(lock);
  try {
    // Runs before the level test, so even a dropped message can open the file and console.
    Open();
    if (level < threshold) return;
    // A Leave without its Enter must not turn into a huge indentation.
    const int levels = GetDepth() > 0 ? GetDepth() : 0;
    std::string text;
    text.reserve(levels * kIndent.size() + message.size());
    for (int i = 0; i < levels; ++i) text += kIndent;
    text += message;
    if (file.is_open()) {
      // No line break is added; the message brings its own.
      file << text;
      file.flush();  // complete even if the host process ends abruptly
    }
    console.Write(text);
  } catch (...) {
    // Failures of the log are silent.
  }
}

void DebugLog::Enter(std::string_view message) {
  Write(message, kLogTrace);
  // Raised after the write, so the message stands at the caller's depth and later ones four spaces
  // deeper. It rises even when the threshold drops the message, keeping Enter and Leave paired.
  depth.fetch_add(1, std::memory_order_relaxed);
}

namespace {
void write_prefixed(DebugLog& log, std::string_view prefix, std::string_view text, int level) {
  // Building the message can throw before Write's own handler is reached.
  try {
    std::string message(prefix);
    message += text;
    log.Write(message, level);
  } catch (...) {
    // Failures of the log are silent.
  }
}
}  // namespace

void DebugLog::Warning(std::string_view text) { write_prefixed(*this, kLogWarningPrefix, text, kLogWarning); }

void DebugLog::Error(std::string_view text) { write_prefixed(*this, kLogErrorPrefix, text, kLogError); }

void DebugLog::EnableConsole() {
  std::lock_guard<RecursiveLock> guard(lock);
  // The console itself appears at the next write, through Open.
  consoleEnabled = true;
}

bool DebugLog::IsOpen() const {
  std::lock_guard<RecursiveLock> guard(lock);
  return file.is_open();
}

DebugLog& GetDebugLog() {
  static DebugLog log;
  return log;
}

void LogEnter(std::string_view message) { GetDebugLog().Enter(message); }

void LogLeave() noexcept { GetDebugLog().Leave(); }

std::ostream& operator<<(std::ostream& out, LogPointer value) {
  const std::ios_base::fmtflags flags = out.flags();
  const char fill = out.fill();
  // Pads to eight digits, so 0x1F prints as 0000001F; larger values print in full. The width
  // resets itself after one output, so only flags and fill need restoring.
  out << std::hex << std::uppercase << std::setfill('0') << std::setw(8)
      << reinterpret_cast<std::uintptr_t>(value.pointer);
  out.flags(flags);
  out.fill(fill);
  return out;
}
