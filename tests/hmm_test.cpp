// Decoder tests through the API: work array sizes, decision bits, external labels, the gc
// level of the entry into the first segment, and properties on random-ish
// models: segment scores against direct products, the returned probability
// against an independent rescoring of its traceback and against an
// exhaustive forward search.
#include "hmm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "model_files.h"
#include "random_model.h"

// ------------------------------------------------------------------ tests

TEST(WorkArrays, RingsFromTheLongestLookBack) {
  std::string lengths;
  for (int k = 0; k < 1000; k++) lengths += " 1";
  const std::string tab = "gccontent: all 0 100 :end\n"
                          "table: o5 all 5 :end\ntable: o0 all 0 A 1 C 1 G 1 T 1 :end\n"
                          "distribution: len * period: 3 g: 0 m: 1000 minus: 0" + lengths + " :end\n"
                          "profile: sig * length: 7 string: 1 ACGTACG :end\n";
  struct window_case {
    const char *what;
    std::string hmm;
    int newlength, history, stored;
  };
  const std::vector<window_case> cases = {
      {"composite of 3000 bases", "state a A x o5\nstate cds C len c\nstate c A 0 o0\nstate s B bbbbbbb sig\nstart a\n",
       5000, 3001, 4096},
      {"composite, short sequence: full arrays",
       "state a A x o5\nstate cds C len c\nstate c A 0 o0\nstate s B bbbbbbb sig\nstart a\n", 2001, 3001, 2001},
      {"composite, ring as long as the sequence: full arrays",
       "state a A x o5\nstate cds C len c\nstate c A 0 o0\nstate s B bbbbbbb sig\nstart a\n", 4000, 3001, 4000},
      {"A states of order 5", "state a A x o5\nstate b A x o0\nstart a\n", 100, 6, 8},
      {"signal of 7 over order 5", "state a A x o5\nstate s B bbbbbbb sig\nstart a\n", 100, 8, 16},
  };
  for (const window_case &c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<hmm> h = build(tab, c.hmm);
    const size_t predicted = h->work.array_bytes(c.newlength);  // before anything is allocated
    h->init_arrays(c.newlength);
    size_t allocated = static_cast<size_t>(c.newlength) * h->work.decision_bytes();
    for (myarray<number> *a : {&h->work.V, &h->work.BV, &h->work.pre}) {
      EXPECT_EQ(a->history_size, c.history);
      EXPECT_EQ(a->colnum, c.newlength);
      EXPECT_EQ(a->memcols, c.stored);
      allocated += static_cast<size_t>(a->memcols) * a->collength * sizeof(number);
    }
    EXPECT_EQ(h->work.val.history_size, c.history);
    EXPECT_EQ(h->work.val.memcols, c.stored);
    allocated += static_cast<size_t>(h->work.val.memcols) * h->work.val.collength * sizeof(int);
    EXPECT_EQ(predicted, allocated);
  }
}

// Decisions take a few bits per state: an in-edge index where a state has
// more than one in-edge, and for a substate its explicit length, the long
// segment's in-edge and the tail bit. Fields never straddle two words.
TEST(WorkArrays, DecisionBitsPerPosition) {
  const std::string tab = "gccontent: all 0 100 :end\n"
                          "table: t all 0 A 1 C 1 G 1 T 1 :end\n"
                          "distribution: len * period: 3 g: 0.5 m: 4 minus: 0 1 1 1 1 :end\n"
                          "profile: sig * length: 2 string: 1 AC :end\n";
  struct bits_case {
    const char *what;
    std::string hmm;
    size_t bytes;
  };
  const std::vector<bits_case> cases = {
      {"one A state, one in-edge: nothing to store", "state a A x t\nstart a\ntransition a a\n", 8},
      {"three in-edges: 2 bits", "state a A x t\nstate b A x t\nstate c A x t\nstart a\n"
       "transition a a\ntransition b a\ntransition c a\n", 8},
      {"a substate: length 2 bits, tail 1 bit",
       "state a A x t\nstate cds C len c\nstate c A 0 t\nstart a\ntransition a c\ntransition c a\n", 8},
  };
  for (const bits_case &c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<hmm> h = build(tab, c.hmm);
    EXPECT_EQ(h->work.decision_bytes(), c.bytes);
  }
  // 40 A states with 40 in-edges each: 6 bits each, ten fields a word.
  std::string many = "start a0\n";
  for (int k = 0; k < 40; k++) many += "state a" + std::to_string(k) + " A x t\n";
  for (int k = 0; k < 40; k++)
    for (int f = 0; f < 40; f++) many += "transition a" + std::to_string(f) + " a" + std::to_string(k) + "\n";
  std::unique_ptr<hmm> h = build(tab, many);
  EXPECT_EQ(h->work.decision_bytes(), 4 * sizeof(uint64_t));
}

