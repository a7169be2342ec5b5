// Contents: construction and work arrays; external labels; segment scoring
// (box, c_component); the Viterbi recursion and traceback.
#include "hmm.h"

#include <sys/time.h>

#include <cassert>
#include <cstdio>
#include <cstring>
#include <utility>

#include "set_profile.h"

hmm::hmm(std::vector<state> n_states, const gccontent &n_gc, const dictionary &n_dict,
         std::vector<std::vector<number>> n_start, int n_m, int n_cm)
    : states(std::move(n_states)),
      gc(n_gc),
      dict(n_dict),
      start(std::move(n_start)),
      m(n_m),
      cm(n_cm),
      work(*this) {}

workspace::workspace(const hmm &n_model)
    : model(n_model),
      pre(n_model.cm),
      val(n_model.cm),
      Vh(n_model.m),
      BVh(n_model.cm),
      V(n_model.m),
      BV(n_model.cm) {}

// work arrays

int hmm::max_history() const {
  int max_history = 0;
  for (int j = 0; j < m; j++) {
    const state &s = states[j];
    int h;
    switch (s.type) {
      case 'A': h = s.o; break;
      case 'B': h = s.l; break;
      case 'C': h = s.m * s.period; break;
      default: assert(!"state of unknown type"); h = 0;
    }
    if (h > max_history) max_history = h;
  }
  return max_history + 1;
}

void workspace::init_arrays(int newlength) {
  const int max_history = model.max_history();
  V.reallocate(newlength, max_history);
  BV.reallocate(newlength, max_history);
  Vh.reallocate(newlength, -1);
  BVh.reallocate(newlength, max_history);
  pre.reallocate(newlength, max_history);
  val.reallocate(newlength, max_history);
}

char *hmm::external_labels() const {
  bool seen_label[MAX_LABEL] = {};
  for (int j = 0; j < m; j++) {
    if (states[j].type != 'B') continue;
    const profile *P = states[j].P;
    for (int c = 0; c < gc.n; c++)
      for (int k = 0; k < P->n[c]; k++)
        if (P->external[c][k]) seen_label[static_cast<unsigned char>(P->external_label[c][k])] = true;
  }
  int length = 0;
  for (bool b : seen_label) length += b;
  char *result = new char[length + 1];
  int pos = 0;
  for (int c = 0; c < MAX_LABEL; c++)
    if (seen_label[c]) result[pos++] = static_cast<char>(c);
  assert(pos == length);
  result[pos] = 0;
  return result;
}

// Viterbi

void workspace::initialize(const signed char *Seq, const signed char *GCSeq, const advisor &Advisor,
                           const advisor &Other_advisor) {
  S = Seq - 1;
  Sgc = GCSeq - 1;
  A = &Advisor;
  Other_A = &Other_advisor;
}

static long wall_seconds() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_sec;
}

