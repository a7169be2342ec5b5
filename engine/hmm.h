// The decoding model: the assembled state array with its start and edge
// probabilities, the per-sequence work arrays, segment scoring by prefix
// products and the segment Viterbi with traceback. Owns only the work arrays;
// the model objects it points to live until the process ends.
#ifndef QUORVANE_HMM_H
#define QUORVANE_HMM_H

#include "advisor.h"
#include "data.h"
#include "dictionary.h"
#include "myarray.h"
#include "numbers.h"

#include <cassert>

#include <vector>

struct history_item {
  int s;  // state before the segment, -1 when none
  int l;  // length of the segment in positions, -1 when none
};

class hmm;

// The work arrays of one decoding and the sequence being decoded. The model
// is only read while decoding, so threads share one hmm, each decoding with a
// workspace of its own.
class workspace {
 public:
  const hmm &model;
  const signed char *S = nullptr;    // S[i]: base code at 1-based position i
  const signed char *Sgc = nullptr;  // Sgc[i]: gc level of position i
  const advisor *A = nullptr;
  const advisor *Other_A = nullptr;
  bool quiet = false;  // no progress or timing lines on standard error

  // Work arrays, (column = position 0..n, row = state). All but Vh keep a
  // window of max_history + 1 columns; Vh keeps every column for the traceback.
  myarray<number> pre;       // [position][substate] emission prefix product of the chain
  myarray<int> val;          // [position][substate] first position covered by pre
  myarray<history_item> Vh;  // [position][state] traceback of V
  myarray<history_item> BVh; // [position][substate] traceback of BV
  myarray<number> V;         // [position][state] best labelling ending with a segment of the state
  myarray<number> BV;        // [position][substate] the same, segments of m*period or more

  explicit workspace(const hmm &n_model);
  workspace(const workspace &) = delete;
  workspace &operator=(const workspace &) = delete;

  void init_arrays(int newlength);
  number viterbi(int n, const signed char *Seq, const signed char *GCSeq, const advisor &Advisor,
                 const advisor &Other_advisor, char *Res);
  number box(int j, int m, int n, bool &too_long);
  void c_component(int i, int j, int l, number &prob, history_item &hist, bool &too_long);

  inline int ph(int j, int i, int k) const;
  // gc level used for the transition into a segment that starts after
  // position pos; position 0 has no level of its own and takes position 1's.
  int gc_before(int pos) const { return Sgc[pos > 0 ? pos : 1]; }
  inline number ta(int j, int i) const;
  inline number tb(int j, int i) const;

 private:
  void initialize(const signed char *Seq, const signed char *GCSeq, const advisor &Advisor,
                  const advisor &Other_advisor);
};

// The decoding model: fixed after assembly. `work` is the engine's own
// workspace for decoding one sequence at a time.
class hmm {
 public:
  std::vector<state> states;
  const gccontent &gc;
  const dictionary &dict;
  std::vector<std::vector<number>> start;  // [gc level][state]
  int m;           // number of states
  int cm;          // number of substates: indices 0 .. cm-1

  model_objects objects;  // everything the table file created; states point into it
  workspace work;

  hmm(std::vector<state> n_states, const gccontent &n_gc, const dictionary &n_dict,
      std::vector<std::vector<number>> n_start, int n_m, int n_cm);
  hmm(const hmm &) = delete;
  hmm &operator=(const hmm &) = delete;

  void init_arrays(int newlength) { work.init_arrays(newlength); }
  number viterbi(int n, const signed char *Seq, const signed char *GCSeq, const advisor &Advisor,
                 const advisor &Other_advisor, char *Res) {
    return work.viterbi(n, Seq, GCSeq, Advisor, Other_advisor, Res);
  }
  // Columns of history the decoder reads back, plus one.
  int max_history() const;
  char *external_labels() const;
  const gccontent &get_gc() const { return gc; }
};

// Substate of j's cycle at position k <= i, when j is at position i.
inline int workspace::ph(int j, int i, int k) const {
  const std::vector<state> &states = model.states;
  int N = states[j].N;
  int r = (i - k) % N;
  if (r < 0) r += N;
  while (r-- > 0) j = states[j].p;
  return j;
}
// Emission of an A or C state at position i, with the primary evidence.
inline number workspace::ta(int j, int i) const {
  const state &s = model.states[j];
  number e = s.T->t(S + i - s.o, Sgc[i]);
  // A default advisor's factor is exactly 1: skipping it changes no bit.
  if (!A->is_default) e *= A->get_number(i, s.label[0]);
  return e;
}
// Signal of B state j ending at position i.
inline number workspace::tb(int j, int i) const {
  const state &s = model.states[j];
  int first = i - s.l + 1;
  number score = s.P->t(S + first, Sgc[i], advisor_part(Other_A, first));
  if (A->is_default) return score;
  number evidence(1.0);
  for (int k = s.l - 1; k >= 0; k--) evidence *= A->get_number(first + k, s.label[k]);
  return score * evidence;
}

// Segment scoring, inline: the decoder calls it for every length at every position.

// Emission product of positions m..n of the chain that is in substate j at n.
inline number workspace::box(int j, int m, int n, bool &too_long) {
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
inline void workspace::c_component(int i, int j, int l, number &prob, history_item &hist, bool &too_long) {
  prob = number();
  hist.s = -1;
  hist.l = l;
  int first = i - l + 1;
  if (first <= 0) {
    too_long = true;
    return;
  }
  const std::vector<state> &states = model.states;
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


#endif
