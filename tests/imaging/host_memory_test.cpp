#include "imaging/host_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "tests/support/fake_host.h"

// Sizes are products in 64 bits capped at 2^31 - 1, the same in the native and the 32-bit build.
TEST(HostMemory, CheckedBytesRefusesWhatDoesNotFit) {
  const struct {
    std::int64_t a, b, c;
    bool fits;
    std::size_t bytes;
  } cases[] = {
      {640, 480, 16, true, 4915200},
      {0, 100000, 100000, true, 0},          // an empty image is a size
      {65536, 65536, 1, false, 0},           // 2^32 wraps to 0 in 32 bits
      {46341, 46341, 1, false, 0},           // just above 2^31 - 1
      {0x7fffffff, 1, 1, true, 0x7fffffff},  // the cap itself
      {0x40000000, 2, 1, false, 0},          // 2^31
      {-1, 4, 4, false, 0},                  // a negative size
      {INT64_MAX, INT64_MAX, 2, false, 0},   // no 64-bit overflow either
      {3, 0x7fffffff / 3, 1, true, 3 * (0x7fffffff / 3)},
  };
  for (const auto& c : cases) {
    const ByteCount bytes = checked_bytes(c.a, c.b, c.c);
    EXPECT_EQ(bytes.has_value(), c.fits) << c.a << " x " << c.b << " x " << c.c;
    if (c.fits && bytes) {
      EXPECT_EQ(*bytes, c.bytes);
    }
  }
  EXPECT_FALSE(checked_bytes(std::uint64_t{0xffffffffffffffffu}, 1));  // unsigned above INT64_MAX
  EXPECT_EQ(checked_add(std::size_t{0x7ffffff0}, std::size_t{15}), std::size_t{0x7fffffff});
  EXPECT_FALSE(checked_add(std::size_t{0x7ffffff0}, std::size_t{16}));
  EXPECT_FALSE(checked_add(std::nullopt, std::size_t{1}));
  EXPECT_EQ(checked_align_up(std::size_t{457}, 4), std::size_t{460});
  EXPECT_EQ(checked_align_up(std::size_t{460}, 4), std::size_t{460});
  EXPECT_FALSE(checked_align_up(std::size_t{0x7ffffffe}, 4));
}

// The owner frees its block on destruction, reset and assignment, hands it on when moved, and
// asks the host for nothing when the size was refused.
TEST(HostMemory, HostBlockFreesOnEveryPath) {
  FakeHost host;
  {
    HostBlock a(&host, checked_bytes(16, 4));
    ASSERT_TRUE(a);
    EXPECT_EQ(host.live_blocks(), 1);
    HostBlock b(std::move(a));
    EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_TRUE(b);
    HostBlock c(&host, checked_bytes(8));
    EXPECT_EQ(host.live_blocks(), 2);
    c = std::move(b);  // frees c's own block
    EXPECT_EQ(host.live_blocks(), 1);
    c.reset();
    EXPECT_EQ(host.live_blocks(), 0);
    HostBlock empty(&host, checked_bytes(0, 10));  // 0 bytes still gives a block
    EXPECT_TRUE(empty);
  }
  EXPECT_EQ(host.live_blocks(), 0);

  const int before = host.allocations();
  HostBlock refusedSize(&host, checked_bytes(65536, 65536));
  EXPECT_FALSE(refusedSize);
  EXPECT_EQ(host.allocations(), before);  // never asked

  host.refuse_allocation(host.allocations() + 1);
  HostBlock refused(&host, checked_bytes(10));
  EXPECT_FALSE(refused);
}
