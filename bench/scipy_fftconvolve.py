"""The peer of the uniform blur for ./dev bench: SciPy's signal.fftconvolve in float32.

    scipy_fftconvolve.py IMAGE WIDTH HEIGHT RADIUS ITERATIONS

IMAGE holds WIDTH x HEIGHT 8-bit RGB pixels, packed. Each iteration converts the image to float32
planes, convolves every plane with a disc of RADIUS pixels (the support of our iris at that radius;
the time depends only on the sizes), keeping the image's size, and converts the result back to
8 bits, as the uniform blur loads and stores. The transforms use DV_BENCH_THREADS workers, or one
per processor. Prints the seconds of each iteration, one a line. Exits with 3 when SciPy is
missing.
"""
import os
import sys
import time

try:
    import numpy as np
    import scipy.fft
    import scipy.signal
except ImportError:
    sys.exit(3)


def main():
    path, width, height, radius, iterations = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(
        sys.argv[4]), int(sys.argv[5])
    image = np.fromfile(path, dtype=np.uint8).reshape(height, width, 3)
    half = int(radius)
    y, x = np.mgrid[-half:half + 1, -half:half + 1]
    disc = (x * x + y * y <= radius * radius).astype(np.float32)
    disc /= disc.sum()
    limit = int(os.environ.get("DV_BENCH_THREADS", "0") or 0)
    workers = limit if limit > 0 else os.cpu_count()
    for _ in range(iterations):
        start = time.perf_counter()
        with scipy.fft.set_workers(workers):
            # Planes first: the transforms then run over contiguous rows (the faster layout).
            planes = np.ascontiguousarray(image.transpose(2, 0, 1), dtype=np.float32)
            blurred = scipy.signal.fftconvolve(planes, disc[None], mode="same", axes=(1, 2))
            result = np.clip(blurred + 0.5, 0, 255).astype(np.uint8).transpose(1, 2, 0)
        seconds = time.perf_counter() - start
        assert result.shape == image.shape
        print(f"{seconds:.6f}", flush=True)


main()
