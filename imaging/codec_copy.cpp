// The format-independent copies.
#include "imaging/codec_copy.h"

#include <algorithm>

#include "imaging/color.h"

namespace {
// Pixels converted per codec call.
constexpr int kRun = 64;
}  // namespace

// The step and total are stored before the parts start because process_part reads them when it
// reports progress.
StatusCode CodecCopyFilter::execute(int step_, int total_) {
  step = step_;
  total = total_;
  return run_parts<&CodecCopyFilter::process_part>(host, this, destination.height, -1);
}

// Converts one row in runs of at most kRun pixels: gather the elements in loaded, pad beyond the
// source, map to double, store. Both buffers are local, so rows running at the same time share no
// scratch space. They hold four elements per pixel, so codec.elements must not exceed 4.
StatusCode CodecCopyFilter::process_part(int index, int count, int threadIndex) {
  (void)count;
  const StatusCode ok = host->GetNoErrorCode();
  // This return comes before Progress, so a row without pixels reports nothing.
  if (source.data == nullptr || destination.data == nullptr) return ok;
  const int y = index;
  const int C = codec.colors;
  const int E = codec.elements;
  const bool toGray = direction == CopyDirection::kToGray;
  // In the gray direction codec still describes the source, while codec.gray, which must then be
  // set, writes the one-element pixels.
  const PixelCodec& out = toGray ? *codec.gray : codec;
  const int outElements = toGray ? 1 : E;
  float loaded[kRun * 4];
  double values[kRun * 4];
  for (int x0 = 0; x0 < destination.width; x0 += kRun) {
    const int n = std::min(kRun, destination.width - x0);
    // Beyond the source the colour is 0 and alpha 1 (one element step in the integer formats).
    const int inside = y < source.height ? std::clamp(source.width - x0, 0, n) : 0;
    // With a source 100 wide and a destination 200 wide, the runs at x0 = 0, 64 and 128 have
    // inside = 64, 36 and 0.
    if (inside > 0 && direction == CopyDirection::kFromWork) {
      const float* in = reinterpret_cast<const float*>(source.pixel_address(x0, y));
      std::copy(in, in + inside * E, loaded);
    } else if (inside > 0) {
      codec.load(source.pixel_address(x0, y), source.pixelBytes, inside, loaded, E);
    }
    for (int i = inside; i < n; ++i) {
      for (int c = 0; c < C; ++c) loaded[i * E + c] = 0.0f;
      if (codec.alpha) loaded[i * E + C] = 1.0f;
    }
    for (int i = 0; i < n; ++i) {
      const float* v = loaded + i * E;
      double* w = values + i * outElements;
      if (direction == CopyDirection::kImage) {
        for (int e = 0; e < E; ++e) w[e] = v[e];
      } else if (direction == CopyDirection::kFromWork) {
        const double top = codec.isFloat ? 0.0 : double(codec.maxValue);
        for (int e = 0; e < E; ++e) w[e] = codec.isFloat ? double(v[e]) : std::clamp(double(v[e]), 0.0, top);
      } else {
        double gray = v[0];
        if (C == 2) gray = kGrayRed * double(v[0]) + kGrayGreen * double(v[1]);
        if (C == 3) gray = kGrayRed * double(v[0]) + kGrayGreen * double(v[1]) + kGrayBlue * double(v[2]);
        // Alpha follows the colours, at index C. With maximum 255, gray 200 and alpha 51 give 200
        // * 51 / 255 = 40.
        if (C > 1 && codec.alpha) gray *= double(v[C]) * codec.inverseMax;
        w[0] = codec.isFloat ? gray : std::clamp(gray, 0.0, codec.elementTop);
      }
    }
    out.store_wide(destination.pixel_address(x0, y), destination.pixelBytes, n, values, outElements);
  }
  // For step 1 of 2 and height 100, row 5 reports 105 of 200.
  return host->Progress(step * destination.height + y, total * destination.height, threadIndex);
}

PixelView packed_float_view(void* data, std::int32_t w, std::int32_t h, int floats) {
  PixelView v;
  v.width = w;
  v.height = h;
  v.pixelBytes = floats * static_cast<std::int32_t>(sizeof(float));
  // Rows have no padding: 10 pixels of 4 floats take 160 bytes.
  v.rowBytes = w * v.pixelBytes;
  v.data = data;
  v.valid = true;
  return v;
}

PixelView packed_gray_view(const PixelCodec& codec, void* data, std::int32_t w, std::int32_t h) {
  PixelView v;
  v.width = w;
  v.height = h;
  v.pixelBytes = codec.elementBytes;
  v.rowBytes = w * codec.elementBytes;
  v.data = data;
  v.valid = true;
  return v;
}

StatusCode copy_through_codec(TalvenmarkHost* host, const PixelCodec& codec, CopyDirection direction,
                              const PixelView& source, const PixelView& destination, int step, int total) {
  // The filter keeps a reference to codec, which must stay alive until execute returns.
  CodecCopyFilter filter(host, codec, direction, source, destination);
  return filter.execute(step, total);
}
