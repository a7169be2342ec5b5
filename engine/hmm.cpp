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
      S(nullptr),
      Sgc(nullptr),
      A(nullptr),
      Other_A(nullptr),
      pre(n_cm),
      val(n_cm),
      Vh(n_m),
      BVh(n_cm),
      V(n_m),
      BV(n_cm) {}

// work arrays

void hmm::init_arrays(int newlength) {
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
  max_history++;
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

// segment scoring

// Emission product of positions m..n of the chain that is in substate j at n.
number hmm::box(int j, int m, int n, bool &too_long) {
  if (n >= m - 1) {
    if (val(n, j) > m) {
      too_long = true;
      return number();
    }
    return pre(n, j) / pre(m - 1, ph(j, n, m - 1));
  }
  return number(1.0);
}

// Best way into a segment of exactly l positions ending at i in substate j.
void hmm::c_component(int i, int j, int l, number &prob, history_item &hist, bool &too_long) {
  prob = number();
  hist.s = -1;
  hist.l = l;
  int first = i - l + 1;
  if (first <= 0) {
    too_long = true;
    return;
  }
  const state &sj = states[j];
  number component = box(j, first, i, too_long);
  assert(l % sj.period == 0 && l <= sj.m * sj.period);
  component *= sj.L->L[Sgc[i - l / 2]][l / sj.period];
  if (component.zero()) return;
  const state &entry = states[ph(j, i, first)];
  int c = gc_before(i - l);
  for (int edge = 0; edge < entry.inedges; edge++) {
    int f = entry.inedge[edge];
    number cur_prob = (entry.in[c][edge] * component) * V(i - l, f);
    if (cur_prob >= prob) {
      prob = cur_prob;
      hist.s = f;
    }
  }
}

// Viterbi

void hmm::initialize(const signed char *Seq, const signed char *GCSeq, advisor &Advisor, advisor &Other_advisor) {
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

number hmm::viterbi(int n, const signed char *Seq, const signed char *GCSeq, advisor &Advisor, advisor &Other_advisor,
                    char *Res) {
  assert(V.size() >= n + 1);
  initialize(Seq, GCSeq, Advisor, Other_advisor);
  long start_time = wall_seconds();

  // Column 0: the point before the first base, weighted by the start probabilities.
  for (int j = 0; j < m; j++) {
    Vh.set(0, j, history_item{-1, -1});
    V.set(0, j, start[Sgc[1]][j]);
  }
  for (int j = 0; j < cm; j++) {
    BVh.set(0, j, history_item{-1, -1});
    BV.set(0, j, number());
    pre.set(0, j, number(1.0));
    val.set(0, j, 1);
  }
  int last_nonzero = 0;

  for (int i = 1; i <= n; i++) {
    if (i % 500 == 0) {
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
        number max;
        history_item maxh{-1, -1};
        bool too_long = false;
        for (int l = 1; l <= sj.m - 1; l++) {
          number component;
          history_item hist;
          c_component(i, j, l * sj.period, component, hist, too_long);
          if (too_long) break;
          if (component >= max) {
            max = component;
            maxh = hist;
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
    fprintf(stderr, "\nLast non-zero position %d\n", last_nonzero);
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
  fprintf(stderr, "\rTotal time for this sequence %dmin %ds", static_cast<int>(elapsed / 60),
          static_cast<int>(elapsed % 60));
  return max;
}
