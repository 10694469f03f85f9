#include "imaging/processor.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>

#include <cstdint>
#endif

namespace {

// CPUID leaf 1: ECX bits OSXSAVE and AVX; then XCR0 bits 1 and 2, the XMM and YMM state the
// system saves.
bool detect_avx() {
#if defined(__i386__) || defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
  std::uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & 0x6) == 0x6;
#else
  return false;
#endif
}

// A namespace-scope value, not a function's static: that would be initialised by the first
// worker to ask, under the C++ library's guard lock, and workers asking at once would leave that
// lock's system objects behind in the host's process.
const bool g_avxUsable = detect_avx();

}  // namespace

bool avx_usable() { return g_avxUsable; }
