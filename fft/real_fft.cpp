#include "fft/real_fft.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "fft/fft_kernels.h"

template <int F>
RealFft2D<F>::RealFft2D(TalvenmarkHost* host_, void* data, int width, int height, int rowBytes, int rows_)
    : host(host_), rows(rows_), data_(data), width_(width), height_(height), rowBytes_(rowBytes) {}

template <int F>
float* RealFft2D<F>::row_data(int y) const {
  // Rows below the held top lie right after it (hold_rows).
  const int at = y < heldTop_ ? y : heldTop_ + (y - (height_ - heldBottom_));
  return reinterpret_cast<float*>(static_cast<std::byte*>(data_) +
                                  static_cast<std::ptrdiff_t>(at) * rowBytes_);
}

template <int F>
void RealFft2D<F>::start(int step_, int total_) {
  step = step_;
  total = total_;
  transformWidth = width_ - 2;
  transformHeight = height_;
  progressSteps = transformWidth / 2 + rows + 1;
  progressCounter.store(0);
}

template <int F>
StatusCode RealFft2D<F>::report(int threadIndex) {
  const int c = progressCounter.fetch_add(1);
  return host->Progress(step * progressSteps + c, total * progressSteps, threadIndex);
}

template <int F>
StatusCode RealFft2D<F>::forward(int step_, int total_) {
  StatusCode status = forward_rows(step_, total_);
  if (status == host->GetNoErrorCode()) status = columns(+1);
  zeroRows.reset();
  return status;
}

template <int F>
StatusCode RealFft2D<F>::inverse(int step_, int total_) {
  start(step_, total_);
  const StatusCode status = columns(-1);
  if (status != host->GetNoErrorCode()) return status;
  return run_parts<&RealFft2D::fft_rows_inverse>(host, this, std::min(rows + 1, transformHeight), -1);
}

template <int F>
StatusCode RealFft2D<F>::forward_rows(int step_, int total_) {
  start(step_, total_);
  zeroRows = HostBlock(host, checked_bytes(transformHeight, 1));
  if (!zeroRows) return host->GetOutOfMemoryCode();
  // Rows below `rows` enter the columns as they stand.
  std::fill(zeroRows.get<std::uint8_t>(), zeroRows.get<std::uint8_t>() + transformHeight, std::uint8_t{0});
  return run_parts<&RealFft2D::fft_rows_forward>(host, this, rows, -1);
}

namespace {

// fft_complex for the lane counts of the gathered groups and single columns.
void fft_lanes(float* data, std::uint32_t n, int isign, int lanes) {
  switch (lanes) {
    case 1:
      fft_complex<1>(data, n, isign);
      break;
    case 2:
      fft_complex<2>(data, n, isign);
      break;
    case 3:
      fft_complex<3>(data, n, isign);
      break;
    case 4:
      fft_complex<4>(data, n, isign);
      break;
    case 5:
      fft_complex<5>(data, n, isign);
      break;
    case 8:
      fft_complex<8>(data, n, isign);
      break;
    case 12:
      fft_complex<12>(data, n, isign);
      break;
    case 16:
      fft_complex<16>(data, n, isign);
      break;
    case 20:
      fft_complex<20>(data, n, isign);
      break;
    case 24:
      fft_complex<24>(data, n, isign);
      break;
    case 32:
      fft_complex<32>(data, n, isign);
      break;
    case 40:
      fft_complex<40>(data, n, isign);
      break;
    default:
      std::abort();  // no group of RealFft2D has another width
  }
}

}  // namespace

