/*
 * Shapes a two-dimensional matrix<double> of d1 rows by d2 columns, zero-filled.
 */
#include "matrix.h"

double_matrix::double_matrix(int d1, int d2) {
  int d[2] = {d1, d2};
  init_matrix(2, d, 0.0);
}
