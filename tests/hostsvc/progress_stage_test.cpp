// The stages of a render's one progress bar: nested stages share out the bar, read their reports
// within a step of the filter protocol, and give the enclosing stage back when they end.
#include <gtest/gtest.h>

#include <vector>

#include "hostsvc/talvenmark_host.h"

namespace {

// Keeps where each report of thread 0 stands on the bar, and answers with `answer`.
class BarHost : public TalvenmarkHost {
 public:
  BarHost() : TalvenmarkHost("Test", "Test", 1, 0, 0, "Test host") {}
  StatusCode Progress(int done, int total, int threadIndex) override {
    if (threadIndex == 0) positions.push_back(CurrentStage().position(done, total));
    return answer;
  }
  std::vector<double> positions;
  StatusCode answer = status::kNoError;
};

TEST(ProgressStage, NestedStagesShareOutTheBar) {
  BarHost host;
  {
    ProgressStage outer(&host, 0.5, 1.0);  // the second half of the bar
    (void)host.Progress(1, 4, 0);
    {
      // 0.2 .. 0.6 of the second half is 0.6 .. 0.8 of the bar; the reports come as step 1 of 4.
      ProgressStage inner(&host, 0.2, 0.6, 1, 4);
      (void)host.Progress(1, 4, 0);  // the step's start
      (void)host.Progress(3, 8, 0);  // half-way through the step
      (void)host.Progress(3, 4, 0);  // beyond the step: its end
      (void)host.Progress(5, 0, 0);  // no total: the start
      EXPECT_EQ(inner.finish(), status::kNoError);
    }
    (void)host.Progress(3, 4, 0);  // the outer stage again
  }
  (void)host.Progress(1, 4, 0);  // the whole bar again
  const std::vector<double> expected = {0.625, 0.6, 0.7, 0.8, 0.6, 0.8, 0.875, 0.25};
  ASSERT_EQ(host.positions.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(host.positions[i], expected[i], 1e-12) << i;

  host.answer = status::kCancelled;
  ProgressStage stage(&host, 0.0, 0.5);
  EXPECT_EQ(stage.finish(), status::kCancelled) << "the host's answer to the stage's report";
  EXPECT_DOUBLE_EQ(host.positions.back(), 0.5);
}

}  // namespace
