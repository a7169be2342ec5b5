#include "data.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "advisor.h"
#include "counters.h"

int char_to_number(char c) {
  const int k = base_code(c);
  return k < ALPHABETSIZE ? k : -1;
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

void profile::find_zeros(row_pool *pool) {
  row_pool own;
  if (pool == nullptr) pool = &own;
  auto is_tame = [](number x) { return !std::isnan(x.val) && x.val != std::numeric_limits<double>::infinity(); };
  tame = true;
  for (const std::vector<number> &level : e)
    for (number x : level) tame = tame && is_tame(x);
  for (const auto &level : T)
    for (const auto &item : level)
      for (const auto &column : item)
        for (number x : column) tame = tame && is_tame(x);
  for (const auto &level : W)
    for (const auto &item : level)
      for (number x : item) tame = tame && is_tame(x);
  zero_at.assign(T.size(), {});
  W4.assign(T.size(), {});
  W4_blocks.clear();
  for (size_t g = 0; g < T.size(); g++) {
    zero_at[g].resize(T[g].size());
    W4[g].resize(T[g].size());
    for (size_t i = 0; i < T[g].size(); i++) {
      const int k = item_order(static_cast<int>(g), static_cast<int>(i));
      if (k > 0 && tame) {
        const size_t stride4 = static_cast<size_t>(1) << (2 * (k + 1));
        for (size_t pos = 0; pos < T[g][i].size(); pos++) {
          std::vector<double> row(stride4, 0.0);
          for (size_t idx = 0; idx < stride4; idx++) {
            size_t idx5 = 0, place = 1;
            for (size_t x = idx; place < static_cast<size_t>(wam_stride(k)); x >>= 2, place *= ALPHABETSIZE + 1)
              idx5 += (x & 3) * place;
            row[idx] = W[g][i][pos * wam_stride(k) + idx5].val;
          }
          std::string bytes(reinterpret_cast<const char *>(row.data()), row.size() * sizeof(double));
          auto &block = (*pool)[bytes];
          if (!block) block = std::make_shared<const std::vector<double>>(std::move(row));
          W4_blocks.push_back(block);
          W4[g][i].push_back(block->data());
        }
      }
      for (int pos = 0; pos < static_cast<int>(T[g][i].size()); pos++) {
        unsigned mask = 0;
        if (k == 0) {
          for (int b = 0; b < ALPHABETSIZE; b++)
            if (T[g][i][pos][b].zero()) mask |= 1u << b;
        } else {
          // A base is known to score 0 when it does after every context.
          const number *w = &W[g][i][static_cast<size_t>(pos) * wam_stride(k)];
          const int contexts = wam_stride(std::min(pos, k) - 1);
          mask = (1u << ALPHABETSIZE) - 1;
          for (int ctx = 0; ctx < contexts; ctx++)
            for (int b = 0; b < ALPHABETSIZE; b++)
              if (!w[ctx * (ALPHABETSIZE + 1) + b].zero()) mask &= ~(1u << b);
        }
        if (mask != 0) zero_at[g][i].emplace_back(pos, mask);
      }
    }
  }
  zero_in_all.assign(T.size(), {});
  reads_evidence.assign(T.size(), 0);
  for (size_t g = 0; g < T.size(); g++) {
    bool bases = false;
    for (bool x : external[g]) {
      bases = bases || !x;
      if (x) reads_evidence[g] = 1;
    }
    if (!bases) continue;
    std::vector<unsigned> mask(l, (1u << ALPHABETSIZE) - 1);
    for (size_t i = 0; i < zero_at[g].size(); i++) {
      if (external[g][i]) continue;
      const auto &item = zero_at[g][i];
      std::vector<unsigned> zero(l, 0);
      for (const std::pair<int, unsigned> &z : item) zero[z.first] = z.second;
      for (int pos = 0; pos < l; pos++) mask[pos] &= zero[pos];
    }
    for (int pos = 0; pos < l; pos++)
      if (mask[pos] != 0) zero_in_all[g].emplace_back(pos, mask[pos]);
  }
}

int wam_stride(int k) {
  int s = 1;
  for (int j = 0; j <= k; j++) s *= ALPHABETSIZE + 1;
  return s;
}

// Each base's share at an N in the window.
static const number ambiguous_weight(AMBIGUOUS_PROB);

// The same for a window without N from the compact copy: the index keeps the
// last k + 1 bases, two bits each.
static number wam_sum(number prob, const double *const *w, int l, int k, const signed char *seq) {
  const unsigned mask = (1u << (2 * (k + 1))) - 1;
  unsigned idx = 0;
  double v = prob.val;
  for (int pos = 0; pos < l; pos++) {
    idx = ((idx << 2) | static_cast<unsigned>(seq[pos])) & mask;
    v += w[pos][idx];
  }
  prob.val = v;
  return prob;
}

// The weight array's product along the window: the context index keeps the
// codes of the last min(pos, k) bases, N included (its entries hold means).
static number wam_product(number prob, const number *w, int l, int k, const signed char *seq, bool tame) {
  const int stride = wam_stride(k), drop = stride / (ALPHABETSIZE + 1);
  auto code = [&](int pos) { return seq[pos] < ALPHABETSIZE ? seq[pos] : CHARACTER_N; };
  int idx = 0;
  double v = prob.val;
  for (int pos = 0; pos < l; pos++, w += stride) {
    idx = idx * (ALPHABETSIZE + 1) + code(pos);
    if (tame) {
      v += w[idx].val;
    } else {
      prob = prob * w[idx];
      if (prob.zero()) return prob;
    }
    if (pos >= k) idx -= code(pos - k) * drop;
  }
  if (tame) prob.val = v;
  return prob;
}

// A consensus base missed scores the window 0 at once, as all the items would.
number profile::t(const signed char *seq, int gc, advisor_part A) const {
  return misses_required(seq, gc) ? evidence_items(gc, A) : items(seq, gc, A);
}

number profile::evidence_items(int gc, advisor_part A) const {
  number best;
  if (static_cast<size_t>(gc) >= reads_evidence.size() || !reads_evidence[gc]) return best;
  for (int i = 0; i < n[gc]; i++) {
    if (!external[gc][i]) {
      // The item scores 0 here; items keeps best as it is then.
      if (best <= number()) best = number();
      continue;
    }
    const number prob = e[gc][i] * A.get_number(external_offset[gc][i], external_label[gc][i]);
    if (best <= prob) best = prob;
  }
  return best;
}

// Best weighted item; an N in the window weighs each base by AMBIGUOUS_PROB.
number profile::items(const signed char *seq, int gc, advisor_part A) const {
  number best;
  int clean = -1;  // the window holds no N; known once a weight array item needs it
  for (int i = 0; i < n[gc]; i++) {
    number prob = e[gc][i];
    if (external[gc][i]) {
      prob = prob * A.get_number(external_offset[gc][i], external_label[gc][i]);
    } else {
      // Such an item's product would be exactly 0, which never changes best:
      // 0 only replaces a best that is 0 already.
      bool zero = false;
      if (static_cast<size_t>(gc) < zero_at.size())
        for (const std::pair<int, unsigned> &z : zero_at[gc][i]) {
          const int code = seq[z.first];
          if (code < ALPHABETSIZE && (z.second >> code & 1u)) {
            zero = true;
            break;
          }
        }
      if (zero) {
        if (best <= number()) best = number();
        continue;
      }
      if (item_order(gc, i) > 0) {
        if (clean < 0) {
          clean = 1;
          for (int pos = 0; pos < l; pos++) clean &= seq[pos] < ALPHABETSIZE;
        }
        if (clean && static_cast<size_t>(gc) < W4.size() && !W4[gc][i].empty())
          prob = wam_sum(prob, W4[gc][i].data(), l, order[gc][i], seq);
        else
          prob = wam_product(prob, W[gc][i].data(), l, order[gc][i], seq, tame);
        if (best <= prob) best = prob;
        continue;
      }
      const std::vector<std::array<number, 4>> &w = T[gc][i];
      if (tame) {
        // No weight is +inf or NaN, so adding the logarithms as plain doubles
        // gives the very bits of the product (-inf absorbs as 0 does).
        double v = prob.val;
        for (int pos = 0; pos < l; pos++) {
          const int code = seq[pos];
          if (code < ALPHABETSIZE) {
            v += w[pos][code].val;
          } else {
            number sum;
            for (int b = 0; b < ALPHABETSIZE; b++) sum += w[pos][b] * ambiguous_weight;
            v += sum.val;
          }
        }
        prob.val = v;
        if (best <= prob) best = prob;
        continue;
      }
      for (int pos = 0; pos < l; pos++) {
        if (seq[pos] < ALPHABETSIZE) {
          prob = prob * w[pos][seq[pos]];
        } else {
          number sum;
          for (int b = 0; b < ALPHABETSIZE; b++) sum += w[pos][b] * ambiguous_weight;
          prob = prob * sum;
        }
        if (prob.zero()) break;  // zero absorbs the remaining factors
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
