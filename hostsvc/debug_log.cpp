#include "hostsvc/debug_log.h"

#include <cstdlib>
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
  if (file != nullptr) std::fclose(file);
}

std::string DebugLog::GetLogPath() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) home = std::getenv("HOMEPATH");
  if (home == nullptr) return {};
  return std::string(home) + "/" + kLogFile;
}

void DebugLog::Open() {
  if (path.empty()) path = GetLogPath();
  if (file == nullptr && !path.empty()) {
    // Appending would create the file; only a file that can already be read is appended to.
    // Text mode, as the log has always been written (line breaks as the platform ends them).
    if (std::FILE* probe = std::fopen(path.c_str(), "r")) {
      std::fclose(probe);
      file = std::fopen(path.c_str(), "a+");
    }
  }
  // The file, once open, stays open, and the console with it.
  if (file != nullptr && !console.IsOpen()) console.Open(kConsoleTitle, kConsoleColumns, kConsoleRows);
}

void DebugLog::Write(std::string_view message, int level) {
  std::lock_guard<RecursiveLock> guard(lock);
  try {
    Open();
    if (level < threshold) return;
    // A Leave without its Enter must not turn into a huge indentation.
    const int levels = GetDepth() > 0 ? GetDepth() : 0;
    std::string text;
    text.reserve(levels * kIndent.size() + message.size());
    for (int i = 0; i < levels; ++i) text += kIndent;
    text += message;
    if (file != nullptr) {
      std::fwrite(text.data(), 1, text.size(), file);
      std::fflush(file);  // complete even if the host process ends abruptly
    }
    console.Write(text);
  } catch (...) {
    // Failures of the log are silent.
  }
}

void DebugLog::Enter(std::string_view message) {
  Write(message, kLogTrace);
  depth.fetch_add(1, std::memory_order_relaxed);
}

namespace {
void write_prefixed(DebugLog& log, std::string_view prefix, std::string_view text, int level) {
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

bool DebugLog::IsOpen() const {
  std::lock_guard<RecursiveLock> guard(lock);
  return file != nullptr;
}

DebugLog& GetDebugLog() {
  static DebugLog log;
  return log;
}

void LogEnter(std::string_view message) { GetDebugLog().Enter(message); }

void LogLeave() noexcept { GetDebugLog().Leave(); }

bool AppendLogPart(std::string& out, const char* text) {
  // A stream given a null text fails and writes nothing from then on.
  if (text == nullptr) return false;
  out += text;
  return true;
}

bool AppendLogPart(std::string& out, double value) {
  char digits[32];
  const int length = std::snprintf(digits, sizeof digits, "%g", value);
  if (length > 0) out.append(digits, static_cast<std::size_t>(length));
  return true;
}

bool AppendLogPart(std::string& out, LogPointer value) {
  const auto bits = reinterpret_cast<std::uintptr_t>(value.pointer);
  constexpr int kDigits = 2 * sizeof bits;
  // Eight digits, more only where the value needs them (the test stops before a shift by the
  // whole width).
  int digits = 8;
  while (digits < kDigits && (bits >> (4 * digits)) != 0) ++digits;
  for (int d = digits - 1; d >= 0; --d) out += "0123456789ABCDEF"[(bits >> (4 * d)) & 0xF];
  return true;
}
