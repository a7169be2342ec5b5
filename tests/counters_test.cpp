/*
 * Runs rep_counter to exhaustion and compares the index vectors it yields, or just their number,
 * with hand-worked results.
 */
#include "counters.h"

#include <gtest/gtest.h>

#include <vector>

static std::vector<std::vector<int>> visit(rep_counter &c) {
  std::vector<std::vector<int>> seen;
  // Testing finished before the first inc() lets a counter with nothing to visit return an empty
  // list. Each vector is copied because inc() changes ind in place.
  for (; !c.finished; c.inc()) seen.emplace_back(c.ind, c.ind + c.order);
  return seen;
}

TEST(RepCounter, VisitsRowMajorAndWrapsToZero) {
  int dims[] = {2, 3};
  rep_counter c(2, dims);
  std::vector<std::vector<int>> expected = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}};
  EXPECT_EQ(visit(c), expected);
  EXPECT_TRUE(c.finished);
  EXPECT_EQ(c.ind[0], 0);
  EXPECT_EQ(c.ind[1], 0);
}

TEST(RepCounter, DegenerateShapes) {
  struct row {
    const char *what;
    int order;
    std::vector<int> dims;  // empty: use the uniform extent
    int nsize;
    // Product of the extents, so 4 * 4 * 4 = 64; order 0 gives 1, except that a uniform extent of
    // 0 gives 0.
    size_t visits;
  };
  std::vector<row> rows = {
      {"order 0 visits the one empty vector", 0, {}, 5, 1},
      {"order 0 with extent 0 visits nothing", 0, {}, 0, 0},
      {"uniform extent 0 visits nothing", 3, {}, 0, 0},
      {"an extent of 0 among others visits nothing", 3, {2, 0, 4}, 0, 0},
      {"uniform 4 over 3 positions", 3, {}, 4, 64},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    if (r.dims.empty()) {
      rep_counter c(r.order, r.nsize);
      EXPECT_EQ(visit(c).size(), r.visits);
    } else {
      rep_counter c(r.order, r.dims.data());
      EXPECT_EQ(visit(c).size(), r.visits);
    }
  }
}