TEST(ExternalLabels, DistinctAndSortedOrEmpty) {
  const std::string tab = "gccontent: low 0 50 high 51 100 :end\n"
                          "table: t low 0 A 1 :end\ntable: t high 0 A 1 :end\n"
                          "profile: p1 low length: 2 external: 1 k 0 string: 1 AC external: 1 B 1 :end\n"
                          "profile: p1 high length: 2 external: 1 b 0 :end\n"
                          "profile: p2 * length: 1 external: 1 k 0 external: 1 b 3 :end\n"
                          "profile: plain * length: 1 string: 1 A :end\n";
  struct ext_case {
    std::string hmm, expected;
  };
  for (const ext_case &c : std::vector<ext_case>{
           {"state a A x t\nstart a\n", ""},
           {"state a A x t\nstate s B b plain\nstart a\n", ""},
           {"state a A x t\nstate s B bb p1\nstate r B b p2\nstart a\n", "Bbk"},
           {"state a A x t\nstate r B b p2\nstart a\n", "bk"}}) {
    SCOPED_TRACE(c.hmm);
    std::unique_ptr<hmm> h = build(tab, c.hmm);
    char *ext = h->external_labels();
    EXPECT_EQ(std::string(ext), c.expected);
    delete[] ext;
  }
}

// The in-edge into a segment that starts at position 1 takes the gc level of
// position 1, like the start probabilities: the low level would give 0.5 x 0.3.
TEST(Viterbi, EntryAtPositionOneUsesTheLevelOfPositionOne) {
  const std::string tab = "gccontent: low 0 50 high 51 100 :end\n"
                          "frequency: s 0.3 low :end\nfrequency: s 0.7 high :end\n"
                          "frequency: f 0.5 low :end\nfrequency: f 0.25 high :end\n"
                          "table: t low 0 A 1 :end\ntable: t high 0 A 1 :end\n"
                          "distribution: len * period: 1 g: 0 m: 1 minus: 0 1 :end\n"
                          "profile: p * length: 1 string: 1 A :end\n";
  for (const std::string &entered : {std::string("state j A x t\n"), std::string("state j B x p\n"),
                                     std::string("state cds C len j\nstate j A x t\n")}) {
    SCOPED_TRACE(entered);
    std::unique_ptr<hmm> h = build(tab, "state z A x t\nstart z s\n" + entered + "transition z j f\n", false);
    decoding d(*h, "A", {1});
    EXPECT_TRUE(close(d.p.logvalue(), std::log(0.7 * 0.25))) << d.p.logvalue();
    EXPECT_EQ(d.labels(), "x");
  }
}

