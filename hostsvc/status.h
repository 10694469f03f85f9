// Status values of every operation inside the module. Image code compares each result with the
// host's no-error status and returns the first other value unchanged; the shell hands the
// 16-bit value to the host.
#pragma once

using StatusCode = int;

namespace status {
constexpr StatusCode kNoError = 0;
constexpr StatusCode kReportedToUser = 1;  // the module has already shown the user a message
constexpr StatusCode kQuit = -1;           // a quit message arrived during a preview render
constexpr StatusCode kOutOfMemory = -108;
constexpr StatusCode kCancelled = -128;        // by the user or the host, or a preview overtaken
constexpr StatusCode kBadParameters = -30100;  // settings no parameter of the plug-in can hold
constexpr StatusCode kModeNotSupported = -30101;
}  // namespace status
