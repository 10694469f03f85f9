// The AVX form of fft_complex (fft_kernels.h) for lane counts of whole AVX vectors or four, in a
// file of its own compiled for AVX (fft_kernels_avx.cpp); fft_complex calls it where the
// processor and the system support AVX. Its results equal the SSE2 form's bit for bit: every
// lane does the same IEEE single operations, and nothing is contracted.
#pragma once

#include <cstdint>

// Instantiated for L = 4 (a whole value per vector) and 8, 16, 24, 32, 40; call only when
// avx_usable() (imaging/processor.h). In a namespace of its own, the only one the AVX object
// defines symbols in (the test fft_avx_symbols): the code compiled for AVX is this entry and
// what the AVX unit keeps to itself, never a copy of a function that other units share.
namespace fft_avx {
template <int L>
void fft_complex(float* data, std::uint32_t nn, int isign);
}  // namespace fft_avx

// The SSE2 form of fft_complex (or the plain form where SSE2 is missing), whatever the
// processor has; for the tests that compare the two.
template <int L>
void fft_complex_sse2(float* data, std::uint32_t nn, int isign);
