// What a process holds, counted from outside the code under test, for leak checks over many
// runs: threads, kernel handles, TLS indexes, committed private memory, heap bytes in use, GDI
// objects and USER objects. Each count is taken at a quiet moment (no run in progress) and compared with an
// earlier one.
//
// Where the system's own counters are missing (GetProcessHandleCount and GetGuiResources answer
// 0 under Wine), the objects are found one by one instead:
// - kernel handles are multiples of 4; every value up to kHandleLimit that GetHandleInformation
//   accepts is a handle of this process;
// - a GDI object answers GetObjectType through the 16-bit index of its handle (the upper half
//   of a handle only repeats a reuse count, which the lookup accepts as 0), so every 16-bit
//   value is asked once;
// - a menu answers IsMenu and an icon or cursor GetIconInfo through the 16-bit index in the
//   same way; windows are enumerated (top-level, their children and message-only windows) and
//   kept when they belong to this process.
#pragma once

// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dvtest {

// Threads of this process in a Toolhelp snapshot.
inline int thread_count() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    count += entry.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
  }
  CloseHandle(snapshot);
  return count;
}

// Far above what the tests' processes hold; a handle leak large enough to pass it fails long
// before, as the count stops growing.
constexpr std::uintptr_t kHandleLimit = 0x10000;

// Kernel handles of this process.
inline int handle_count() {
  DWORD reported = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &reported) && reported > 0)
    return static_cast<int>(reported);
  int count = 0;
  for (std::uintptr_t value = 4; value < kHandleLimit; value += 4) {
    DWORD flags = 0;
    count += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? 1 : 0;
  }
  return count;
}

// Kernel handles of this process that are events (the thread library's locks and condition
// variables wait on events); 0 where the system cannot say.
inline int event_handle_count() {
  using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  const auto query = reinterpret_cast<QueryObject>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  if (query == nullptr) return 0;
  constexpr int kObjectTypeInformation = 2;
  int count = 0;
  for (std::uintptr_t value = 4; value < kHandleLimit; value += 4) {
    DWORD flags = 0;
    const HANDLE handle = reinterpret_cast<HANDLE>(value);
    if (!GetHandleInformation(handle, &flags)) continue;
    // The answer starts with the type's name as a counted UTF-16 string.
    alignas(8) unsigned char answer[512];
    if (query(handle, kObjectTypeInformation, answer, sizeof answer, nullptr) != 0) continue;
    const auto length = *reinterpret_cast<const USHORT*>(answer);
    const wchar_t* name = *reinterpret_cast<wchar_t* const*>(answer + sizeof(void*));
    count += length == 10 && std::wstring_view(name, 5) == L"Event" ? 1 : 0;
  }
  return count;
}

// TLS indexes taken in this process: every index TlsAlloc still hands out is taken and given back.
inline int tls_indexes_in_use() {
  constexpr int kIndexes = 1088;  // TLS_MINIMUM_AVAILABLE + 1024 expansion slots
  DWORD taken[kIndexes];
  int free = 0;
  while (free < kIndexes && (taken[free] = TlsAlloc()) != TLS_OUT_OF_INDEXES) ++free;
  for (int i = 0; i < free; ++i) TlsFree(taken[i]);
  return kIndexes - free;
}

// Bytes of committed private pages: heaps, stacks, and what VirtualAlloc handed out.
inline std::size_t committed_private_bytes() {
  std::size_t total = 0;
  MEMORY_BASIC_INFORMATION region{};
  const char* address = nullptr;
  while (VirtualQuery(address, &region, sizeof region) == sizeof region) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (next <= address) break;  // the top of the address space
    address = next;
  }
  return total;
}

// Bytes in blocks in use in every heap of the process (malloc and new come from one of them).
inline std::size_t heap_bytes_in_use() {
  HANDLE heaps[256];
  const DWORD count = GetProcessHeaps(256, heaps);
  std::size_t total = 0;
  for (DWORD i = 0; i < count && i < 256; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return total;
}

// GDI objects of this process, stock objects included.
inline int gdi_object_count() {
  if (const DWORD reported = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS))
    return static_cast<int>(reported);
  int count = 0;
  for (std::uintptr_t index = 1; index <= 0xFFFF; ++index) {
    count += GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0 ? 1 : 0;
  }
  return count;
}

namespace counters_detail {

inline BOOL CALLBACK count_child(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

inline bool own(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  return process == GetCurrentProcessId();
}

// A window of this process and every window below it.
inline int with_descendants(HWND window) {
  int count = 1;
  EnumChildWindows(window, count_child, reinterpret_cast<LPARAM>(&count));
  return count;
}

inline BOOL CALLBACK count_top_level(HWND window, LPARAM count) {
  if (own(window)) *reinterpret_cast<int*>(count) += with_descendants(window);
  return TRUE;
}

}  // namespace counters_detail

// Windows of this process, hidden and message-only ones included.
inline int window_count() {
  int count = 0;
  EnumWindows(counters_detail::count_top_level, reinterpret_cast<LPARAM>(&count));
  for (HWND window = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); window != nullptr;
       window = FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr)) {
    if (counters_detail::own(window)) count += counters_detail::with_descendants(window);
  }
  return count;
}

// USER objects of this process: windows, menus, icons and cursors.
inline int user_object_count() {
  if (const DWORD reported = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS))
    return static_cast<int>(reported);
  int count = window_count();
  for (std::uintptr_t index = 2; index <= 0xFFFF; index += 2) {
    if (IsMenu(reinterpret_cast<HMENU>(index))) {
      ++count;
      continue;
    }
    ICONINFO info{};
    if (GetIconInfo(reinterpret_cast<HICON>(index), &info)) {
      ++count;
      // The answer carries copies of the icon's bitmaps.
      if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
      if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    }
  }
  return count;
}

}  // namespace dvtest
