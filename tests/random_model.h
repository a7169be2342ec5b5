// Random-ish decoding models, sequences and gc levels for the decoder's and
// the forward-backward's tests, and segment scores computed directly from
// the model (independently of the decoder's prefix products).
#ifndef QUORVANE_TESTS_RANDOM_MODEL_H
#define QUORVANE_TESTS_RANDOM_MODEL_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hmm.h"
#include "model_files.h"


inline std::unique_ptr<hmm> build(const std::string &tab, const std::string &hmm_text, bool normalize = true) {
  model_files f(tab, hmm_text);
  try {
    return std::unique_ptr<hmm>(f.in->init_hmm(normalize));
  } catch (const error &e) {
    ADD_FAILURE() << e.msg;
    throw;
  }
}

inline signed char code(char c) {
  const char *p = strchr("ACGT", c);
  return p != nullptr ? static_cast<signed char>(p - "ACGT") : 4;
}

// One decoding run, with the buffers the model points into while it is inspected.
struct decoding {
  std::vector<signed char> buffer;  // 100 codes 4, then the sequence
  std::vector<signed char> gc;      // level of positions 1..n at index 0..n-1
  std::unique_ptr<advisor> A, Other;
  std::vector<char> res;
  number p;
  int n;

  decoding(hmm &h, const std::string &seq, std::vector<signed char> levels = {}) : n(static_cast<int>(seq.size())) {
    buffer.assign(100, 4);
    for (char c : seq) buffer.push_back(code(c));
    gc = levels.empty() ? std::vector<signed char>(n, 0) : levels;
    char *ext = h.external_labels();
    A.reset(new advisor(true));
    Other.reset(new advisor(true, ext));
    delete[] ext;
    res.assign(n + 1, '?');
    h.work.quiet = true;
    h.init_arrays(n + 1);
    p = h.viterbi(n, buffer.data() + 100, gc.data(), *A, *Other, res.data());
  }
  std::string labels() const { return std::string(res.data()); }
  const signed char *S() const { return buffer.data() + 99; }  // S()[i]: base at position i
  int level(int i) const { return gc[(i > 0 ? i : 1) - 1]; }   // position 0 takes position 1's level
};

// ---------------------------------------------------------------- random-ish models

struct random_model {
  std::string tab, hmm_text;
};

inline std::string bases_of(int k, int len) {
  std::string s;
  for (int i = 0; i < len; i++, k /= 4) s = "ACGT"[k % 4] + s;
  return s;
}

// Two gc levels; an A state, three composites (three substates of period 3,
// one substate of period 1, two substates of period 3) and two signals, with
// random edges between them. Substate tables hold some zero entries.
inline random_model make_model(unsigned seed, int cds_m) {
  std::mt19937 rng(seed);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto pick = [&](int k) { return static_cast<int>(rng() % k); };
  random_model r;
  r.tab = "gccontent: low 0 50 high 51 100 :end\n";
  std::string &t = r.tab;
  int run_m = 1 + pick(3), two_m = 1 + pick(3);
  struct comp {
    const char *name;
    int period, m;
  };
  for (const comp &c : {comp{"cds_len", 3, cds_m}, comp{"run_len", 1, run_m}, comp{"two_len", 3, two_m}})
    for (const char *lev : {"low", "high"}) {
      t += std::string("distribution: ") + c.name + " " + lev + " period: " + std::to_string(c.period) +
           " g: " + std::to_string(uniform(0.2, 0.9)) + " m: " + std::to_string(c.m) + " minus: 0";
      for (int k = 0; k < c.m; k++) t += " " + std::to_string(uniform(0.05, 1));
      t += " :end\n";
    }
  struct tab_spec {
    const char *name;
    int max_order;
    bool zeros;
  };
  const std::vector<tab_spec> tables = {{"ig_tab", 2, false}, {"c0_tab", 2, true}, {"c1_tab", 2, true},
                                        {"c2_tab", 2, true},  {"r0_tab", run_m, true}, {"t0_tab", 2, true},
                                        {"t1_tab", 2, true}};
  for (const tab_spec &ts : tables) {
    int o = pick(std::min(ts.max_order, 2) + 1);
    for (const char *lev : {"low", "high"}) {
      t += std::string("table: ") + ts.name + " " + lev + " " + std::to_string(o) + "\n";
      int count = 1 << (2 * (o + 1));
      for (int k = 0; k < count; k++)
        t += "  " + bases_of(k, o + 1) + " " + std::to_string(ts.zeros && pick(12) == 0 ? 0.0 : uniform(0.1, 1)) + "\n";
      t += ":end\n";
    }
  }
  for (int len : {2, 3})
    for (const char *lev : {"low", "high"}) {
      t += "profile: sig" + std::to_string(len) + " " + lev + " length: " + std::to_string(len) + "\n";
      std::string pattern;
      for (int k = 0; k < len; k++) pattern += "ACGT"[pick(4)];
      t += "  string: " + std::to_string(uniform(0.1, 1)) + " " + pattern + "\n  pwm: " + std::to_string(uniform(0.1, 1));
      for (int pos = 0; pos < len; pos++)
        for (char b : std::string("ACGT")) t += std::string(" ") + b + " " + std::to_string(pos) + " " + std::to_string(uniform(0, 1));
      t += " :end\n:end\n";
    }
  std::string &h = r.hmm_text;
  h = "state ig A x ig_tab\n"
      "state cds C cds_len c0 c1 c2\nstate c0 A 0 c0_tab\nstate c1 A 1 c1_tab\nstate c2 A 2 c2_tab\n"
      "state sg2 B bd sig2\n"
      "state run C run_len r0\nstate r0 A i r0_tab\n"
      "state two C two_len t0 t1\nstate t0 A 3 t0_tab\nstate t1 A 4 t1_tab\n"
      "state sg3 B aIa sig3\n"
      "start ig s0\nstart sg2 s1\n";
  const std::vector<std::vector<std::string>> units = {{"ig"}, {"c0", "c1", "c2"}, {"r0"}, {"t0", "t1"}, {"sg2"}, {"sg3"}};
  int nfreq = 2;
  std::set<std::pair<std::string, std::string>> seen;
  for (size_t u = 0; u < units.size(); u++)
    for (size_t v = 0; v < units.size(); v++) {
      if (u != 0 && v != 0 && pick(2) == 0) continue;
      const std::string &from = units[u][pick(static_cast<int>(units[u].size()))];
      const std::string &to = units[v][pick(static_cast<int>(units[v].size()))];
      if (!seen.insert({from, to}).second) continue;
      h += "transition " + from + " " + to + " s" + std::to_string(nfreq++) + "\n";
    }
  for (int f = 0; f < nfreq; f++)
    for (const char *lev : {"low", "high"})
      t += "frequency: s" + std::to_string(f) + " " + std::to_string(uniform(0.05, 1)) + " " + lev + " :end\n";
  return r;
}

