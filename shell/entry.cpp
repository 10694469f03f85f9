// The module's one export and its lifetime: the plug-in object is created on the first host call
// and lives until unload; every call is dispatched to the selector's handler.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "hostsvc/debug_log.h"
#include "hostsvc/filter_api.h"
#include "shell/filter_dunoveil.h"
#include "ui/module_globals.h"

namespace {

pfFilterDunoveil& ThePlugin() {
  static pfFilterDunoveil plugin(
      "\xBB"
      "Dunoveil\xAB",
      "Talvenmark",
      "Simulates a camera's 'Depth of Field' and 'Out of Focus' effect. Made by Talvenmark; use at your own "
      "risk and keep a copy of your work.\n");
  return plugin;
}

}  // namespace

extern "C" __declspec(dllexport) void PS_CALL
    ENTRYPOINT(std::int16_t selector, void* filterParamBlock, std::intptr_t* data, std::int16_t* result) {
  // Nothing may leave the module: an exception becomes the out-of-memory status (the only
  // exceptions are the standard library's allocation failures).
  try {
    pfFilterDunoveil& plugin = ThePlugin();
    LogScope scope(LogText("ENTRYPOINT( selector(", selector, "), filterParamBlock(",
                           LogPointer{filterParamBlock}, "), data(", LogPointer{data}, "), result(",
                           LogPointer{result}, ") )\n"));
    plugin.DispatchSelector(selector, filterParamBlock, result);
  } catch (...) {
    *result = ps::kOutOfMemory;
  }
}

// The C++ library's default terminate handler writes the type of an uncaught exception,
// demangled, to the standard error stream before it aborts. A host's process shows no such
// stream, and the demangler is about 50 KB of the module. The module's handler aborts as that
// one does, without the message (every exception is caught at ENTRYPOINT anyway).
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// The C++ and thread libraries are linked into the module. Both keep something for as long as
// they are loaded and give nothing back at unload, so that every load and unload by the host
// would cost the host's process for good:
// - the C++ library's emergency exception pool (about 18 KiB), which __freeres releases;
// - the thread library's record of a thread that it did not start but that used it (the host's
//   thread, already at the module's start-up), with a duplicate of that thread's handle and an
//   event. The library frees such a record when its thread ends, through its thread-detach
//   callback; the unloading thread does not end, so that callback is run for it;
// - the thread library's TLS index, which it never frees. A process has 1088; with none left
//   the library aborts the host at the next load. The callback above clears that index's value
//   on this thread, and the one index whose value it clears is freed.
// This runs at FreeLibrary only (not at the end of the process, when the system reclaims
// everything) and after the module's static destructors, which may still use both libraries:
// it is registered with atexit at attach, before any of them is.
namespace __gnu_cxx {
void __freeres();
}
extern "C" PIMAGE_TLS_CALLBACK __xl_f;  // the thread library's thread-attach/detach callback

namespace {

constexpr DWORD kTlsIndexCount = 1088;  // TLS_MINIMUM_AVAILABLE + 1024 expansion slots
bool g_bFreeLibrary = false;            // the detach is an unload, not the end of the process

void ReleaseRuntimeState() {
  if (!g_bFreeLibrary) return;
  __gnu_cxx::__freeres();
  if (__xl_f == nullptr) return;
  const DWORD error = GetLastError();  // the host's, kept across the unload
  static void* before[kTlsIndexCount];
  for (DWORD i = 0; i < kTlsIndexCount; ++i) before[i] = TlsGetValue(i);
  __xl_f(g_hInstance, DLL_THREAD_DETACH, nullptr);
  for (DWORD i = 0; i < kTlsIndexCount; ++i) {
    if (before[i] != nullptr && TlsGetValue(i) == nullptr) {
      TlsFree(i);
      break;
    }
  }
  SetLastError(error);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  g_hInstance = instance;
  if (reason == DLL_PROCESS_ATTACH && std::atexit(ReleaseRuntimeState) != 0) return FALSE;
  if (reason == DLL_PROCESS_DETACH) g_bFreeLibrary = reserved == nullptr;
  return TRUE;
}
