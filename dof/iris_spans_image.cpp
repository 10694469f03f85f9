/*
 * Run-length encodes a grey picture into the change points that the span kernel reads.
 * build_gray_spans picks the element type from the codec and wraps the raw memory as an array,
 * then build_iris_spans scans it row by row, storing signed steps instead of pixel values. The two
 * row tables and the points share one host block, so every pointer put into the record dies with
 * its owner.
 */
#include "dof/iris_spans_image.h"

#include <cmath>

#include "imaging/formats.h"
#include "imaging/host_memory.h"

namespace {

// Max picks the scale at compile time: 1 passes the element through unscaled, 32768 and the
// fallback multiply by their inverse before the result is rounded to float.
template <class T, int Max>
float kernel_value(const std::byte* row, int x) {
  const T element = load_element<T>(row + std::size_t(x) * sizeof(T));
  if constexpr (Max == 1) {
    return static_cast<float>(element);
  } else if constexpr (Max == 32768) {
    return static_cast<float>(element * kInverse32768);
  } else {
    return static_cast<float>(element * kInverse255);
  }
}

}  // namespace

template <class T, int Max>
StatusCode build_iris_spans(TalvenmarkHost* host,
                            const PixelArray<PixelRGB<LayoutGrayPixel<-1>, T, false, 0, Max>, false>& kernel,
                            IrisSpans* spans, HostBlock* owner) {
  const std::int64_t W = kernel.width;
  const std::int64_t H = kernel.height;
  StatusCode status = host->GetNoErrorCode();
  // The two row tables, an int32 per row each, then the points: a row holds at most one per
  // column, its closing point and its end marker.
  constexpr std::int64_t kRowTableBytes = 2 * sizeof(std::int32_t);
  const std::int64_t pointsPerRow = W + 2;
  const ByteCount bytes =
      checked_add(checked_bytes(H, kRowTableBytes), checked_bytes(H, pointsPerRow, sizeof(SpanPoint)));
  *owner = HostBlock(host, bytes);
  // Leaving here, before the first write to `spans`, keeps the caller's record as it was.
  if (!*owner) return host->GetOutOfMemoryCode();
  void* const block = owner->get();
  auto* const rowCounts = static_cast<std::int32_t*>(block);
  std::int32_t* const rowFirst = rowCounts + H;
  // The points start 8 H bytes into the block, a multiple of four, which suits their float and
  // int32 fields.
  SpanPoint* const points = reinterpret_cast<SpanPoint*>(rowFirst + H);
  spans->rowCounts = rowCounts;
  spans->rowFirst = rowFirst;
  spans->points = points;
  // Halves round down: W = 5 gives centre 2 and columns -2..2, W = 4 also gives centre 2 but
  // columns -2..1.
  const auto centreRow = static_cast<std::int32_t>(H / 2);
  const auto centreColumn = static_cast<std::int32_t>(W / 2);
  spans->centreRow = centreRow;
  spans->firstRow = -centreRow;
  spans->lastRow = -centreRow;
  double sum = 0.0;
  bool seen = false;
  std::int32_t stored = 0;
  for (std::int32_t i = 0; i < H; ++i) {
    rowFirst[i] = stored;
    const std::byte* const row = kernel.row(i);
    float last = 0.0f;
    float acc = 0.0f;
    std::int32_t count = 0;
    std::int32_t runStart = 0;  // column of the last point: its value acc holds up to the next one
    for (std::int32_t x = 0; x < W; ++x) {
      const float v = kernel_value<T, Max>(row, x);
      // The comparison is with the last stored value, not the neighbouring pixel, so a slow ramp
      // still makes points: from 0, 0.0015 stores nothing and 0.003 does. A NaN pixel fails the
      // test and extends the current run.
      if (static_cast<double>(std::fabs(last - v)) > 0.002) {
        // Adds the run that ends here. With W = 5 and values 0, 1, 1, 0.5, 0, the points fall at x
        // = 1, 3 and 4, and the row adds 0 + 1 * 2 + 0.5 * 1 + 0 * 1 = 2.5.
        sum += static_cast<double>(acc) * (x - runStart);
        const float delta = v - last;
        acc = acc + delta;
        points[stored++] = SpanPoint{delta, delta, x - centreColumn};
        ++count;
        last = v;
        runStart = x;
      }
    }
    if (count == 0) {
      // Leading empty rows push firstRow down: with H = 5, rows 0 and 1 empty give 1 - 2 + 1 = 0.
      // A wholly empty picture ends with firstRow 3 above lastRow -2, an empty range.
      if (!seen) spans->firstRow = i - centreRow + 1;
    } else {
      sum += static_cast<double>(acc) * (W - runStart);
      // Tests the accumulated steps rather than the last pixel, so that the row's deltas cancel
      // even after float rounding or a small unstored change.
      if (acc != 0.0f) {
        // Close the row one column right of the image.
        points[stored++] = SpanPoint{-acc, -acc, static_cast<std::int32_t>(W) - centreColumn};
        ++count;
      }
      spans->lastRow = i - centreRow;
      seen = true;
    }
    // Empty rows get a marker too, so rowFirst always leads to a terminated list; rowCounts leaves
    // the marker out.
    points[stored++] = SpanPoint{0.0f, 0.0f, kSpanRowEnd};
    rowCounts[i] = count;
    status = host->Progress(50, 100, 0);
    // Stopping early still sets the sums below, from the rows done so far; the table entries of
    // later rows are not written.
    if (status != host->GetNoErrorCode()) break;
  }
  spans->sum = sum;
  // A black picture gets 0 instead of a division by zero, which makes its scaled weights 0.
  spans->inverseSum = sum != 0.0 ? 1.0 / sum : 0.0;
  return status;
}

template StatusCode build_iris_spans<float, 1>(
    TalvenmarkHost*, const PixelArray<PixelRGB<LayoutGrayPixel<-1>, float, false, 0, 1>, false>&, IrisSpans*,
    HostBlock*);
template StatusCode build_iris_spans<std::uint16_t, 32768>(
    TalvenmarkHost*, const PixelArray<PixelRGB<LayoutGrayPixel<-1>, std::uint16_t, false, 0, 32768>, false>&,
    IrisSpans*, HostBlock*);
template StatusCode build_iris_spans<std::uint8_t, 255>(
    TalvenmarkHost*, const PixelArray<PixelRGB<LayoutGrayPixel<-1>, std::uint8_t, false, 0, 255>, false>&,
    IrisSpans*, HostBlock*);

StatusCode build_gray_spans(TalvenmarkHost* host, const PixelCodec& codec, void* gray, std::int32_t w,
                            std::int32_t h, IrisSpans* spans, HostBlock* block) {
  const auto rowBytes = static_cast<std::int32_t>(w * codec.elementBytes);
  // Tested before the depth, so float data takes this branch whatever depth the codec gives.
  if (codec.isFloat)
    return build_iris_spans<float, 1>(host, GrayArrayF32(gray, w, h, rowBytes, 0, 0, false, 1.0), spans,
                                      block);
  if (codec.depth == 16) {
    return build_iris_spans<std::uint16_t, 32768>(host, GrayArrayU16(gray, w, h, rowBytes, 0, 0, false, 1.0),
                                                  spans, block);
  }
  return build_iris_spans<std::uint8_t, 255>(host, GrayArrayU8(gray, w, h, rowBytes, 0, 0, false, 1.0), spans,
                                             block);
}
