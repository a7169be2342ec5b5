/*
 * Turns raw counts into model values by blending each estimate with a simpler one, so that sparse
 * contexts fall back on shorter ones. Tables and signal chains climb from order 0 to their full
 * order, each order serving as the prior of the next; lengths are smoothed over their neighbours
 * instead. A restricted chain is conditioned on its allowed windows and can then be passed to
 * mirror_chain for the other strand. Contexts are base-4 numbers with the oldest base first, so a
 * remainder drops old bases and a division by 4 drops the newest.
 */
#include "estimation.h"

#include <algorithm>
#include <cmath>

std::vector<std::vector<double>> table_values(const kmer_counts &k, double lower_weight, double gc_prior) {
  size_t size = k.n[0].size();
  std::vector<double> all(size, 0.0);
  for (const auto &lv : k.n)
    for (size_t i = 0; i < size; i++) all[i] += lv[i];
  // Probabilities of every order j <= k from the marginals, lowest first.
  std::vector<double> lower(4, 0.25);
  std::vector<double> values;
  for (int j = 0; j <= k.order; j++) {
    size_t sz = static_cast<size_t>(1) << (2 * (j + 1));
    std::vector<double> cnt(sz, 0.0);
    // The remainder keeps the last j + 1 bases, which sums out the older context.
    for (size_t i = 0; i < size; i++) cnt[i % sz] += all[i];
    values.assign(sz, 0.0);
    std::vector<double> prob(sz, 0.0);
    for (size_t ctx = 0; ctx < sz / 4; ctx++) {
      double total = 0;
      for (int x = 0; x < 4; x++) total += cnt[ctx * 4 + x];
      for (int x = 0; x < 4; x++) {
        // The same base after a context shorter by its oldest base. For order 0 this is always
        // entry 0, the uniform 0.25: counts 6, 2, 1, 1 with weight 2 give 6.5 for the first base
        // and probability 6.5 / 12.
        double prior = lower[(ctx * 4 + x) % (sz / 4)];
        values[ctx * 4 + x] = cnt[ctx * 4 + x] + lower_weight * prior;
        prob[ctx * 4 + x] = total + lower_weight > 0 ? values[ctx * 4 + x] / (total + lower_weight) : 0.25;
      }
    }
    lower = prob;
  }
  if (k.levels == 1) return {values};
  std::vector<std::vector<double>> out;
  for (const auto &lv : k.n) {
    std::vector<double> v(size);
    // After the loop `lower` holds the full-order probabilities pooled over the levels, so a level
    // with few counts leans on all of them.
    for (size_t i = 0; i < size; i++) v[i] = lv[i] + gc_prior * lower[i];
    out.push_back(v);
  }
  return out;
}

std::vector<std::vector<double>> values_under_parent(const kmer_counts &k,
                                                     const std::vector<std::vector<double>> &parent, double weight) {
  std::vector<std::vector<double>> out;
  for (size_t lv = 0; lv < k.n.size(); lv++) {
    // A parent with fewer levels lends its last one to the rest. The parent must not be empty and
    // must have the same order, since both are read at the same index.
    const auto &pv = parent[std::min(lv, parent.size() - 1)];
    std::vector<double> v(k.n[lv].size());
    for (size_t ctx = 0; ctx + 4 <= v.size(); ctx += 4) {
      double total = pv[ctx] + pv[ctx + 1] + pv[ctx + 2] + pv[ctx + 3];
      for (size_t x = 0; x < 4; x++) v[ctx + x] = k.n[lv][ctx + x] + weight * (total > 0 ? pv[ctx + x] / total : 0.25);
    }
    out.push_back(v);
  }
  return out;
}