inline std::string random_sequence(std::mt19937 &rng, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += rng() % 50 == 0 ? 'N' : "ACGT"[rng() % 4];
  return s;
}

inline std::vector<signed char> random_levels(std::mt19937 &rng, int n) {
  std::vector<signed char> gc;
  signed char level = 0;
  while (static_cast<int>(gc.size()) < n) {
    int block = 1 + static_cast<int>(rng() % 40);
    for (int k = 0; k < block && static_cast<int>(gc.size()) < n; k++) gc.push_back(level);
    level = static_cast<signed char>(1 - level);
  }
  return gc;
}

// A random model decoded on a random sequence of n bases with random gc levels.
struct random_run {
  std::unique_ptr<hmm> h;
  std::unique_ptr<decoding> d;
  random_run(unsigned seed, int cds_m, int n) {
    random_model rm = make_model(seed, cds_m);
    h = build(rm.tab, rm.hmm_text);
    std::mt19937 rng(seed);
    std::string seq = random_sequence(rng, n);
    d.reset(new decoding(*h, seq, random_levels(rng, n)));
  }
};

// ------------------------------------------------- independent segment scores

// Probability of the edge f -> t at gc level c, from f's out-edges.
inline double edge_log(const hmm &h, int f, int t, int c) {
  const state &s = h.states[f];
  for (int k = 0; k < s.outedges; k++)
    if (s.outedge[k] == t) return s.out[c][k].logvalue();
  return minus_infinity;
}

// Log score of a segment of state `last` (the substate at its end for a
// composite) covering positions first..i: emissions and length probability,
// without the entry edge. Composite substates are walked forward from `entry`.
inline double segment_log(const hmm &h, const decoding &d, int entry, int i, int l) {
  int first = i - l + 1;
  const state &e = h.states[entry];
  if (e.type == 'B') {
    number t = e.P->t(d.S() + first, d.level(i), advisor_part(d.Other.get(), first));
    return t.logvalue();
  }
  double sum = 0;
  int cur = entry;
  for (int k = first; k <= i; k++) {
    const state &s = h.states[cur];
    sum += s.T->t(d.S() + k - s.o, d.level(k)).logvalue();
    if (s.type == 'C') cur = s.n;
  }
  if (e.type == 'A') return sum;
  int P = e.period, M = e.m, periods = l / P;
  const distribution &L = *e.L;
  if (periods <= M) return sum + L.L[d.level(i - l / 2)][periods].logvalue();
  int base_end = i - (periods - M) * P;
  sum += L.L[d.level(base_end - M * P / 2)][M].logvalue();
  for (int k = 1; k <= periods - M; k++) sum += L.g[d.level(base_end + k * P - M * P / 2)].logvalue();
  return sum;
}

// Substate at the end of a segment of length l entered at entry.
inline int segment_end(const hmm &h, int entry, int l) {
  int cur = entry;
  if (h.states[entry].type == 'C')
    for (int k = 1; k < l; k++) cur = h.states[cur].n;
  return cur;
}

inline bool close(double a, double b) { return std::fabs(a - b) <= 1e-9 * (1 + std::fabs(a)); }
#endif
