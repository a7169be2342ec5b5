#include "decode.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <memory>

#include "input.h"
#include "run.h"

// A piece's advisor holds the whole record's columns from..to at 1..n.
TEST(PredictDecode, AdvisorCutToThePiece) {
  advisor whole(false);
  whole.init_array(11);
  whole.n = 11;
  for (int col = 0; col <= 10; col++)
    for (int row = 0; row < whole.my_lab_num; row++) whole.A.set(col, row, number(0.01 * col + 0.001 * row));
  std::unique_ptr<advisor> cut = whole.cut(4, 7);
  EXPECT_EQ(cut->n, 5);
  for (char label : {'x', '0', 'B'}) {
    EXPECT_EQ(cut->get_number(0, label).value(), 1.0);  // before the piece: no evidence
    for (int i = 1; i <= 4; i++) EXPECT_EQ(cut->get_number(i, label).value(), whole.get_number(i + 3, label).value());
    EXPECT_EQ(cut->get_number(5, label).value(), 1.0);
  }
}

// The estimate covers the decisions of every position and grows with the
// piece; the thread count stays within the memory bound.
TEST(PredictDecode, MemoryEstimateAndThreads) {
  FILE *h = fopen(QUORVANE_MODELS "/fly/fly.hmm", "r");
  FILE *t = fopen(QUORVANE_MODELS "/fly/fly.tab", "r");
  ASSERT_TRUE(h && t);
  std::unique_ptr<hmm> model(read_hmm(t, h, true, "fly.tab", "fly.hmm"));
  const long long small = piece_memory(*model, 100000, false, 0), large = piece_memory(*model, 1000000, false, 0);
  EXPECT_GE(small, 100001LL * static_cast<long long>(model->work.decision_bytes()));
  EXPECT_GT(large, 9 * small);
  EXPECT_GT(piece_memory(*model, 100000, true, 0), small + 100000LL * TRUE_LAB_NUM * 8);

  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int cpus = CPU_COUNT(&set);
  EXPECT_EQ(default_threads(1LL << 40, 0, 1000), cpus);
  EXPECT_EQ(default_threads(1000, 500, 1000), 1);  // not even one fits: still one
  EXPECT_EQ(default_threads(2500, 500, 1000), std::min(cpus, 2));
}
