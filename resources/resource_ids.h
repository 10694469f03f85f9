// Resource ids of the module. The property list and the scripting terminology share 16000, the
// id that the property list's terminology link names.
#pragma once

#define IDR_PIPL 16000
#define IDR_AETE 16000