template <int F>
void RealFft2D<F>::transformed_columns(int first, int group, float* out) const {
  const int H = transformHeight;
  const int lanes = group * F;
  const std::uint8_t* zero = zeroRows.get<std::uint8_t>();
  for (int y = 0; y < H; ++y) {
    float* re = out + 2 * static_cast<std::size_t>(y) * lanes;
    float* im = re + lanes;
    if (zero != nullptr && zero[y] != 0) {
      std::fill(re, im + lanes, 0.0f);
      continue;
    }
    const float* src = row_data(y) + 2 * static_cast<std::size_t>(first) * F;
    for (int j = 0; j < group; ++j) {
      std::memcpy(re + j * F, src + 2 * j * F, F * sizeof(float));
      std::memcpy(im + j * F, src + 2 * j * F + F, F * sizeof(float));
    }
  }
  fft_lanes(out, static_cast<std::uint32_t>(H), +1, lanes);
}

template <int F>
StatusCode RealFft2D<F>::convolve_columns(int step_, int total_, ColumnProduct product, const void* context,
                                          int productFloats) {
  start(step_, total_);
  product_ = product;
  productContext = context;
  productFloats_ = std::clamp(productFloats, 1, F);
  return columns(0);
}

template <int F>
StatusCode RealFft2D<F>::inverse_rows(int step_, int total_) {
  start(step_, total_);
  return run_parts<&RealFft2D::fft_rows_inverse>(host, this, std::min(rows + 1, transformHeight), -1);
}

template <int F>
void RealFft2D<F>::item_columns(int item, int* first, int* count) const {
  const int groups = transformWidth / 2 / kGroup;
  if (item < groups) {
    *first = item * kGroup;
    *count = kGroup;
  } else {
    *first = groups * kGroup + (item - groups);
    *count = 1;
  }
}

template <int F>
StatusCode RealFft2D<F>::columns(int isign) {
  int n = 1;
  StatusCode status = host->GetThreadCount(&n, kMaxParts);
  if (status != host->GetNoErrorCode()) return status;
  n = std::clamp(n, 1, kMaxParts);
  // One gathered group of complex columns per part: 2 x H values of kGroup x F lanes, and in
  // the convolution the product's scratch, kGroup x productFloats lanes.
  const ByteCount bytes =
      checked_bytes(2, transformHeight, kGroup * (F + (isign == 0 ? productFloats_ : 0)), sizeof(float));
  for (int i = 0; i < n; ++i) {
    scratch[i] = HostBlock(host, bytes);
    if (!scratch[i]) {
      status = host->GetOutOfMemoryCode();
      break;
    }
  }
  if (status == host->GetNoErrorCode()) {
    // The N/2 + 1 complex columns as work items: whole groups, then the columns left over.
    const int half = transformWidth / 2;
    const int groups = half / kGroup;
    items = groups + (half + 1 - groups * kGroup);
    nextItem.store(0);
    stopped.store(false);
    columnSign = isign;
    status = run_parts<&RealFft2D::fft_columns>(host, this, n, -1);
  }
  for (int i = 0; i < n; ++i) scratch[i].reset();
  return status;
}

template <int F>
StatusCode RealFft2D<F>::fft_rows_forward(int row, int, int threadIndex) {
  if (!stored(row)) {
    // A row of zeros that is not stored: transformed_columns takes it as zeros.
    if (zeroRows) zeroRows.get<std::uint8_t>()[row] = 1;
    return report(threadIndex);
  }
  float* data = row_data(row);
  const auto n = static_cast<std::uint32_t>(transformWidth);
  // A row of zeros is its own transform (a kernel is zero on most rows): only the two spectrum
  // pixels beyond the samples need clearing.
  const float* end = data + static_cast<std::size_t>(n) * F;
  if (std::all_of(static_cast<const float*>(data), end, [](float v) { return v == 0.0f; })) {
    std::fill(data + static_cast<std::size_t>(n) * F, data + static_cast<std::size_t>(n + 2) * F, 0.0f);
    if (zeroRows) zeroRows.get<std::uint8_t>()[row] = 1;
    return report(threadIndex);
  }
  fft_complex<F>(data, n / 2, +1);
  fft_real_split<F>(data, n, +1);
  // The Nyquist term moves from pixel 1 to pixel N; both real bins get imaginary part 0.
  float* p1 = data + F;
  float* pn = data + static_cast<std::size_t>(n) * F;
  for (int l = 0; l < F; ++l) {
    pn[l] = p1[l];
    pn[F + l] = 0.0f;
    p1[l] = 0.0f;
  }
  return report(threadIndex);
}

