// Dense multi-dimensional arrays in one row-major block (last index fastest).
// The decoder indexes them straight with a window of the coded sequence, so
// element access is inline and builds no index vector.
#ifndef QUORVANE_MATRIX_H
#define QUORVANE_MATRIX_H

#include <cassert>

template <class T>
class matrix {
 public:
  int order;  // 0: empty, owns nothing
  int size;
  int *dimensions;
  T *a;

  matrix() : order(0), size(0), dimensions(nullptr), a(nullptr) {}
  matrix(int norder, const int *ndimensions, T default_val) : matrix() {
    init_matrix(norder, ndimensions, default_val);
  }
  matrix(const matrix &) = delete;
  matrix &operator=(const matrix &) = delete;
  // Moving lets matrices live in growable arrays; the source is left empty.
  matrix(matrix &&o) noexcept : order(o.order), size(o.size), dimensions(o.dimensions), a(o.a) {
    o.order = 0;
    o.size = 0;
    o.dimensions = nullptr;
    o.a = nullptr;
  }
  ~matrix() { delete_matrix(); }

  void init_matrix(int norder, const int *ndimensions, T default_val) {
    assert(order == 0 && norder >= 1);
    // Callers bound the shapes (table order, profile length), so the count fits.
    long long product = 1;
    for (int i = 0; i < norder; i++) {
      product *= ndimensions[i];
      assert(product <= 0x7fffffff);
    }
    size = static_cast<int>(product);
    assert(size>0);
    order = norder;
    dimensions = new int[order];
    for (int i = 0; i < order; i++) dimensions[i] = ndimensions[i];
    a = new T[size];
    fill(default_val);
  }

  void delete_matrix() {
    if (order == 0) return;
    delete[] a;
    delete[] dimensions;
    a = nullptr;
    dimensions = nullptr;
    order = 0;
    size = 0;
  }

  void reinit_matrix(int norder, const int *ndimensions, T default_val) {
    delete_matrix();
    init_matrix(norder, ndimensions, default_val);
  }

  void fill(T v) {
    for (int i = 0; i < size; i++) a[i] = v;
  }

  T &operator[](const int *d) { return a[position(d)]; }
  T &operator[](const signed char *d) { return a[position(d)]; }

  T &operator()(int d1, int d2) {
    assert(order==2);
    assert(0<=d1 && d1<dimensions[0]);
    assert(0<=d2 && d2<dimensions[1]);
    return a[d1 * dimensions[1] + d2];
  }

 private:
  template <class I>
  int position(const I *d) const {
    assert(order>0);
    int pos = 0;
    for (int i = 0; i < order; i++) {
      assert(0<=d[i] && d[i]<dimensions[i]);
      pos = pos * dimensions[i] + d[i];
    }
    return pos;
  }
};

// Scratch weight matrix of a profile item: window position x base.
class double_matrix : public matrix<double> {
 public:
  double_matrix(int d1, int d2);
};

#endif
