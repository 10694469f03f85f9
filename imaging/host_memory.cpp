/*
 * Sizes host blocks with arithmetic that refuses instead of wrapping, then obtains, moves and
 * frees them. An empty count passes through each later step, so callers can chain the helpers and
 * test only the final block.
 */
#include "imaging/host_memory.h"

#include <utility>

ByteCount checked_product(const std::int64_t* factors, int count) {
  std::int64_t product = 1;
  for (int i = 0; i < count; ++i) {
    if (factors[i] < 0) return std::nullopt;
  }
  // Zeros are settled before the division below, yet after the negatives, so {0, -1} is still
  // refused.
  for (int i = 0; i < count; ++i) {
    if (factors[i] == 0) return 0;
  }
  // Every partial product stays at most kMaxBlockBytes, so the next multiplication cannot
  // overflow 64 bits once it is known to stay below the cap.
  const auto cap = static_cast<std::int64_t>(kMaxBlockBytes);
  for (int i = 0; i < count; ++i) {
    // For 65536 * 32768, cap / 32768 is 65535, so the product is refused.
    if (product > cap / factors[i]) return std::nullopt;
    product *= factors[i];
  }
  return static_cast<std::size_t>(product);
}

ByteCount checked_add(ByteCount a, ByteCount b) {
  if (!a || !b) return std::nullopt;
  // Testing a first keeps the subtraction from wrapping.
  if (*a > kMaxBlockBytes || *b > kMaxBlockBytes - *a) return std::nullopt;
  return *a + *b;
}

ByteCount checked_align_up(ByteCount bytes, std::size_t alignment) {
  if (!bytes || *bytes > kMaxBlockBytes) return std::nullopt;
  const std::size_t mask = alignment - 1;
  if (*bytes > kMaxBlockBytes - mask) return std::nullopt;
  // With alignment 4, 13 becomes 16.
  return (*bytes + mask) & ~mask;
}

HostBlock::HostBlock(TalvenmarkHost* host, ByteCount bytes) : host_(host) {
  if (!bytes || host == nullptr) return;
  block_ = host->AllocateMemory(*bytes == 0 ? 1 : *bytes);
}

HostBlock& HostBlock::operator=(HostBlock&& other) noexcept {
  if (this != &other) {
    // Must precede the host_ change: the old block goes back to its own host.
    reset();
    host_ = other.host_;
    block_ = std::exchange(other.block_, nullptr);
  }
  return *this;
}

void HostBlock::reset() {
  if (block_ != nullptr) host_->FreeMemory(std::exchange(block_, nullptr));
}
