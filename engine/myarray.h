// A (column, row) store over sequence positions, one block of memory. With a
// look-back h shorter than the sequence it is a ring buffer: it keeps a power
// of two (at least h+1) of columns and column c lives in slot c mod that
// number, so a new column reuses the storage of the oldest; with -1, or when
// the ring would be as long as the sequence, it keeps every column. Reused
// columns keep stale values: users write a column before reading it.
#ifndef QUORVANE_MYARRAY_H
#define QUORVANE_MYARRAY_H

#include <cassert>
#include <cstddef>
#include <new>

#include "shared.h"

template <class T>
class myarray {
 public:
  T *mem = nullptr;       // memcols columns of collength rows, column after column
  int collength;          // rows
  int colnum = 0;         // columns addressed: 0 .. colnum-1
  int memcols = 0;        // columns stored
  int history_size = -1;  // columns read back behind the newest, -1: all
  int newest = -1;        // newest column written (ring mode keeps memcols up to it)

  explicit myarray(int n) : collength(n) { assert(n >= 0); }
  ~myarray() { delete[] mem; }
  myarray(const myarray &) = delete;
  myarray &operator=(const myarray &) = delete;

  void reallocate(int n, int n_history_size) {
    delete[] mem;
    mem = nullptr;
    colnum = 0;
    memcols = 0;
    mask = -1;
    newest = -1;
    history_size = n_history_size;
    if (n == 0) return;
    assert(n > 0);
    int cols = n;
    if (n_history_size >= 0 && n_history_size < n - 1) {
      long long ring = 1;
      while (ring < static_cast<long long>(n_history_size) + 1) ring *= 2;
      if (ring < n) {
        cols = static_cast<int>(ring);
        mask = cols - 1;
      }
    }
    // Sizes come from sequence lengths and model sizes, so an impossible
    // request is reported instead of ending the process.
    size_t elems = static_cast<size_t>(cols) * static_cast<size_t>(collength);
    mem = new (std::nothrow) T[elems];
    if (mem == nullptr) throw error("Cannot allocate %d columns of %d elements", cols, collength);
    colnum = n;
    memcols = cols;
  }

  // Storage of column col: no check, for the decoder's inner loops.
  T *col(int c) { return mem + static_cast<size_t>(c & mask) * static_cast<size_t>(collength); }
  const T *col(int c) const { return mem + static_cast<size_t>(c & mask) * static_cast<size_t>(collength); }

  // Storage of column c, now the newest: the decoder fills columns in order.
  T *next_col(int c) {
    assert(c >= 0 && c < colnum && c >= newest);
    newest = c;
    return col(c);
  }

  void set(int c, int row, const T &x) {
    assert(c >= 0 && c < colnum && c > newest - memcols && row >= 0 && row < collength);
    if (c > newest) newest = c;
    col(c)[row] = x;
  }
  // A column still stored: not older than memcols columns behind the newest written.
  const T &operator()(int c, int row) const {
    assert(c >= 0 && c < colnum && c > newest - memcols && row >= 0 && row < collength);
    return col(c)[row];
  }

  int size() const { return colnum; }

 private:
  int mask = -1;  // slot of column c: c & mask (all ones when every column is kept)
};

#endif
