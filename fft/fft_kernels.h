// The two one-dimensional transforms the real 2-D FFT is built on, over sequences of pixels of
// L float lanes each.
//
// A pixel is L consecutive floats; every float is an independent lane, transformed alike, so a
// lane's result is bit for bit that of the one-lane form on that lane's sequence. A complex
// value is two consecutive pixels: the real parts of all lanes, then the imaginary parts.
//
// Sign convention: isign +1 computes X[k] = sum_j x[j] exp(+2 pi i j k / n), -1 the same with
// the exponent negated. Nothing is scaled: forward then inverse returns n times the input.
//
// Arithmetic: samples are float and every product and sum is formed in float (SSE2 four lanes
// at a time, the same roundings as one lane). Angles and sines are double, and so is the
// twiddle walk; each twiddle is narrowed to float where it is used. No twiddle table is stored:
// each stage takes two sines and walks the rest by the recurrence
//   w <- w + w * (wpr + i wpi),  wpr = -2 sin^2(theta / 2),  wpi = sin(theta).
//
// Both functions are pure: no state, no allocation; any thread may call them on its own data.
// L is instantiated for 1 to 5 (the pixel types of the transform buffers) and for the widths
// of the gathered column groups of the 2-D transform (16, 24, 40; 8, 12, 20 as well).
#pragma once

#include <cstdint>

// In-place radix-2 complex FFT of `nn` complex values (2 * nn pixels from `data`), nn a power
// of two; nn 0 or 1 leaves the data unchanged.
template <int L>
void fft_complex(float* data, std::uint32_t nn, int isign);

// The split step of a real FFT done through a complex FFT of half the length. `data` holds n
// real samples (n pixels), n a power of two >= 2.
//   isign == 1: after fft_complex(data, n / 2, +1), turns the result into the packed half
//     spectrum: pixel 0 = X[0], pixel 1 = X[n/2] (both real), pixels 2k, 2k+1 = X[k] for
//     k = 1 .. n/2 - 1.
//   any other isign: undoes it, to be followed by fft_complex(data, n / 2, -1); the pair then
//     returns n / 2 times the samples the forward pair started from.
template <int L>
void fft_real_split(float* data, std::uint32_t n, int isign);
