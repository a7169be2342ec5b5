// Forward-backward tests on random-ish models small enough that every parse
// can be listed: the forward and backward totals against the sum over all
// parses, window probabilities and label-class tracks against the share of
// the parses that have them, blocks of any length giving the same figures,
// and a sequence of probability 0.
#include "posterior.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "random_model.h"

namespace {

// Every parse of a decoded sequence with its log probability and labels,
// scored segment by segment from the model (segment_log), with the primary
// evidence of each position's label.
struct parse {
  double score;
  std::string labels;
};

std::vector<parse> every_parse(const hmm &h, const decoding &d) {
  std::vector<parse> all;
  std::string labels(d.n, '?');
  std::function<void(int, int, double)> extend = [&](int pos, int s, double score) {
    if (pos == d.n) {
      const double end = h.end.empty() ? 0 : h.end[d.level(d.n)][s].logvalue();
      if (score + end > minus_infinity) all.push_back({score + end, labels});
      return;
    }
    for (int k = 0; k < h.states[s].outedges; k++) {
      const int t = h.states[s].outedge[k];
      const state &ts = h.states[t];
      const double edge = h.states[s].out[d.level(pos)][k].logvalue();
      if (edge == minus_infinity) continue;
      const int step = ts.type == 'C' ? ts.period : ts.type == 'B' ? ts.l : 1;
      for (int l = step; pos + l <= d.n; l += step) {
        double v = score + edge + segment_log(h, d, t, pos + l, l);
        for (int q = pos + 1, cur = t; q <= pos + l; q++) {
          const state &cs = h.states[cur];
          labels[q - 1] = cs.type == 'B' ? cs.label[q - pos - 1] : cs.label[0];
          v += d.A->get_number(q, labels[q - 1]).logvalue();
          if (cs.type == 'C') cur = cs.n;
        }
        if (v > minus_infinity) extend(pos + l, segment_end(h, t, l), v);
        if (ts.type != 'C') break;
      }
    }
  };
  for (int s = 0; s < h.m; s++) {
    const double start = h.start[d.level(1)][s].logvalue();
    if (start > minus_infinity) extend(0, s, start);
  }
  return all;
}

double log_sum_of(const std::vector<double> &logs) {
  double top = minus_infinity;
  for (double x : logs) top = std::max(top, x);
  if (top == minus_infinity) return top;
  double s = 0;
  for (double x : logs) s += std::exp(x - top);
  return top + std::log(s);
}

// Every label character the model's states carry.
std::string model_labels(const hmm &h) {
  std::string all;
  for (const state &s : h.states)
    for (char c : s.label)
      if (all.find(c) == std::string::npos) all += c;
  return all;
}

bool keeps_to(const std::string &labels, const label_window &w) {
  for (int p = w.from; p <= w.to; p++)
    if ((w.allowed[p - w.from] & label_bit(labels[p - 1])) == 0) return false;
  return true;
}

// Windows around the labels of some parses: each position allows the
// parse's label and, now and then, others or every label.
std::vector<label_window> windows_near(const std::vector<parse> &parses, const std::string &alphabet, int n,
                                       std::mt19937 &rng, int count) {
  std::vector<label_window> windows;
  for (int k = 0; k < count; k++) {
    const parse &p = parses[rng() % parses.size()];
    label_window w;
    w.from = 1 + static_cast<int>(rng() % n);
    w.to = w.from + static_cast<int>(rng() % (n - w.from + 1));
    for (int q = w.from; q <= w.to; q++) {
      uint64_t allowed = label_bit(p.labels[q - 1]);
      if (rng() % 4 == 0) allowed |= label_bit(alphabet[rng() % alphabet.size()]);
      if (k % 5 == 0) allowed = label_mask(alphabet.c_str());  // every label: probability 1
      w.allowed.push_back(allowed);
    }
    windows.push_back(w);
  }
  return windows;
}

// A random primary advisor over positions 0..n.
std::unique_ptr<advisor> random_advisor(std::mt19937 &rng, int n) {
  std::unique_ptr<advisor> a(new advisor(false));
  a->init_array(n + 1);
  a->n = n + 1;
  for (int c = 0; c <= n; c++)
    for (int r = 0; r < a->my_lab_num; r++) a->A.set(c, r, number(0.2 + (rng() % 100) / 100.0));
  return a;
}

}  // namespace

