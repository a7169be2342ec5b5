// A (column, row) store over sequence positions. With a look-back h it keeps
// storage for only h+1 columns and hands the oldest column's storage to each
// new column touched beyond the window; with -1 it is a plain full array.
// Recycled columns keep stale values: users write a column before reading it.
#ifndef QUORVANE_MYARRAY_H
#define QUORVANE_MYARRAY_H

#include <cassert>
#include <cstddef>
#include <new>

#include "shared.h"

template <class T>
class myarray {
 public:
  T **a = nullptr;    // column -> its storage, null when it has none
  T *mem = nullptr;   // memcols * collength elements
  int collength;
  int colnum = 0;
  int history_size = -1;
  int window_start = 0;
  int window_end = -1;

  explicit myarray(int n) : collength(n) { assert(n >= 0); }
  ~myarray() { reallocate(0, -1); }
  myarray(const myarray &) = delete;
  myarray &operator=(const myarray &) = delete;

  void reallocate(int n, int n_history_size) {
    if (a != nullptr) {
      assert(mem && "mem");
      delete[] a;
      delete[] mem;
      a = nullptr;
      mem = nullptr;
      colnum = 0;
    }
    history_size = n_history_size;
    window_start = 0;
    window_end = -1;
    if (n == 0) return;
    assert(n > 0);
    int memcols = (n_history_size >= 0 && n_history_size < n) ? n_history_size + 1 : n;
    // Sizes come from sequence lengths and model sizes, so an impossible
    // request is reported instead of ending the process.
    size_t elems = static_cast<size_t>(memcols) * static_cast<size_t>(collength);
    mem = new (std::nothrow) T[elems];
    a = new (std::nothrow) T *[n];
    if (mem == nullptr || a == nullptr) {
      delete[] mem;
      delete[] a;
      mem = nullptr;
      a = nullptr;
      throw error("Cannot allocate %d columns of %d elements", memcols, collength);
    }
    colnum = n;
    for (int i = 0; i < n; i++)
      a[i] = i < memcols ? mem + static_cast<size_t>(i) * static_cast<size_t>(collength) : nullptr;
    window_end = memcols - 1;
  }

  void move_window(int col) {
    assert(col > window_end && col < colnum && "col>window_end && col<colnum");
    assert(history_size != -1 && "history_size!=-1");
    int memcols = window_end - window_start + 1;
    for (int i = window_end + 1; i <= col; i++) {
      int k = i - memcols;
      a[i] = a[k];
      a[k] = nullptr;
    }
    window_start += col - window_end;
    window_end = col;
  }

  void set(int col, int row, const T &x) { column(col)[row] = x; }
  const T &operator()(int col, int row) { return column(col)[row]; }

  // Read-only access cannot slide the window: the column must have storage.
  const T &operator()(int col, int row) const {
    assert(col >= window_start && col <= window_end);
    return a[col][row];
  }

  int size() const { return colnum; }

 private:
  // Storage of col; only a column without it slides the window (which also
  // rejects a column outside 0 .. colnum-1).
  T *column(int col) {
    if (static_cast<unsigned>(col) < static_cast<unsigned>(colnum)) {
      T *c = a[col];
      if (c != nullptr) return c;
    }
    move_window(col);
    return a[col];
  }
};

#endif
