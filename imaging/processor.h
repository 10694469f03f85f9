// What the processor and the system offer beyond the SSE2 baseline that every build assumes.
// Found once, when the module (or program) is loaded, on the loading thread; safe to ask from
// any thread after that.
#pragma once

// True when AVX code may run: the processor has AVX and the system saves the YMM registers on
// a thread switch. The kernels that have AVX forms take them where this holds; their SSE2 forms
// stay for processors without it and for the tests that compare both.
[[nodiscard]] bool avx_usable();
