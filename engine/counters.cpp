/*
 * Counts through index vectors from all zeros until inc carries out of position 0 and sets
 * finished.
 */
#include "counters.h"

rep_counter::rep_counter(int norder, int nsize)
    : order(norder), ind(new int[norder > 0 ? norder : 1]), dim(new int[norder > 0 ? norder : 1]), finished(nsize == 0) {
  for (int i = 0; i < order; i++) {
    ind[i] = 0;
    dim[i] = nsize;
  }
}

rep_counter::rep_counter(int norder, const int *ndim)
    : order(norder), ind(new int[norder > 0 ? norder : 1]), dim(new int[norder > 0 ? norder : 1]), finished(false) {
  for (int i = 0; i < order; i++) {
    ind[i] = 0;
    dim[i] = ndim[i];
    // A zero extent leaves no vector to visit.
    if (ndim[i] == 0) finished = true;
  }
}

rep_counter::~rep_counter() {
  delete[] ind;
  delete[] dim;
}

void rep_counter::inc() {
  for (int pos = order - 1; pos >= 0; pos--) {
    if (ind[pos] != dim[pos] - 1) {
      ind[pos]++;
      return;
    }
    // Wrap and carry left: with extents 2 and 3, {0,2} becomes {1,0}.
    ind[pos] = 0;
  }
  finished = true;
}
