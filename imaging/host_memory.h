// Host memory: one checked way to size a block and one owner that gives it back.
//
// Every image buffer comes from TalvenmarkHost::AllocateMemory. In the 32-bit module a product
// of image sizes wraps silently, and a wrapped size is a heap overrun, so sizes are formed only
// through checked_bytes: factors are multiplied in 64 bits and the result is refused (empty)
// when any factor is negative or the product exceeds kMaxBlockBytes. The cap is the same in
// every build, so a size the native tests accept is one the 32-bit module can express.
//
//   const ByteCount bytes = checked_bytes(width, height, sizeof(float));
//   HostBlock plane(host, bytes);                  // empty when bytes is empty or refused
//   if (!plane) return host->GetOutOfMemoryCode();
//   float* data = plane.get<float>();              // freed when `plane` goes out of scope
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "hostsvc/talvenmark_host.h"

// The largest block the module asks for, in bytes (2^31 - 1): what a 32-bit int can count.
inline constexpr std::size_t kMaxBlockBytes = 0x7fffffff;

// The longest side, in pixels, of any image, working area or iris the module sizes (2^30): a side
// below it plus its margins, and twice a radius below half of it plus one, still fit a 32-bit
// int. Larger extents are sizes the module cannot express, like a block beyond kMaxBlockBytes.
inline constexpr std::int32_t kLargestExtent = std::int32_t{1} << 30;

// A byte count that fits kMaxBlockBytes, or empty when the size cannot be expressed.
using ByteCount = std::optional<std::size_t>;

// The product of `count` factors, or empty when a factor is negative or the product exceeds
// kMaxBlockBytes. A zero factor gives 0 (an empty image is a size, not a failure).
[[nodiscard]] ByteCount checked_product(const std::int64_t* factors, int count);

template <class... Factors>
[[nodiscard]] ByteCount checked_bytes(Factors... factors) {
  static_assert(sizeof...(Factors) > 0 && (std::is_integral_v<Factors> && ...),
                "checked_bytes multiplies integers");
  // An unsigned factor above INT64_MAX converts to a negative value and is refused.
  const std::int64_t values[] = {static_cast<std::int64_t>(factors)...};
  return checked_product(values, static_cast<int>(sizeof...(Factors)));
}

// a + b, or empty when either is empty or the sum exceeds kMaxBlockBytes.
[[nodiscard]] ByteCount checked_add(ByteCount a, ByteCount b);

// `bytes` rounded up to a multiple of `alignment` (a power of two), or empty when `bytes` is
// empty or the result exceeds kMaxBlockBytes.
[[nodiscard]] ByteCount checked_align_up(ByteCount bytes, std::size_t alignment);

// Owns one block of TalvenmarkHost::AllocateMemory and frees it through the same host's
// FreeMemory when it is destroyed, reset or assigned over. Move-only. An empty owner holds no
// block. Not thread-safe: one owner belongs to one thread at a time (the memory itself may be
// read and written by any worker while the owner lives).
class HostBlock {
 public:
  HostBlock() = default;

  // Asks `host` for `bytes` (at least 1 byte, so that null always means a refusal). The owner
  // stays empty when `bytes` is empty (a size that cannot be expressed) or the host refuses;
  // test it with operator bool and return GetOutOfMemoryCode() then.
  HostBlock(TalvenmarkHost* host, ByteCount bytes);

  ~HostBlock() { reset(); }
  HostBlock(HostBlock&& other) noexcept : host_(other.host_), block_(other.block_) { other.block_ = nullptr; }
  HostBlock& operator=(HostBlock&& other) noexcept;
  HostBlock(const HostBlock&) = delete;
  HostBlock& operator=(const HostBlock&) = delete;

  explicit operator bool() const { return block_ != nullptr; }
  template <class T = void>
  T* get() const {
    return static_cast<T*>(block_);
  }

  // Frees the block now (nothing when empty).
  void reset();

 private:
  TalvenmarkHost* host_ = nullptr;
  void* block_ = nullptr;
};

// A HostBlock holding elements of T (uninitialised): the same ownership, with typed access.
template <class T>
class HostBuffer {
 public:
  HostBuffer() = default;
  HostBuffer(TalvenmarkHost* host, ByteCount bytes) : block_(host, bytes) {}
  explicit operator bool() const { return static_cast<bool>(block_); }
  T* get() const { return block_.get<T>(); }
  T& operator[](std::size_t i) const { return get()[i]; }
  // Frees the block now (nothing when empty).
  void reset() { block_.reset(); }

 private:
  HostBlock block_;
};