// box over every segment of every chain equals the product of its emissions;
// a zero emission inside the segment reports too_long.
TEST(SegmentScore, PrefixQuotientEqualsDirectProduct) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    int n = 200;
    random_run run(seed, 100, n);  // windows of 301 columns: a sequence of 200 keeps them all
    hmm *h = run.h.get();
    const decoding &d = *run.d;
    int zero_segments = 0, checked = 0;
    for (int j = 0; j < h->cm; j++)
      for (int b = 1; b <= n; b++) {
        double direct = 0;
        int cur = j;
        for (int a = b; a >= 1; a--) {
          const state &s = h->states[cur];
          number t = s.T->t(d.S() + a - s.o, d.level(a));
          direct = t.zero() ? minus_infinity : direct + t.logvalue();
          cur = s.p;
          bool too_long = false;
          number got = h->work.box(j, a, b, too_long);
          checked++;
          if (direct == minus_infinity) {
            zero_segments++;
            ASSERT_TRUE(too_long) << j << " " << a << " " << b;
            ASSERT_TRUE(got.zero());
          } else {
            ASSERT_FALSE(too_long) << j << " " << a << " " << b;
            ASSERT_TRUE(close(got.logvalue(), direct)) << j << " " << a << " " << b;
          }
        }
        bool too_long = false;
        EXPECT_EQ(h->work.box(j, b + 1, b, too_long).logvalue(), 0.0);  // empty segment
        EXPECT_FALSE(too_long);
      }
    EXPECT_GT(zero_segments, 0);
    EXPECT_GT(checked - zero_segments, 0);
  }
}

// The returned probability is the product of the scores along the returned
// traceback, rescored segment by segment from the model; the labels follow
// the segments. Sequences are longer than the windows, so columns recycle.
TEST(Viterbi, ResultEqualsRescoredTraceback) {
  for (unsigned seed = 10; seed < 16; seed++) {
    SCOPED_TRACE(seed);
    int n = 700;
    random_run run(seed, 2 + seed % 4, n);
    hmm *h = run.h.get();
    const decoding &d = *run.d;
    ASSERT_FALSE(d.p.zero());
    int end_state = 0;
    for (int j = 0; j < h->m; j++)
      if (h->work.V(n, j) >= h->work.V(n, end_state)) end_state = j;
    double total = 0;
    std::string labels(n, '?');
    int i = n, s = end_state, segments = 0, composite_positions = 0;
    std::set<char> types;
    while (i > 0) {
      history_item hi = h->work.decision(i, s);
      ASSERT_GE(hi.l, 1);
      ASSERT_LE(hi.l, i);
      ASSERT_GE(hi.s, 0);
      const state &st = h->states[s];
      int entry = s;
      if (st.type == 'C')
        for (int k = 1; k < hi.l; k++) entry = h->states[entry].p;
      ASSERT_EQ(segment_end(*h, entry, hi.l), s);
      int first = i - hi.l + 1;
      for (int k = first, cur = entry; k <= i; k++) {
        const state &cs = h->states[cur];
        labels[k - 1] = cs.type == 'B' ? cs.label[k - first] : cs.label[0];
        if (cs.type == 'C') cur = cs.n;
      }
      total += segment_log(*h, d, entry, i, hi.l) + edge_log(*h, hi.s, entry, d.level(first - 1));
      types.insert(st.type);
      if (st.type == 'C') composite_positions += hi.l;
      segments++;
      s = hi.s;
      i = first - 1;
    }
    total += h->start[d.level(1)][s].logvalue();
    EXPECT_TRUE(close(total, d.p.logvalue())) << total << " " << d.p.logvalue();
    EXPECT_EQ(d.labels(), labels);
    EXPECT_GT(segments, 1);
    EXPECT_GT(composite_positions, 0);
  }
}