// The enumeration table: on sequences of 9 and 10 bases (long segments with
// their tails included), with and without end weights, primary evidence and
// a temperature.
TEST(Posterior, EqualsTheSharesOfEveryParse) {
  int cases = 0;
  for (unsigned seed = 100; seed < 124; seed++) {
    SCOPED_TRACE(seed);
    random_model rm = make_model(seed, 1 + seed % 3);
    if (seed % 3 == 1) rm.hmm_text += "end ig e0\nend cds e1\nend sg2 e2\nend r0 e3\n";
    if (seed % 3 == 1)
      for (const char *e : {"e0", "e1", "e2", "e3"}) rm.tab += std::string("frequency: ") + e + " 0.7 * :end\n";
    std::unique_ptr<hmm> h = build(rm.tab, rm.hmm_text);
    std::mt19937 rng(seed);
    const int n = 9 + seed % 2;
    decoding d(*h, random_sequence(rng, n), random_levels(rng, n));
    if (seed % 4 == 3) {
      d.A = random_advisor(rng, n);
      h->init_arrays(n + 1);
      h->viterbi(n, d.buffer.data() + 100, d.gc.data(), *d.A, *d.Other, d.res.data());
    }
    std::vector<parse> parses = every_parse(*h, d);
    if (parses.empty()) continue;
    cases++;
    // A temperature takes every probability to the power 1 / temperature.
    const double temperature = seed % 5 == 0 ? 1.7 : 1;
    std::vector<double> scores;
    for (parse &p : parses) scores.push_back(p.score /= temperature);
    const double total = log_sum_of(scores);

    const std::string alphabet = model_labels(*h);
    std::vector<uint64_t> classes;
    for (char c : alphabet) classes.push_back(label_bit(c));
    const std::vector<label_window> windows = windows_near(parses, alphabet, n, rng, 12);
    posterior post(*h);
    post.temperature = temperature;
    posterior_result r;
    post.run(n, d.buffer.data() + 100, d.gc.data(), *d.A, *d.Other, windows, classes, r);

    EXPECT_TRUE(close(r.log_total, total)) << r.log_total << " " << total;
    EXPECT_TRUE(close(r.log_backward_total, total)) << r.log_backward_total << " " << total;
    for (size_t w = 0; w < windows.size(); w++) {
      double share = 0;
      for (const parse &p : parses)
        if (keeps_to(p.labels, windows[w])) share += std::exp(p.score - total);
      EXPECT_NEAR(r.window[w], share, 1e-9) << "window " << windows[w].from << ".." << windows[w].to;
    }
    for (int pos = 1; pos <= n; pos++) {
      double sum = 0;
      for (size_t k = 0; k < classes.size(); k++) {
        double share = 0;
        for (const parse &p : parses)
          if (label_bit(p.labels[pos - 1]) == classes[k]) share += std::exp(p.score - total);
        EXPECT_NEAR(r.track[k][pos - 1], share, 1e-9) << "label " << alphabet[k] << " at " << pos;
        sum += r.track[k][pos - 1];
      }
      EXPECT_NEAR(sum, 1.0, 1e-9) << "at " << pos;
    }
  }
  EXPECT_GE(cases, 20);
}

