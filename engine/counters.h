// Odometer over an index vector: visits every vector of a box in row-major
// order (position 0 most significant), the order of a matrix's flat layout.
#ifndef QUORVANE_COUNTERS_H
#define QUORVANE_COUNTERS_H

class rep_counter {
 public:
  int order;
  int *ind;  // callers may change entries inside a step if they restore them
  int *dim;
  bool finished;

  rep_counter(int norder, int nsize);
  rep_counter(int norder, const int *ndim);
  ~rep_counter();
  rep_counter(const rep_counter &) = delete;
  rep_counter &operator=(const rep_counter &) = delete;

  void inc();
};

#endif