// The best log score over every segmentation, found by a forward search that
// scores each candidate segment directly (composites of any length, the tail
// included).
double best_of_all_segmentations(const hmm &h, const decoding &d) {
  const int n = d.n;
  // best[pos][s]: best log score of positions pos+1..n after a segment of s ending at pos.
  std::vector<std::vector<double>> best(n + 1, std::vector<double>(h.m, minus_infinity));
  for (int s = 0; s < h.m; s++) best[n][s] = h.end.empty() ? 0 : h.end[d.level(n)][s].logvalue();
  for (int pos = n - 1; pos >= 0; pos--)
    for (int s = 0; s < h.m; s++)
      for (int k = 0; k < h.states[s].outedges; k++) {
        int t = h.states[s].outedge[k];
        double edge = h.states[s].out[d.level(pos)][k].logvalue();
        const state &ts = h.states[t];
        int step = ts.type == 'C' ? ts.period : ts.type == 'B' ? ts.l : 1;
        for (int l = step; pos + l <= n; l += step) {
          double v = edge + segment_log(h, d, t, pos + l, l) + best[pos + l][segment_end(h, t, l)];
          if (v > best[pos][s]) best[pos][s] = v;
          if (ts.type != 'C') break;
        }
      }
  double expected = minus_infinity;
  for (int s = 0; s < h.m; s++) expected = std::max(expected, h.start[d.level(1)][s].logvalue() + best[0][s]);
  return expected;
}

// On short sequences the result equals the best over every segmentation.
TEST(Viterbi, ResultIsTheBestOfAllSegmentations) {
  for (unsigned seed = 20; seed < 30; seed++) {
    SCOPED_TRACE(seed);
    random_run run(seed, 2 + seed % 3, 40);
    const double expected = best_of_all_segmentations(*run.h, *run.d);
    ASSERT_NE(expected, minus_infinity);
    EXPECT_TRUE(close(expected, run.d->p.logvalue())) << expected << " " << run.d->p.logvalue();
  }
}

// With end statements the path's last state weighs in: a composite's
// substates end with its weight, a state without one cannot end the path.
TEST(Viterbi, EndWeightsWeighTheLastState) {
  for (unsigned seed = 60; seed < 70; seed++) {
    SCOPED_TRACE(seed);
    random_model rm = make_model(seed, 2 + seed % 3);
    rm.hmm_text += "end ig e0\nend cds e1\nend sg2 e2\nend r0 e3\n";
    std::mt19937 rng(seed);
    for (int k = 0; k < 4; k++)
      for (const char *lev : {"low", "high"})
        rm.tab += "frequency: e" + std::to_string(k) + " " + std::to_string(std::uniform_real_distribution<double>(
                                                                 1e-6, 1)(rng)) + " " + lev + " :end\n";
    std::unique_ptr<hmm> h = build(rm.tab, rm.hmm_text);
    ASSERT_EQ(h->end.size(), 2u);
    int ends = 0;
    for (int j = 0; j < h->m; j++) ends += !h->end[0][j].zero();
    EXPECT_EQ(ends, 6);  // ig, the three substates of cds, sg2, r0
    std::string seq = random_sequence(rng, 40);
    decoding d(*h, seq, random_levels(rng, 40));
    const double expected = best_of_all_segmentations(*h, d);
    if (expected == minus_infinity) {
      EXPECT_TRUE(d.p.zero());
      continue;
    }
    EXPECT_TRUE(close(expected, d.p.logvalue())) << expected << " " << d.p.logvalue();
  }
}

