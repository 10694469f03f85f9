#include "ui/module_globals.h"

HINSTANCE g_hInstance = nullptr;
const ps::BasicSuite* g_pBasicSuite = nullptr;
std::string g_strAboutText;
const std::string g_strRegistryKey = "SOFTWARE\\Talvenmark\\Photoshop\\Dunoveil";
