// Shared helpers of the host tests: where the probe and the real module are, and the probe's own
// view of a run.
#pragma once

#include <windows.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "tests/win32/probe/probe.h"
#include "tools/host/descriptor.h"
#include "tools/host/host_image.h"

namespace dvhost {
inline void PrintTo(const DescriptorItem& item, std::ostream* out) { *out << item_text(item); }
inline void PrintTo(const HostImage& image, std::ostream* out) {
  *out << image.width << "x" << image.height << ", " << image.channels << " channels of " << image.bits
       << " bits";
}
}  // namespace dvhost

namespace dvtest {

// A path of the build tree (a Unix path under Wine) as Windows sees it.
inline std::wstring windows_path(const char* path) {
  std::string text = path;
  if (!text.empty() && text[0] == '/') text = "Z:" + text;
  std::wstring wide(text.begin(), text.end());
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return wide;
}

#ifdef DV_MODULE_PATH
// The module of this build, as the host loads it.
inline std::wstring module_path() { return windows_path(DV_MODULE_PATH); }
#endif

#ifdef DV_PROBE_PATH
inline std::wstring probe_path() { return windows_path(DV_PROBE_PATH); }

// The probe loaded once more by the test itself, so that its configuration and record are
// reachable and survive the host's loads and unloads.
class Probe {
 public:
  Probe() : module_(LoadLibraryW(probe_path().c_str())) {
    config_ =
        reinterpret_cast<ProbeConfigProc>(reinterpret_cast<void*>(GetProcAddress(module_, "probe_config")));
    record_ =
        reinterpret_cast<ProbeRecordProc>(reinterpret_cast<void*>(GetProcAddress(module_, "probe_record")));
    reset_ =
        reinterpret_cast<ProbeResetProc>(reinterpret_cast<void*>(GetProcAddress(module_, "probe_reset")));
    if (reset_) reset_();
  }
  ~Probe() {
    if (module_) FreeLibrary(module_);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  bool ok() const { return config_ && record_ && reset_; }
  ProbeConfig& config() { return *config_(); }
  const ProbeRecord& record() { return *record_(); }
  void reset() { reset_(); }

 private:
  HMODULE module_;
  ProbeConfigProc config_ = nullptr;
  ProbeRecordProc record_ = nullptr;
  ProbeResetProc reset_ = nullptr;
};
#endif

// A deterministic image whose samples differ from pixel to pixel and channel to channel.
inline dvhost::HostImage pattern_image(int width, int height, int channels, int bits) {
  dvhost::HostImage image = dvhost::make_image(width, height, channels, bits);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const int step = (x * 37 + y * 91 + c * 53) % 251;
        image.set_sample(x, y, c, step * image.max_value() / 250.0);
      }
    }
  }
  return image;
}

}  // namespace dvtest

namespace dvtest {

// The bytes of a file; empty when it cannot be read.
inline std::string file_bytes(const std::wstring& path) {
  std::string bytes;
  if (std::FILE* file = _wfopen(path.c_str(), L"rb")) {
    for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
    std::fclose(file);
  }
  return bytes;
}

// All that was written to a temporary stream, such as a program's captured output; closes it.
inline std::string contents(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

// A fresh folder under the temporary folder, removed with its files when the object goes.
class TempFolder {
 public:
  TempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    static int count = 0;
    path_ = std::wstring(base) + L"dvhost-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++count);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempFolder() { remove(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  static void remove(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          remove(path);
        } else {
          DeleteFileW(path.c_str());
        }
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
  }
  std::wstring path_;
};

inline bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// How many entries a folder holds (files left behind show up here).
inline int entries(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  int count = 0;
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    const std::wstring name = found.cFileName;
    count += name != L"." && name != L"..";
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return count;
}

}  // namespace dvtest