// Signal windows whose items all require some bases are settled from bit
// histories of the bases read, up to 63 positions back, and by testing the
// window beyond: a 70-base signal requiring A at its first base (69 back), C
// at its 40th and G at its last, and a 5-base one requiring T or C at its
// third, decode as the search over every segmentation scores them.
TEST(Viterbi, SignalConsensusNearAndFarBack) {
  std::string tab = "gccontent: all 0 100 :end\nfrequency: f 0.5 * :end\nfrequency: stay 0.95 * :end\n"
                    "table: t all 0 A 0.3 C 0.2 G 0.2 T 0.3 :end\n"
                    "profile: long * length: 70\n";
  for (const char *weight : {"0.6", "0.4"}) {
    tab += std::string("  pwm: ") + weight;
    for (int pos = 0; pos < 70; pos++)
      for (char b : std::string("ACGT"))
        if ((pos != 0 || b == 'A') && (pos != 39 || b == 'C') && (pos != 69 || b == 'G'))
          tab += std::string(" ") + b + " " + std::to_string(pos) + (b == 'A' ? " 0.4" : " 0.2");
    tab += " :end\n";
  }
  tab += ":end\nprofile: short * length: 5\n  pwm: 1";
  for (int pos = 0; pos < 5; pos++)
    for (char b : std::string(pos == 2 ? "CT" : "ACGT")) tab += std::string(" ") + b + " " + std::to_string(pos) + " 0.25";
  tab += " :end\n:end\n";
  const std::string hmm_text = "state ig A x t\nstate lg B " + std::string(70, 's') + " long\nstate sh B yyyyy short\n"
                               "start ig f\ntransition ig ig stay\ntransition ig lg f\ntransition ig sh f\n"
                               "transition lg ig f\ntransition sh ig f\n";
  std::unique_ptr<hmm> h = build(tab, hmm_text);
  std::mt19937 rng(7);
  for (int run = 0; run < 6; run++) {
    std::string seq;
    for (int k = 0; k < 90; k++) seq += "ACGT"[rng() % 4];
    // A window that meets every requirement, and near misses of it.
    std::string window = "A" + std::string(38, 'T') + "C" + std::string(29, 'A') + "G";
    if (run % 3 == 1) window[39] = 'G';
    if (run % 3 == 2) window[0] = 'T';
    seq += window;
    for (int k = 0; k < 20; k++) seq += "ACGT"[rng() % 4];
    decoding d(*h, seq);
    const double expected = best_of_all_segmentations(*h, d);
    EXPECT_TRUE(close(expected, d.p.logvalue())) << run << ": " << expected << " " << d.p.logvalue();
  }
}

// Explicit lengths reaching back up to 64 positions are tried from a bit
// history of the positions their entry can be reached from; longer ones
// without it. Both sides of that limit (19 to 22 codons after the one-codon
// minimum: 57 to 66 positions) find the best segmentation.
TEST(Viterbi, ExplicitLengthsAroundTheSixtyFourPositionHistory) {
  for (int cds_m : {20, 22, 23}) {
    for (unsigned seed = 50; seed < 53; seed++) {
      SCOPED_TRACE(testing::Message() << "m " << cds_m << " seed " << seed);
      random_run run(seed, cds_m, 160);
      const double expected = best_of_all_segmentations(*run.h, *run.d);
      ASSERT_NE(expected, minus_infinity);
      EXPECT_TRUE(close(expected, run.d->p.logvalue())) << expected << " " << run.d->p.logvalue();
    }
  }
}

// Workspaces of their own decode with one shared, unchanged model: the same
// labels and probability as the model's own workspace, whatever order they
// run in and whichever record each decoded before.
TEST(Viterbi, WorkspacesShareOneModel) {
  for (unsigned seed : {40u, 41u}) {
    SCOPED_TRACE(seed);
    int n = 600;
    random_run run(seed, 3, n);
    const hmm &model = *run.h;
    const decoding &d = *run.d;
    workspace first(model), second(model);
    std::vector<char> res1(n + 1), res2(n + 1);
    second.init_arrays(n / 2 + 1);  // a shorter record before
    second.viterbi(n / 2, d.buffer.data() + 100, d.gc.data(), *d.A, *d.Other, res2.data());
    second.init_arrays(n + 1);
    first.init_arrays(n + 1);
    number p2 = second.viterbi(n, d.buffer.data() + 100, d.gc.data(), *d.A, *d.Other, res2.data());
    number p1 = first.viterbi(n, d.buffer.data() + 100, d.gc.data(), *d.A, *d.Other, res1.data());
    EXPECT_EQ(p1.logvalue(), d.p.logvalue());
    EXPECT_EQ(p2.logvalue(), d.p.logvalue());
    EXPECT_EQ(std::string(res1.data()), d.labels());
    EXPECT_EQ(std::string(res2.data()), d.labels());
  }
}

