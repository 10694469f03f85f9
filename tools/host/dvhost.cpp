// dvhost: runs a filter module over an image (see command_line.h).
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/host/command_line.h"

int wmain(int argc, wchar_t** argv) {
  // run_dvhost turns its own failures into messages; this catches what copying the arguments throws.
  try {
    const std::vector<std::wstring> arguments(argv + 1, argv + argc);
    return dvhost::run_dvhost(arguments, stdout, stderr, _isatty(_fileno(stderr)) != 0);
  } catch (...) {
    std::fputs("dvhost: out of memory\n", stderr);
    return 1;
  }
}