template <int F>
StatusCode RealFft2D<F>::fft_rows_inverse(int row, int, int threadIndex) {
  float* data = row_data(row);
  const auto n = static_cast<std::uint32_t>(transformWidth);
  // The Nyquist term goes back to where the split step expects it.
  std::memcpy(data + F, data + static_cast<std::size_t>(n) * F, F * sizeof(float));
  fft_real_split<F>(data, n, -1);
  fft_complex<F>(data, n / 2, -1);
  return report(threadIndex);
}

template <int F>
StatusCode RealFft2D<F>::fft_columns(int part, int, int threadIndex) {
  const StatusCode ok = host->GetNoErrorCode();
  // Each part owns the scratch slot of its own index, so no two running parts share one.
  float* col = scratch[part].get<float>();
  const int H = transformHeight;
  // The convolution reads only the rows that carry signal and keeps only those inverse_rows
  // transforms.
  const int readRows = columnSign == 0 ? rows : H;
  const int writeRows = columnSign == 0 ? std::min(rows + 1, H) : H;
  const auto transform = [&](int group, int isign) {
    if (group == kGroup) {
      fft_complex<kGroup * F>(col, static_cast<std::uint32_t>(H), isign);
    } else {
      fft_complex<F>(col, static_cast<std::uint32_t>(H), isign);
    }
  };
  while (!stopped.load(std::memory_order_relaxed)) {
    const int item = nextItem.fetch_add(1);
    if (item >= items) break;
    int c = 0;
    int group = 1;
    item_columns(item, &c, &group);
    // Neighbouring complex columns are adjacent in a row (2 x F floats each): gather the group's
    // columns per row into one packed sequence of wider pixels and transform them together.
    const int lanes = group * F;
    for (int y = 0; y < readRows; ++y) {
      const float* src = row_data(y) + 2 * static_cast<std::size_t>(c) * F;
      float* re = col + 2 * static_cast<std::size_t>(y) * lanes;
      float* im = re + lanes;
      for (int j = 0; j < group; ++j) {
        std::memcpy(re + j * F, src + 2 * j * F, F * sizeof(float));
        std::memcpy(im + j * F, src + 2 * j * F + F, F * sizeof(float));
      }
    }
    std::fill(col + 2 * static_cast<std::size_t>(readRows) * lanes,
              col + 2 * static_cast<std::size_t>(H) * lanes, 0.0f);
    if (columnSign == 0) {
      transform(group, +1);
      product_(productContext, c, group, H, col, col + 2 * static_cast<std::size_t>(H) * kGroup * F);
      transform(group, -1);
    } else {
      transform(group, columnSign);
    }
    for (int y = 0; y < writeRows; ++y) {
      float* dst = row_data(y) + 2 * static_cast<std::size_t>(c) * F;
      const float* re = col + 2 * static_cast<std::size_t>(y) * lanes;
      const float* im = re + lanes;
      for (int j = 0; j < group; ++j) {
        std::memcpy(dst + 2 * j * F, re + j * F, F * sizeof(float));
        std::memcpy(dst + 2 * j * F + F, im + j * F, F * sizeof(float));
      }
    }
    for (int j = 0; j < group; ++j) {
      const StatusCode status = report(threadIndex);
      if (status != ok) {
        stopped.store(true, std::memory_order_relaxed);
        return status;
      }
    }
  }
  return ok;
}

template class RealFft2D<1>;
template class RealFft2D<2>;
template class RealFft2D<3>;
template class RealFft2D<4>;
template class RealFft2D<5>;