// The model plan that the decoder and the forward-backward read, against a
// walk along each cycle: the substates at the entry of, before and at the end
// of every length; the steps repeating after their cycle with the bits of
// their lengths; one emission per (table, order); the B states grouped by
// profile.
TEST(ModelPlan, LengthsEmissionsAndGroupsAgainstTheCycles) {
  for (int cds_m : {3, 22, 23}) {
    SCOPED_TRACE(cds_m);
    random_run run(60, cds_m, 50);
    const hmm &h = *run.h;
    const model_plan &p = h.plan;
    auto walk = [&](int j, long long k, bool back) {
      for (long long r = 0; r < k; r++) j = back ? h.states[j].p : h.states[j].n;
      return j;
    };
    bool short_reach = true;
    for (int j = 0; j < h.cm; j++) {
      const state &s = h.states[j];
      short_reach = short_reach && static_cast<long long>(s.m - 1) * s.period <= 64;
      EXPECT_EQ(p.after_period[j], walk(j, s.period, false));
      for (int l = 1; l <= s.m; l++) {
        const long long length = static_cast<long long>(l) * s.period;
        EXPECT_EQ(p.entry_of[j][l], walk(j, length - 1, true)) << j << " " << l;
        EXPECT_EQ(p.before_of[j][l], walk(j, length, true)) << j << " " << l;
        EXPECT_EQ(p.end_of[j][l], walk(j, length - 1, false)) << j << " " << l;
      }
      const size_t cycle = p.steps[j].size();
      ASSERT_GT(cycle, 0u);
      uint64_t lengths = 0;
      for (int l = 1; l <= std::max(s.m, static_cast<int>(2 * cycle)); l++) {
        const model_plan::step &st = p.steps[j][(l - 1) % cycle];
        EXPECT_EQ(st.entry, walk(j, static_cast<long long>(l) * s.period - 1, true)) << j << " " << l;
        EXPECT_EQ(st.before, walk(j, static_cast<long long>(l) * s.period, true)) << j << " " << l;
        if (p.short_reach && l < s.m) {
          EXPECT_NE(st.lengths >> (l * s.period - 1) & 1, 0u) << j << " " << l;
          lengths |= 1ULL << (l * s.period - 1);
        }
      }
      uint64_t all = 0;
      for (const model_plan::step &st : p.steps[j]) all |= st.lengths;
      EXPECT_EQ(all, p.short_reach ? lengths : 0);
    }
    EXPECT_EQ(p.short_reach, short_reach);
    for (int a = 0; a < h.m; a++)
      for (int b = 0; b < h.m; b++) {
        const state &x = h.states[a], &y = h.states[b];
        if (x.type == 'B' || y.type == 'B') {
          EXPECT_EQ(x.type == 'B' && y.type == 'B' && x.P == y.P,
                    p.b_group_of[a] >= 0 && p.b_group_of[a] == p.b_group_of[b]);
          continue;
        }
        EXPECT_EQ(p.emission_of[a] == p.emission_of[b], x.T == y.T && x.o == y.o) << a << " " << b;
      }
    for (int j = 0; j < h.m; j++) {
      const state &s = h.states[j];
      if (s.type == 'B') {
        EXPECT_EQ(p.emission_of[j], -1);
        const std::vector<int> &group = p.b_groups[p.b_group_of[j]];
        EXPECT_NE(std::find(group.begin(), group.end(), j), group.end());
        continue;
      }
      ASSERT_GE(p.emission_of[j], 0);
      EXPECT_EQ(p.emission_order[p.emission_of[j]], s.o);
      for (int c = 0; c < p.levels; c++)
        EXPECT_EQ(p.emission_table[static_cast<size_t>(p.emission_of[j]) * p.levels + c], s.T->T[c].a);
    }
  }
}
