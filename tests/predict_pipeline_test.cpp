#include "pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

// Jobs that finish out of order are still consumed in submission order, and
// never more than max_pending are pending at once.
TEST(Pipeline, ConsumesInSubmissionOrderWithBoundedPending) {
  for (int threads : {1, 2, 3}) {
    std::vector<int> consumed;
    std::atomic<int> pending{0}, most{0};
    {
      ordered_pipeline pipe(threads, 2 * threads);
      for (int k = 0; k < 40; k++) {
        int now = ++pending;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        pipe.submit(
            [k](int thread) {
              EXPECT_GE(thread, 0);
              // Early jobs take longest, so later ones finish first.
              std::this_thread::sleep_for(std::chrono::microseconds((40 - k) % 7 * 300));
            },
            [k, &consumed, &pending]() {
              consumed.push_back(k);
              --pending;
            });
      }
      pipe.finish();
    }
    std::vector<int> expected;
    for (int k = 0; k < 40; k++) expected.push_back(k);
    EXPECT_EQ(consumed, expected) << threads;
    EXPECT_LE(most.load(), 2 * threads + 1) << threads;
    EXPECT_EQ(pending.load(), 0);
  }
}

// Per-thread state: the thread index is below the thread count and no two
// jobs use one index at the same time.
TEST(Pipeline, ThreadIndexOwnedByOneJobAtATime) {
  const int threads = 3;
  std::vector<std::atomic<int>> busy(threads);
  std::atomic<bool> clash{false};
  ordered_pipeline pipe(threads, 2 * threads);
  for (int k = 0; k < 30; k++)
    pipe.submit(
        [&](int t) {
          ASSERT_LT(t, threads);
          if (busy[t]++ != 0) clash = true;
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          busy[t]--;
        },
        [] {});
  pipe.finish();
  EXPECT_FALSE(clash.load());
}

// A failing job's exception reaches the submitter in its turn, after the
// jobs before it were consumed; the pipeline then shuts down cleanly.
TEST(Pipeline, FailureRethrownInOrder) {
  std::vector<int> consumed;
  bool caught = false;
  try {
    ordered_pipeline pipe(2, 4);
    for (int k = 0; k < 10; k++)
      pipe.submit(
          [k](int) {
            if (k == 3) throw std::runtime_error("job 3");
          },
          [k, &consumed] { consumed.push_back(k); });
    pipe.finish();
  } catch (const std::runtime_error &e) {
    caught = std::string(e.what()) == "job 3";
  }
  EXPECT_TRUE(caught);
  EXPECT_EQ(consumed, (std::vector<int>{0, 1, 2}));
}
