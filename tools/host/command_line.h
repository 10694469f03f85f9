// The dvhost program: filters one image through a filter module in HostSession.
//
//   dvhost --module FILTER.8bf [INPUT] [-o OUTPUT] [--depth DEPTH] [--set KEY=VALUE]... [--dialog]
//
// INPUT and OUTPUT are PNG or TIFF files; DEPTH is read as 8-bit gray (read_gray8) and becomes the
// selection (the depth map), so it must have the image's size. A list value outside its list is
// sent as given, with a warning line. Settings go by scripting key into the
// descriptor the module reads; the dialog stays closed unless --dialog is given. Without INPUT a
// generated scene is filtered and written with its input and depth map beside the result.
//
// Exit status 0 on success, 1 when loading, reading, filtering or writing fails, 2 for a wrong
// command line; every failure is one line on `err` (an image too large for this 32-bit process
// included: nothing throws out of run_dvhost), and the output file is written only when the
// whole run succeeded. The result's path goes to `out`; progress goes to `err` when asked for.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace dvhost {

int run_dvhost(const std::vector<std::wstring>& arguments, std::FILE* out, std::FILE* err,
               bool show_progress);

}  // namespace dvhost
