#include "pieces.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::pair<int, int>> grid(long long n, int P, int O) {
  std::vector<std::pair<int, int>> r;
  for (const piece &p : plan_pieces(n, P, O)) r.push_back({p.from, p.to});
  return r;
}

}  // namespace

TEST(Pieces, FixedGrid) {
  struct grid_case {
    long long n;
    int P, O;
    std::vector<std::pair<int, int>> expected;
  };
  const std::vector<grid_case> cases = {
      {1, 10, 2, {{1, 1}}},
      {10, 10, 2, {{1, 10}}},                        // exactly one piece long
      {11, 10, 2, {{1, 10}, {9, 11}}},               // one base past: a short last piece
      {18, 10, 2, {{1, 10}, {9, 18}}},               // the second piece ends exactly at n
      {19, 10, 2, {{1, 10}, {9, 18}, {17, 19}}},
      {25, 10, 0, {{1, 10}, {11, 20}, {21, 25}}},    // no overlap
      {12, 10, 9, {{1, 10}, {2, 11}, {3, 12}}},      // largest overlap: step 1
      {20000, 4000, 600, {{1, 4000}, {3401, 7400}, {6801, 10800}, {10201, 14200}, {13601, 17600}, {17001, 20000}}},
  };
  for (const grid_case &c : cases) EXPECT_EQ(grid(c.n, c.P, c.O), c.expected) << c.n << " " << c.P << " " << c.O;
}

// The largest record: coordinates near the int limit do not overflow.
TEST(Pieces, LargestRecordEndsExactlyAtItsLength) {
  const long long n = 2147483647LL;
  std::vector<piece> p = plan_pieces(n, MAX_PIECE_LENGTH, 1000);
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p.front().from, 1);
  EXPECT_EQ(p.back().to, 2147483647);
  for (size_t k = 1; k < p.size(); k++) {
    EXPECT_EQ(p[k].from, p[k - 1].from + MAX_PIECE_LENGTH - 1000);
    EXPECT_LE(p[k].length(), MAX_PIECE_LENGTH);
  }
}

TEST(Pieces, NamesAsTheEngineReadsThem) {
  EXPECT_EQ(piece_name("chr2R", {1, 500}, true), "chr2R");
  EXPECT_EQ(piece_name("chr2R", {3401, 7400}, false), "chr2R (3401,7400)");
}
