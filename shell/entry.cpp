// The module's one export and its lifetime: the plug-in object is created on the first host call
// and lives until unload; every call is dispatched to the selector's handler.
#include <windows.h>

#include <cstdint>
#include <new>
#include <sstream>
#include <string>

#include "shell/debug_log.h"
#include "shell/filter_api.h"
#include "shell/filter_dunoveil.h"
#include "shell/module_globals.h"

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
    std::ostringstream line;
    line << "ENTRYPOINT( selector(" << selector << "), filterParamBlock(" << LogPointer(filterParamBlock)
         << "), data(" << LogPointer(data) << "), result(" << LogPointer(result) << ") )\n";
    LogScope scope(line);
    plugin.DispatchSelector(selector, filterParamBlock, result);
  } catch (...) {
    *result = ps::kOutOfMemory;
  }
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
  g_hInstance = instance;
  return TRUE;
}
