// The dvhost program: filters one image through a filter module in HostSession.
//
//   dvhost --module FILTER.8bf [INPUT] [-o OUTPUT] [--depth DEPTH] [--set KEY=VALUE]... [--dialog]
//
// INPUT and OUTPUT are PNG or TIFF files ("--" ends the options, so that INPUT may begin with a
// dash); DEPTH is read as 8-bit gray (read_gray8) and becomes the selection (the depth map), so it
// must have the image's size. Numbers follow the rule of the filter's number fields
// (controls::ParseNumber); a list value outside its list, and a number beyond an end the filter
// clamps it to, are sent as given, each with a warning line. Settings go by scripting key into the
// descriptor the module reads; the dialog stays closed unless --dialog is given. Without INPUT a
// generated scene is filtered and written with its input and depth map beside the result.
//
// Exit status 0 on success, 1 when loading, reading, filtering or writing fails, 2 for a wrong
// command line; every failure is one line on `err` that names its cause with the paths as given
// (an image too large for this 32-bit process included: nothing throws out of run_dvhost), and
// the output file is written only when the whole run succeeded, through a link given as OUTPUT.
// What a user should know of an image that was read (CMYK, several pages) is a note line. The result's path
// goes to `out`; progress goes to `err` when asked for.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace dvhost {

int run_dvhost(const std::vector<std::wstring>& arguments, std::FILE* out, std::FILE* err,
               bool show_progress);

}  // namespace dvhost
