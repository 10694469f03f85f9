// Module-wide values that live from load to unload.
#pragma once

#include <string>

#include "hostsvc/filter_api.h"

#if defined(_WIN32)
#include <windows.h>
extern HINSTANCE g_hInstance;  // the module, for dialogs, icons, cursors and strings
#endif
extern const ps::BasicSuite* g_pBasicSuite;  // the last host call's basic suite; may be null
extern std::string g_strAboutText;           // the about box's text
extern const std::string g_strRegistryKey;   // under HKEY_CURRENT_USER