std::vector<double> length_values(std::vector<double> h, int m, bool with_tail, const train_options &o, double &g) {
  if (static_cast<int>(h.size()) <= m) h.resize(m + 1, 0.0);
  double tail = 0, excess = 0;
  for (size_t k = m; k < h.size(); k++) tail += h[k], excess += h[k] * (k - m);
  // The geometric tail has mean g / (1 - g) beyond m. With m = 10 and lengths 10, 12 and 14 the
  // mean excess is 2, so g = 2/3.
  g = tail > 0 && with_tail ? (excess / tail) / (1.0 + excess / tail) : 0.0;
  std::vector<double> v(m + 1, 0.0);
  int width = static_cast<int>(o.smooth);
  for (int k = 1; k < (with_tail ? m : m + 1); k++) {
    double sum = 0, wsum = 0;
    for (int d = -width; d <= width; d++) {
      int j = k + d;
      if (j < 1 || j >= static_cast<int>(h.size())) continue;
      // Triangular weights: a width of 1 gives 1, 2, 1. Dividing by the weights actually used
      // keeps values near the ends from being pulled down.
      double wt = width + 1 - std::abs(d);
      sum += wt * h[j];
      wsum += wt;
    }
    v[k] = (wsum > 0 ? sum / wsum : 0.0) + o.pseudo;
  }
  // Entry m stands for exactly m periods, the tail's first term; the factor 1 - g leaves the rest
  // of the tail to the self-loop, so it must not be smoothed like the others.
  if (with_tail) v[m] = tail * (1.0 - g) + o.pseudo * (1.0 - g);
  // Without any data (and no pseudocount) every explicit length is equally likely.
  if (std::all_of(v.begin(), v.end(), [](double x) { return x == 0; })) std::fill(v.begin() + 1, v.end(), 1.0);
  return v;
}

std::vector<std::vector<double>> table_estimate(const kmer_counts &k, const train_options &o, bool coding) {
  // A negative coding_prior means that none is set.
  return table_values(k, coding && o.coding_prior >= 0 ? o.coding_prior : o.pseudo, o.gc_prior);
}

bool is_stop_entry(size_t idx, int order, bool reverse) {
  if (order < 2) return false;
  // The three newest bases are the lowest digits, so older context is ignored: 50 = 3*16 + 0*4 + 2
  // reads as TAG.
  int x = static_cast<int>(idx % 4), c1 = static_cast<int>(idx / 4 % 4), c2 = static_cast<int>(idx / 16 % 4);
  if (!reverse) return c2 == 3 && ((c1 == 0 && (x == 0 || x == 2)) || (c1 == 2 && x == 0));
  return x == 0 && ((c2 == 3 && c1 == 3) || (c2 == 1 && c1 == 3) || (c2 == 3 && c1 == 1));
}

namespace {

size_t pow4(int e) { return static_cast<size_t>(1) << (2 * e); }

}  // namespace

