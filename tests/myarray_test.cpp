/*
 * Checks a column store that keeps either every column or only a ring of recent ones: how large it
 * becomes, which columns share a slot, what a fresh cell holds and which accesses abort. Each test
 * fixes the row count in the constructor and calls reallocate before touching a cell, since that
 * call sets the column range and the look-back.
 */
#include "myarray.h"

#include <gtest/gtest.h>

#include <vector>

#include "numbers.h"

TEST(Myarray, StorageAfterReallocate) {
  struct row {
    int n, history, memcols;
  };
  // A look-back of 3 needs 4 columns, the current one and 3 before it; 4 needs 5, rounded up to 8;
  // 8 needs 9, and as 16 exceeds 10, all 10 are kept. A look-back of -1 asks for every column.
  const std::vector<row> rows = {
      {10, 3, 4},    // a ring of the next power of two
      {10, 4, 8},
      {10, 0, 1},
      {10, 8, 10},   // a ring of 16 would be longer than the sequence
      {10, 9, 10},
      {10, 20, 10},
      {10, -1, 10},
      {0, 3, 0},
      {0, -1, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.n << " columns, look-back " << r.history);
    myarray<int> s(2);
    s.reallocate(5, 1);  // earlier storage is discarded
    s.reallocate(r.n, r.history);
    EXPECT_EQ(s.size(), r.n);
    EXPECT_EQ(s.memcols, r.memcols);
    if (r.n == 0) {
      EXPECT_EQ(s.mem, nullptr);
    }
  }
}

TEST(Myarray, RingColumnsShareSlotsMemcolsApart) {
  myarray<int> s(3);
  s.reallocate(10, 3);
  ASSERT_EQ(s.memcols, 4);
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 3; r++) s.set(c, r, 10 * c + r);
  EXPECT_EQ(s.slot(4), s.slot(0));
  // Slots repeat every 4 columns: 9 mod 4 = 1.
  EXPECT_EQ(s.slot(9), 1);
  EXPECT_EQ(s.row(2), s.row(0) + 8);  // rows of 4 columns, one after the other
  s.set(4, 1, 41);
  EXPECT_EQ(s(4, 1), 41);
  EXPECT_EQ(s(4, 2), 2);  // not cleared: still column 0's value
  EXPECT_EQ(s(3, 2), 32);
  EXPECT_EQ(s(1, 0), 10);  // the oldest column still stored
  // Moving on without writing leaves the cells alone, so slot 5 mod 4 = 1 still holds the 10 set
  // for column 1.
  s.advance(5);
  EXPECT_EQ(s.newest, 5);
  EXPECT_EQ(s.row(0)[s.slot(5)], 10);  // column 1's storage
}

TEST(Myarray, FullStoreKeepsEveryColumn) {
  myarray<int> s(2);
  s.reallocate(10, -1);
  // Filled from the last column down, an order in which a ring would lose columns.
  for (int c = 9; c >= 0; c--) s.set(c, 1, c * c);
  for (int c = 0; c < 10; c++) EXPECT_EQ(s(c, 1), c * c);
  const myarray<int> &view = s;
  EXPECT_EQ(view(3, 1), 9);
}

TEST(Myarray, NumberStoreStartsAtZeroProbability) {
  myarray<number> s(4);
  s.reallocate(6, 2);
  for (int c = 0; c < 6; c++)
    for (int r = 0; r < 4; r++) EXPECT_TRUE(s(c, r).zero()) << c << " " << r;
}

#ifndef NDEBUG
// Needs assert compiled in, as the expected texts are the failed conditions. With 4 slots and
// newest at 4, column 0 fails because 0 > 4 - 4 is false.
TEST(MyarrayDeathTest, ColumnsBehindTheRingOrOutsideAreGone) {
  EXPECT_DEATH(
      {
        myarray<int> s(1);
        s.reallocate(10, 3);
        s.set(4, 0, 1);
        s(0, 0);
      },
      "c > newest - memcols");
  EXPECT_DEATH(
      {
        myarray<int> s(1);
        s.reallocate(10, 3);
        s(10, 0);
      },
      "c < colnum");
  EXPECT_DEATH(
      {
        myarray<int> s(1);
        s.reallocate(10, -1);
        s.set(-1, 0, 1);
      },
      "c >= 0");
}
#endif
