// A (column, row) store over sequence positions, one block of memory, row
// after row. With a look-back h shorter than the sequence each row is a ring
// buffer: it keeps a power of two (at least h+1) of columns and column c lives
// in slot c mod that number, so a new column reuses the storage of the oldest;
// with -1, or when the ring would be as long as the sequence, it keeps every
// column. Rows are contiguous so that the decoder, reading one state back
// along the sequence, walks memory in order. Reused columns keep stale
// values: users write a column before reading it.
#ifndef QUORVANE_MYARRAY_H
#define QUORVANE_MYARRAY_H

#include <cassert>
#include <cstddef>
#include <new>

#include "shared.h"

template <class T>
class myarray {
 public:
  T *mem = nullptr;       // collength rows of memcols columns, row after row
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
    const int cols = stored_columns(n, n_history_size);
    if (cols < n) mask = cols - 1;
    // Sizes come from sequence lengths and model sizes, so an impossible
    // request is reported instead of ending the process.
    size_t elems = static_cast<size_t>(cols) * static_cast<size_t>(collength);
    mem = new (std::nothrow) T[elems];
    if (mem == nullptr) throw error("Cannot allocate %d columns of %d elements", cols, collength);
    colnum = n;
    memcols = cols;
  }

  // Columns kept for n columns with look-back history: the ring, or all n.
  static int stored_columns(int n, int history) {
    if (history < 0 || history >= n - 1) return n;
    long long ring = 1;
    while (ring < static_cast<long long>(history) + 1) ring *= 2;
    return ring < n ? static_cast<int>(ring) : n;
  }

  // Row r's ring (or full row) and the slot of column c in it: no check,
  // for the decoder's inner loops.
  T *row(int r) { return mem + static_cast<size_t>(r) * static_cast<size_t>(memcols); }
  const T *row(int r) const { return mem + static_cast<size_t>(r) * static_cast<size_t>(memcols); }
  int slot(int c) const { return c & mask; }
  // Column c becomes the newest: the decoder fills columns in order.
  void advance(int c) {
    assert(c >= 0 && c < colnum && c >= newest);
    newest = c;
  }

  void set(int c, int r, const T &x) {
    assert(c >= 0 && c < colnum && c > newest - memcols && r >= 0 && r < collength);
    if (c > newest) newest = c;
    row(r)[slot(c)] = x;
  }
  // A column still stored: not older than memcols columns behind the newest written.
  const T &operator()(int c, int r) const {
    assert(c >= 0 && c < colnum && c > newest - memcols && r >= 0 && r < collength);
    return row(r)[slot(c)];
  }

  int size() const { return colnum; }

 private:
  int mask = -1;  // slot of column c: c & mask (all ones when every column is kept)
};

#endif
