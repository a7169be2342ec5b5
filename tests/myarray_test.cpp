#include "myarray.h"

#include <gtest/gtest.h>

#include <vector>

#include "numbers.h"

namespace {

std::vector<int> columns_with_storage(const myarray<int> &s) {
  std::vector<int> cols;
  for (int c = 0; c < s.colnum; c++)
    if (s.a[c] != nullptr) cols.push_back(c);
  return cols;
}

}  // namespace

TEST(Myarray, StorageAfterReallocate) {
  struct row {
    int n, history;
    std::vector<int> stored;
  };
  const std::vector<row> rows = {
      {10, 3, {0, 1, 2, 3}},
      {10, 0, {0}},
      {10, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {10, 20, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {10, -1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {0, 3, {}},
      {0, -1, {}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.n << " columns, look-back " << r.history);
    myarray<int> s(2);
    s.reallocate(5, 1);  // earlier storage is discarded
    s.reallocate(r.n, r.history);
    EXPECT_EQ(s.size(), r.n);
    EXPECT_EQ(columns_with_storage(s), r.stored);
    if (r.n == 0) {
      EXPECT_EQ(s.a, nullptr);
      EXPECT_EQ(s.mem, nullptr);
    } else {
      EXPECT_EQ(s.window_start, 0);
      EXPECT_EQ(s.window_end, r.stored.back());
    }
  }
}

TEST(Myarray, WritingPastTheWindowRecyclesTheOldestColumn) {
  myarray<int> s(3);
  s.reallocate(10, 3);
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 3; r++) s.set(c, r, 10 * c + r);
  int *oldest = s.a[0];
  s.set(4, 1, 41);
  EXPECT_EQ(s.a[4], oldest);
  EXPECT_EQ(columns_with_storage(s), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(s.window_start, 1);
  EXPECT_EQ(s.window_end, 4);
  EXPECT_EQ(s(4, 1), 41);
  EXPECT_EQ(s(4, 2), 2);  // not cleared: still column 0's value
  EXPECT_EQ(s(3, 2), 32);
}

TEST(Myarray, JumpingFarAheadLeavesStaleColumnsBehindIt) {
  myarray<int> s(1);
  s.reallocate(10, 3);
  for (int c = 0; c < 4; c++) s.set(c, 0, c);
  EXPECT_EQ(s(9, 0), 1);  // reading moves the window too
  EXPECT_EQ(s.window_start, 6);
  EXPECT_EQ(s.window_end, 9);
  EXPECT_EQ(columns_with_storage(s), (std::vector<int>{6, 7, 8, 9}));
  // Storage went round: 4<-0, 5<-1, 6<-2, 7<-3, 8<-4(0), 9<-5(1).
  EXPECT_EQ(s(6, 0), 2);
  EXPECT_EQ(s(7, 0), 3);
  EXPECT_EQ(s(8, 0), 0);
}

TEST(Myarray, FullStoreKeepsEveryColumn) {
  myarray<int> s(2);
  s.reallocate(10, -1);
  for (int c = 9; c >= 0; c--) s.set(c, 1, c * c);
  for (int c = 0; c < 10; c++) EXPECT_EQ(s(c, 1), c * c);
  EXPECT_EQ(s.window_start, 0);
  EXPECT_EQ(s.window_end, 9);
  const myarray<int> &view = s;
  EXPECT_EQ(view(3, 1), 9);
}

TEST(Myarray, NumberStoreStartsAtZeroProbability) {
  myarray<number> s(4);
  s.reallocate(6, 2);
  for (int c = 0; c < 6; c++)
    for (int r = 0; r < 4; r++) EXPECT_TRUE(s(c, r).zero()) << c << " " << r;
}

TEST(MyarrayDeathTest, ColumnsBehindTheWindowOrOutsideAreGone) {
  EXPECT_DEATH(
      {
        myarray<int> s(1);
        s.reallocate(10, 3);
        s.set(4, 0, 1);
        s(0, 0);
      },
      "col>window_end && col<colnum");
  EXPECT_DEATH(
      {
        myarray<int> s(1);
        s.reallocate(10, 3);
        s(10, 0);
      },
      "col>window_end && col<colnum");
  EXPECT_DEATH(
      {
        myarray<int> s(1);
        s.reallocate(10, -1);
        s.set(-1, 0, 1);
      },
      "col>window_end && col<colnum");
}
