/*
 * Checks how a matrix turns an index array or a row and column pair into an offset in its flat
 * storage, and how its shape behaves across emptying, reshaping and moving.
 */
#include "matrix.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "numbers.h"

TEST(Matrix, RowMajorPositionOfIntAndByteIndices) {
  int dims[] = {5, 5, 5};
  matrix<int> m(3, dims, 0);
  EXPECT_EQ(m.size, 125);
  for (int i = 0; i < m.size; i++) m.a[i] = i;
  // Every element holds its own offset, so the lookup reveals the computed one: (1 * 5 + 2) * 5 +
  // 3 = 38.
  int d[] = {1, 2, 3};
  EXPECT_EQ(m[d], 38);
  const signed char window[] = {1, 2, 3};
  EXPECT_EQ(m[window], 38);
  m[window] = -1;
  EXPECT_EQ(m.a[38], -1);
}

TEST(Matrix, EmptyShapeAndReshape) {
  matrix<number> m;
  EXPECT_EQ(m.order, 0);
  m.delete_matrix();
  EXPECT_EQ(m.order, 0);
  int dims[] = {5, 5};
  m.reinit_matrix(2, dims, number());
  ASSERT_EQ(m.size, 25);
  for (int i = 0; i < m.size; i++) EXPECT_TRUE(m.a[i].zero());
  int dims3[] = {2, 3, 4};
  m.reinit_matrix(3, dims3, number(1.0));
  EXPECT_EQ(m.order, 3);
  EXPECT_EQ(m.size, 24);
  EXPECT_EQ(m.dimensions[2], 4);
  // Last of 2 * 3 * 4 elements; log 1 is 0.
  EXPECT_EQ(m.a[23].logvalue(), 0.0);
  m.fill(number(0.5));
  EXPECT_DOUBLE_EQ(m.a[0].value(), 0.5);
}

TEST(Matrix, TwoDimensionalAccessAndMove) {
  double_matrix w(3, 4);
  EXPECT_EQ(w.size, 12);
  EXPECT_EQ(w(2, 3), 0.0);
  w(1, 2) = 7.5;
  EXPECT_EQ(w.a[1 * 4 + 2], 7.5);
  std::vector<double_matrix> list;
  list.push_back(std::move(w));
  list.emplace_back(1, 4);  // growing moves the first element
  // The moved-from matrix must end up without a shape.
  EXPECT_EQ(w.order, 0);
  EXPECT_EQ(list[0](1, 2), 7.5);
}