// The backward pass recomputes the forward a block at a time from
// checkpoints: blocks of the least length give the figures of one block,
// windows across block boundaries and the composites' long tails included.
TEST(Posterior, BlocksOfAnyLengthGiveTheSameFigures) {
  for (unsigned seed = 200; seed < 204; seed++) {
    SCOPED_TRACE(seed);
    const int n = 600;
    random_run run(seed, 2 + seed % 3, n);
    const decoding &d = *run.d;
    ASSERT_FALSE(d.p.zero());
    std::mt19937 rng(seed);
    const std::string alphabet = model_labels(*run.h);
    // Windows of the Viterbi labels, as the front end asks them.
    std::vector<label_window> windows;
    for (int k = 0; k < 30; k++) {
      label_window w;
      w.from = 1 + static_cast<int>(rng() % n);
      w.to = std::min(n, w.from + static_cast<int>(rng() % 200));
      for (int q = w.from; q <= w.to; q++) w.allowed.push_back(label_bit(d.res[q - 1]));
      windows.push_back(w);
    }
    const std::vector<uint64_t> classes = {label_mask("012"), label_mask("x"), label_mask(alphabet.c_str())};
    posterior_result whole, blocks;
    posterior one(*run.h), many(*run.h);
    one.block_columns = 1 << 16;
    many.block_columns = 1;  // the least ring the model allows
    one.run(n, d.buffer.data() + 100, d.gc.data(), *d.A, *d.Other, windows, classes, whole);
    many.run(n, d.buffer.data() + 100, d.gc.data(), *d.A, *d.Other, windows, classes, blocks);
    EXPECT_TRUE(close(whole.log_total, blocks.log_total));
    EXPECT_TRUE(close(whole.log_total, whole.log_backward_total));
    EXPECT_TRUE(close(blocks.log_total, blocks.log_backward_total));
    double largest = 0;
    for (size_t w = 0; w < windows.size(); w++) {
      EXPECT_NEAR(whole.window[w], blocks.window[w], 1e-9);
      largest = std::max(largest, whole.window[w]);
    }
    EXPECT_GT(largest, 0.01);
    for (size_t k = 0; k < classes.size(); k++)
      for (int pos = 1; pos <= n; pos++) EXPECT_NEAR(whole.track[k][pos - 1], blocks.track[k][pos - 1], 1e-9);
    for (int pos = 1; pos <= n; pos++) EXPECT_NEAR(whole.track[2][pos - 1], 1.0, 1e-9);
  }
}

// A sequence no parse can emit: total 0, every figure 0, none NaN.
TEST(Posterior, ProbabilityZeroGivesZeros) {
  const std::string tab = "gccontent: all 0 100 :end\ntable: t all 0 A 0 C 1 G 1 T 1 :end\n";
  std::unique_ptr<hmm> h = build(tab, "state a A x t\nstart a\ntransition a a\n");
  decoding d(*h, "CCACC");
  ASSERT_TRUE(d.p.zero());
  label_window w;
  w.from = 2;
  w.to = 3;
  w.allowed = {label_bit('x'), label_bit('x')};
  posterior post(*h);
  posterior_result r;
  post.run(5, d.buffer.data() + 100, d.gc.data(), *d.A, *d.Other, {w}, {label_mask("x")}, r);
  EXPECT_EQ(r.log_total, minus_infinity);
  ASSERT_EQ(r.window.size(), 1u);
  EXPECT_EQ(r.window[0], 0.0);
  for (double p : r.track[0]) EXPECT_EQ(p, 0.0);
}

// Sums over a long sequence keep their digits: the forward and the backward
// agree on the total, and the labels of every position sum to 1 to 1e-8
// (log values of the size of the sequence, summed along it, would lose
// digits at every position; the columns keep whole-number scales instead).
TEST(Posterior, LongSequencesKeepTheirDigits) {
  const int n = 200000;
  random_run run(300, 3, n);
  const decoding &d = *run.d;
  ASSERT_FALSE(d.p.zero());
  const std::string alphabet = model_labels(*run.h);
  std::vector<uint64_t> classes;
  for (char c : alphabet) classes.push_back(label_bit(c));
  posterior post(*run.h);
  posterior_result r;
  post.run(n, d.buffer.data() + 100, d.gc.data(), *d.A, *d.Other, {}, classes, r);
  EXPECT_LT(r.log_total, -n / 2.0);
  EXPECT_NEAR(r.log_total, r.log_backward_total, 1e-12 * n);
  double worst = 0;
  for (int pos = 1; pos <= n; pos++) {
    double sum = 0;
    for (size_t k = 0; k < classes.size(); k++) sum += r.track[k][pos - 1];
    worst = std::max(worst, std::fabs(sum - 1));
  }
  EXPECT_LT(worst, 1e-8);
}
