// What every test checks of a FakeHost once a run is over, apart from fake_host.h so that the
// fuzz harnesses, which run on FakeHost too, need no GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/fake_host.h"

// The run left nothing allocated and kept every progress report within 0 <= done <= total:
//   EXPECT_TRUE(left_clean(host)) << "report " << n;
inline ::testing::AssertionResult left_clean(const FakeHost& host) {
  const int blocks = host.live_blocks();
  if (blocks == 0 && host.progress_in_range()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  if (blocks != 0) failure << blocks << " blocks still allocated";
  if (blocks != 0 && !host.progress_in_range()) failure << ", ";
  if (!host.progress_in_range()) failure << "a progress report outside 0 <= done <= total";
  return failure;
}
