#include "data.h"

#include <cctype>
#include <cstring>

#include "advisor.h"
#include "counters.h"

int char_to_number(char c) {
  const char *p = strchr(ALPHABET, toupper(static_cast<unsigned char>(c)));
  if (p == nullptr || *p == 0) return -1;
  return static_cast<int>(p - ALPHABET);
}

bool string_to_index(const char *string, int *a) {
  for (int i = 0; string[i] != 0; i++) {
    a[i] = char_to_number(string[i]);
    if (a[i] == -1) return false;
  }
  return true;
}

void normalize_table(matrix<number> &T) {
  int last = T.order - 1;
  number sum;
  for (rep_counter idx(T.order, ALPHABETSIZE); !idx.finished; idx.inc()) {
    if (idx.ind[last] == 0) sum = number();
    sum += T[idx.ind];
    if (idx.ind[last] == ALPHABETSIZE - 1 && !sum.zero()) {
      for (int j = 0; j < ALPHABETSIZE; j++) {
        idx.ind[last] = j;
        T[idx.ind] /= sum;
      }
      idx.ind[last] = ALPHABETSIZE - 1;
    }
  }
}

// Best weighted item; an N in the window weighs each base by AMBIGUOUS_PROB.
number profile::t(const signed char *seq, int gc, advisor_part A) {
  static const number ambiguous(AMBIGUOUS_PROB);
  number best;
  for (int i = 0; i < n[gc]; i++) {
    number prob = e[gc][i];
    if (external[gc][i]) {
      prob = prob * A.get_number(external_offset[gc][i], external_label[gc][i]);
    } else {
      const std::vector<std::array<number, 4>> &w = T[gc][i];
      for (int pos = 0; pos < l; pos++) {
        if (seq[pos] < ALPHABETSIZE) {
          prob = prob * w[pos][seq[pos]];
        } else {
          number sum;
          for (int b = 0; b < ALPHABETSIZE; b++) sum += w[pos][b] * ambiguous;
          prob = prob * sum;
        }
      }
    }
    if (best <= prob) best = prob;
  }
  return best;
}

void compute_gc(int length, const int8_t *sequence, int8_t *gc, const gccontent &levels) {
  compute_gc(length, sequence, gc, levels.n, levels.to.data());
}

model_objects::~model_objects() {
  for (table *t : tables) delete t;
  for (distribution *d : distrib) delete d;
  for (profile *p : profiles) delete p;
  delete gc;
  delete dict;
}
