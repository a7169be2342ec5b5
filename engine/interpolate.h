// Values of table entries whose index holds the wildcard (last) code of a
// dimension, computed from the entries that name each concrete code instead.
#ifndef QUORVANE_INTERPOLATE_H
#define QUORVANE_INTERPOLATE_H

#include <cassert>
#include <vector>

#include "counters.h"
#include "matrix.h"
#include "numbers.h"

const int WILDCARD_POSITION = -2;

// Arithmetic mean in probability space.
inline number average(const number *a, int n) {
  number sum;
  for (int i = 0; i < n; i++) sum += a[i];
  return sum / number(n);
}

// Positions i with mask[i] == WILDCARD_POSITION are wildcard positions. An
// entry with the last code in some of them becomes combine() of the entries
// with 0 .. last-1 in its highest such position. The counter visits those
// entries first, so every value combined is already final.
template <class T, class F>
void compute_wildcard_values(matrix<T> &m, const int *mask, F combine) {
  int max_dim = 1;
  for (int i = 0; i < m.order; i++) {
    if (mask[i] != WILDCARD_POSITION) continue;
    assert(m.dimensions[i]>1);
    if (m.dimensions[i] > max_dim) max_dim = m.dimensions[i];
  }
  std::vector<T> values(max_dim);
  matrix<bool> valid_value(m.order, m.dimensions, false);
  for (rep_counter idx(m.order, m.dimensions); !idx.finished; idx.inc()) {
    int last_wildcard = -1;
    for (int i = m.order - 1; i >= 0; i--) {
      if (mask[i] == WILDCARD_POSITION && idx.ind[i] == m.dimensions[i] - 1) {
        last_wildcard = i;
        break;
      }
    }
    if (last_wildcard >= 0) {
      int n = m.dimensions[last_wildcard];
      for (int j = 0; j < n - 1; j++) {
        idx.ind[last_wildcard] = j;
        assert(valid_value[idx.ind]);
        values[j] = m[idx.ind];
      }
      idx.ind[last_wildcard] = n - 1;
      m[idx.ind] = combine(values.data(), n - 1);
    }
    valid_value[idx.ind] = true;
  }
}

#endif
