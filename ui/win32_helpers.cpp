
#include "hostsvc/debug_log.h"
#include "ui/interface_internal.h"

RECT ChildRectInClient(HWND dialog, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void LogTrace(const std::string& text) { GetDebugLog().Write(text + "\n", kLogTrace); }
void LogWarning(const std::string& text) { GetDebugLog().Warning(text + "\n"); }
void LogError(const std::string& text) { GetDebugLog().Error(text + "\n"); }
