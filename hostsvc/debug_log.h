// The process-wide diagnostic log.
//
// The log is off unless its file exists: the file is the value of HOME (else HOMEPATH), "/" and
// "talvenmark/dunoveil_ps.log". Every write tries to open it for appending and never creates it,
// so creating the file switches logging on at the next write, even while the host runs. Once it
// is open it stays open until the log is destroyed, and a console titled "Debug Window" mirrors
// every line (on Windows; natively there is no console).
//
// A message is built by the caller (LogText formats its parts), ends with its own line break,
// and is written with four spaces of indentation per nesting depth. An operation writes its
// entry line with LogEnter (depth + 1 after the line), writes its other lines at the inner depth
// and calls LogLeave on every way out; LogScope does the last for it, also when an exception
// passes. The depth is one counter for the process; writes are serialised, so lines of
// different threads never mix. Failures of the log are silent: nothing is reported and the
// caller's work goes on.
#pragma once

#include <atomic>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

#include "hostsvc/os.h"

// Levels: trace (entry, return and information lines), warning, error.
constexpr int kLogTrace = 1;
constexpr int kLogWarning = 2;
constexpr int kLogError = 3;

// The texts that start every warning and error message.
inline constexpr std::string_view kLogWarningPrefix = "-**### WARNING ###**-: ";
inline constexpr std::string_view kLogErrorPrefix = "-**###  ERROR  ###**-: ";

class DebugLog {
 public:
  // Computes the path and opens the file if it exists.
  DebugLog();
  // Frees the console and closes the file.
  ~DebugLog();
  DebugLog(const DebugLog&) = delete;
  DebugLog& operator=(const DebugLog&) = delete;

  // HOME, else HOMEPATH, then "/talvenmark/dunoveil_ps.log"; empty when neither is set. No
  // separator is removed or doubled.
  static std::string GetLogPath();

  // Writes `message` at `level` (lines below the threshold, 1, are dropped), indented by the
  // current depth, to the file (flushed at once) and the console. Any thread.
  void Write(std::string_view message, int level);
  // The message at trace level, then depth + 1.
  void Enter(std::string_view message);
  // Depth - 1.
  void Leave() noexcept { depth.fetch_sub(1, std::memory_order_relaxed); }
  // The warning or error prefix, then `text` (which ends with its own line break).
  void Warning(std::string_view text);
  void Error(std::string_view text);

  int GetDepth() const { return depth.load(std::memory_order_relaxed); }
  // Whether the log file is open (the log is on).
  bool IsOpen() const;

 private:
  // Opens the file when it exists and none is open, and the console beside it.
  // Called with `lock` held.
  void Open();

  std::string path;
  std::FILE* file = nullptr;
  int threshold = kLogTrace;
  std::atomic<int> depth{0};
  mutable RecursiveLock lock;
  ConsoleWindow console;
};

// The process's log, created on first use and destroyed at unload (after every object created
// after it). Any thread.
DebugLog& GetDebugLog();

// The process log's Enter and Leave.
void LogEnter(std::string_view message);
void LogLeave() noexcept;

// An entry line on construction, and the matching Leave on every way out of the scope.
class LogScope {
 public:
  explicit LogScope(std::string_view entry, DebugLog& log = GetDebugLog()) : log_(log) { log_.Enter(entry); }
  ~LogScope() { log_.Leave(); }
  LogScope(const LogScope&) = delete;
  LogScope& operator=(const LogScope&) = delete;

 private:
  DebugLog& log_;
};

// A pointer as eight upper-case hexadecimal digits (more only where pointers are wider than 32
// bits), without a prefix: `LogText("pFilterRecord(0x", LogPointer{record}, ")")`.
struct LogPointer {
  const void* pointer;
};

// The parts of a log message as a default-formatted output stream writes them, appended to `out`.
// The module writes no stream: these give the same characters without the stream and locale
// machinery. Each returns false where a stream would fail and write nothing more (a null text).
// A type of another library that is logged declares its own AppendLogPart beside it.
bool AppendLogPart(std::string& out, const char* text);
inline bool AppendLogPart(std::string& out, std::string_view text) {
  out += text;
  return true;
}
inline bool AppendLogPart(std::string& out, const std::string& text) {
  out += text;
  return true;
}
inline bool AppendLogPart(std::string& out, char character) {
  out += character;
  return true;
}
inline bool AppendLogPart(std::string& out, bool value) {
  out += value ? '1' : '0';
  return true;
}
// %g with six significant digits, as a stream's default precision gives.
bool AppendLogPart(std::string& out, double value);
inline bool AppendLogPart(std::string& out, float value) {
  return AppendLogPart(out, static_cast<double>(value));
}
bool AppendLogPart(std::string& out, LogPointer value);
// Integers in decimal; the character types write a character, as a stream does.
template <std::integral Integer>
requires(!std::same_as<Integer, bool> && !std::same_as<Integer, char>) bool AppendLogPart(std::string& out,
                                                                                          Integer value) {
  if constexpr (std::same_as<Integer, signed char> || std::same_as<Integer, unsigned char>) {
    out += static_cast<char>(value);
  } else {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
  }
  return true;
}
// An unscoped enumeration writes its value, promoted as a stream's argument would be.
template <class Enum>
requires(std::is_enum_v<Enum>&& std::is_convertible_v<Enum, std::underlying_type_t<Enum>>) bool AppendLogPart(
    std::string& out, Enum value) {
  return AppendLogPart(out, +value);
}

// One message from its parts, each written as a default-formatted stream writes it: integers
// in decimal, booleans as 1 and 0, doubles with six significant digits (trailing zeros dropped,
// an exponent only below 1e-4 or from 1e6 on), a LogPointer as its hexadecimal digits after
// the "0x" that the text before it ends with:
//   LogText("pfFilter::DoStartSelector( pFilterRecord(0x", LogPointer{record}, ") )\n")
// The parts are taken by value, so that string literals decay and the lines of one shape share
// one instantiation whatever the lengths of their texts.
template <class... Parts>
std::string LogText(Parts... parts) {
  std::string text;
  (AppendLogPart(text, parts) && ...);
  return text;
}

// The same digits on a character stream (`out << LogPointer{p}`), its flags, fill and width left
// as they were. A template, so that only code that writes streams instantiates it.
template <class Traits>
std::basic_ostream<char, Traits>& operator<<(std::basic_ostream<char, Traits>& out, LogPointer value) {
  const std::string digits = LogText(value);
  return out.write(digits.data(), static_cast<std::streamsize>(digits.size()));
}