number workspace::viterbi(int n, const signed char *Seq, const signed char *GCSeq, const advisor &Advisor,
                          const advisor &Other_advisor, char *Res) {
  const std::vector<state> &states = model.states;
  const int m = model.m, cm = model.cm;
  assert(V.size() >= n + 1);
  initialize(Seq, GCSeq, Advisor, Other_advisor);
  long start_time = wall_seconds();

  // Column 0: the point before the first base, weighted by the start probabilities.
  for (int j = 0; j < m; j++) {
    Vh.set(0, j, history_item{-1, -1});
    V.set(0, j, model.start[Sgc[1]][j]);
  }
  for (int j = 0; j < cm; j++) {
    BVh.set(0, j, history_item{-1, -1});
    BV.set(0, j, number());
    pre.set(0, j, number(1.0));
    val.set(0, j, 1);
  }
  int last_nonzero = 0;

  for (int i = 1; i <= n; i++) {
    if (i % 500 == 0 && !quiet) {
      long now = wall_seconds();
      long long minutes = (static_cast<long long>(now - start_time) * (n - i) / i) / 60;
      fprintf(stderr, "\rProgress: %d%% Expected time: %dmin               ",
              static_cast<int>(static_cast<long long>(i) * 100 / n), static_cast<int>(minutes));
    }

    // pre(i, j): product of the chain's emissions since its last zero; val: where that run starts.
    for (int j = 0; j < cm; j++) {
      int pj = states[j].p;
      number x = pre(i - 1, pj) * ta(j, i);
      if (x.zero()) {
        pre.set(i, j, number(1.0));
        val.set(i, j, i + 1);
      } else {
        pre.set(i, j, x);
        val.set(i, j, val(i - 1, pj));
      }
    }

    // BV(i, j): composite segments of m periods or more ending at i in j.
    for (int j = 0; j < cm; j++) {
      const state &sj = states[j];
      bool too_long = false;
      number max1;
      history_item max1h;
      c_component(i, j, sj.m * sj.period, max1, max1h, too_long);
      if (too_long) {
        BV.set(i, j, number());
        BVh.set(i, j, history_item{-1, -1});
        continue;
      }
      int back = i - sj.period;
      int q = sj.p_period;
      history_item max2h = BVh(back, q);
      bool unused = false;
      number max2 = (BV(back, q) * box(j, back + 1, i, unused)) * sj.L->g[Sgc[i - sj.m * sj.period / 2]];
      if (max2 >= max1) {
        max1 = max2;
        max1h = history_item{max2h.s, max2h.l + sj.period};
      }
      BV.set(i, j, max1);
      BVh.set(i, j, max1h);
    }

    // V(i, j) for every state.
    for (int j = 0; j < m; j++) {
      const state &sj = states[j];
      if (sj.type == 'A') {
        number t = ta(j, i);
        number max;
        int max_state = -1;
        int c = gc_before(i - 1);
        for (int edge = 0; edge < sj.inedges; edge++) {
          int f = sj.inedge[edge];
          number prob = (V(i - 1, f) * t) * sj.in[c][edge];
          if (prob >= max) {
            max = prob;
            max_state = f;
          }
        }
        V.set(i, j, max);
        Vh.set(i, j, history_item{max_state, 1});
      } else if (sj.type == 'B') {
        int l = sj.l;
        number max;
        int max_state = -1;
        if (i - l >= 0) {
          number t = tb(j, i);
          int c = gc_before(i - l);
          for (int edge = 0; edge < sj.inedges; edge++) {
            int f = sj.inedge[edge];
            number prob = (V(i - l, f) * t) * sj.in[c][edge];
            if (prob >= max) {
              max = prob;
              max_state = f;
            }
          }
        }
        V.set(i, j, max);
        Vh.set(i, j, history_item{max_state, l});
      } else {
        // Explicit lengths of 1 .. m-1 periods: c_component for each length,
        // unrolled with what does not change along l hoisted out. Same products
        // in the same order; only zero candidates are skipped, and those never
        // decide V: a zero max always yields to BV.
        number max;
        history_item maxh{-1, -1};
        const int period = sj.period;
        const int run_start = val(i, j);  // a zero emission lies before this position
        const number run = pre(i, j);
        const std::vector<std::vector<number>> &length_prob = sj.L->L;
        int before = sj.p_period;                      // substate at the position before the segment
        int entry = ph(j, i, i - period + 1);          // substate at the segment's first position
        for (int l = 1; l <= sj.m - 1; l++, before = states[before].p_period, entry = states[entry].p_period) {
          const int seg = l * period;
          const int first = i - seg + 1;
          if (first <= 0 || run_start > first) break;  // too long: before position 1, or over a zero
          number component = run / pre(first - 1, before);
          component *= length_prob[Sgc[i - seg / 2]][l];
          if (component.zero()) continue;
          const state &es = states[entry];
          const std::vector<number> &in = es.in[gc_before(i - seg)];
          number prob;
          int from = -1;
          for (int edge = 0; edge < es.inedges; edge++) {
            const int f = es.inedge[edge];
            number cur_prob = (in[edge] * component) * V(i - seg, f);
            if (cur_prob >= prob) {
              prob = cur_prob;
              from = f;
            }
          }
          if (prob >= max) {
            max = prob;
            maxh = history_item{from, seg};
          }
        }
        if (BV(i, j) >= max) {
          V.set(i, j, BV(i, j));
          Vh.set(i, j, BVh(i, j));
        } else {
          V.set(i, j, max);
          Vh.set(i, j, maxh);
        }
      }
      if (!V(i, j).zero()) last_nonzero = i;
    }
  }

  // End: any state may end the path; ties go to the higher index.
  number max;
  int max_state = -1;
  for (int j = 0; j < m; j++) {
    if (V(n, j) >= max) {
      max = V(n, j);
      max_state = j;
    }
  }
  if (max.zero()) {
    memset(Res, 'x', n);
    Res[n] = 0;
    if (!quiet) fprintf(stderr, "\nLast non-zero position %d\n", last_nonzero);
    return max;
  }

  // Traceback over Vh, which keeps every column.
  int i = n, s = max_state;
  while (i > 0) {
    history_item h = Vh(i, s);
    int curr_s = s;
    for (int k = 0; k < h.l; k++) {
      const state &cs = states[curr_s];
      Res[i - k - 1] = cs.type == 'B' ? cs.label[h.l - 1 - k] : cs.label[0];
      if (cs.type == 'C') curr_s = cs.p;
    }
    s = h.s;
    i -= h.l;
  }
  assert(i == 0);
  Res[n] = 0;
  long elapsed = wall_seconds() - start_time;
  if (!quiet)
    fprintf(stderr, "\rTotal time for this sequence %dmin %ds", static_cast<int>(elapsed / 60),
          static_cast<int>(elapsed % 60));
  return max;
}