window_chain restricted_chain(const std::vector<std::vector<double>> &kmers, int k, int offset, int length,
                              const std::vector<unsigned> &allowed, const std::map<int, int> &fixed,
                              const train_options &o) {
  window_chain c;
  c.order = k;
  c.q.resize(length);
  for (int p = 0; p < length; p++) {
    // Position p has only p bases before it inside the window, so the context grows from 0 up to
    // k.
    const int cp = std::min(p, k);
    const std::vector<double> &n = kmers[offset + p];
    // Orders 0 .. cp at this position, each context's counts (the bases
    // before the window summed out) plus the lower order's estimate.
    std::vector<double> lower(4, 0.25);
    for (int j = 0; j <= cp; j++) {
      std::vector<double> cnt(pow4(j + 1), 0.0), prob(pow4(j + 1), 0.0);
      for (size_t i = 0; i < n.size(); i++) cnt[i % cnt.size()] += n[i];
      for (size_t ctx = 0; ctx < pow4(j); ctx++) {
        double total = 0;
        for (int b = 0; b < 4; b++) total += cnt[ctx * 4 + b];
        // Order 0 as the weight matrix: counts plus the pseudocount.
        const double prior = j == 0 ? 4 * o.pseudo : o.signal_prior;
        // At order 0 the prior 4 * pseudo times 0.25 adds one pseudocount per base.
        for (int b = 0; b < 4; b++) {
          double v = cnt[ctx * 4 + b] + prior * lower[(ctx * 4 + b) % pow4(j)];
          prob[ctx * 4 + b] = total + prior > 0 ? v / (total + prior) : 0.25;
        }
      }
      lower = prob;
    }
    auto fx = fixed.find(p);
    for (size_t i = 0; i < lower.size(); i++) {
      const int b = static_cast<int>(i % 4);
      if (fx != fixed.end()) lower[i] = fx->second == b ? 1.0 : 0.0;
      // Applied after the fixed base, so a fixed base that is not allowed leaves the position
      // without mass.
      if (!(allowed[p] >> b & 1u)) lower[i] = 0.0;
    }
    c.q[p] = lower;
  }
  // Mass of the allowed continuations from each context, right to left; the
  // chain conditioned on staying allowed moves by q times the mass reached.
  std::vector<double> after(1, 1.0);
  for (int p = length - 1; p >= 0; p--) {
    const int cp = std::min(p, k), next = p + 1 < length ? std::min(p + 1, k) : 0;
    std::vector<double> mass(pow4(cp), 0.0);
    std::vector<double> &q = c.q[p];
    for (size_t i = 0; i < q.size(); i++) {
      // `after` is indexed by the context of the next position, which is the tail of this context
      // plus its base. The masses must be summed before they divide q. With order 0 and allowed
      // masses 0.9 and 0.5 at two positions, the weight becomes 0.45.
      q[i] *= after[i % pow4(next)];
      mass[i / 4] += q[i];
    }
    for (size_t i = 0; i < q.size(); i++) q[i] = mass[i / 4] > 0 ? q[i] / mass[i / 4] : 0.0;
    after = mass;
  }
  c.weight = after[0];
  return c;
}

window_chain mirror_chain(const window_chain &c) {
  const int l = static_cast<int>(c.q.size()), k = c.order;
  // Marginal of the min(p, k) + 1 bases ending at p, left to right.
  std::vector<std::vector<double>> m(l);
  for (int p = 0; p < l; p++) {
    m[p] = c.q[p];
    if (p == 0) continue;
    const int cp = std::min(p, k);
    std::vector<double> before(pow4(cp), 0.0);  // the cp bases before p
    // The previous marginal can hold one base more than the context needs; the remainder sums out
    // the oldest one.
    for (size_t i = 0; i < m[p - 1].size(); i++) before[i % pow4(cp)] += m[p - 1][i];
    for (size_t i = 0; i < m[p].size(); i++) m[p][i] *= before[i / 4];
  }
  window_chain r;
  r.order = k;
  r.weight = c.weight;
  r.q.resize(l);
  for (int p = 0; p < l; p++) {
    // Base p given the d bases after it: the joint of p .. p+d from the
    // marginal ending at p+d.
    const int d = std::min(l - 1 - p, k);
    std::vector<double> joint(pow4(d + 1), 0.0);
    for (size_t i = 0; i < m[p + d].size(); i++) joint[i % pow4(d + 1)] += m[p + d][i];
    std::vector<double> &q = r.q[l - 1 - p];
    q.assign(pow4(d + 1), 0.0);
    for (size_t i = 0; i < joint.size(); i++) {
      // i: base p (most significant), then the d bases after it; mirrored:
      // their complements from p+d down, then p's complement.
      size_t mirrored = 0;
      // Taking the digits from the lowest up reverses the order, and 3 - x complements a base: AC,
      // index 1, becomes GT, index 2*4 + 3 = 11.
      for (int j = 0; j <= d; j++) mirrored = mirrored * 4 + (3 - i / pow4(j) % 4);
      double rest = 0;
      // Sums over base p with the bases after it held fixed, which turns the joint into a
      // conditional; a context that never occurs gets 0.
      for (int b = 0; b < 4; b++) rest += joint[i % pow4(d) + b * pow4(d)];
      q[mirrored] = rest > 0 ? joint[i] / rest : 0.0;
    }
  }
  return r;
}
