// The decoding model: the assembled state array with its start and edge
// probabilities; the per-sequence workspace with its windowed arrays, the
// decisions of every position, segment scoring by prefix products and the
// segment Viterbi with its traceback. Owns only the work arrays; the model
// objects it points to live until the process ends.
#ifndef QUORVANE_HMM_H
#define QUORVANE_HMM_H

#include "advisor.h"
#include "data.h"
#include "dictionary.h"
#include "model_plan.h"
#include "myarray.h"
#include "numbers.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

struct history_item {
  int s;  // state before the segment, -1 when none
  int l;  // length of the segment in positions, -1 when none
};

class hmm;

// The work arrays of one decoding and the sequence being decoded. The model
// is only read while decoding, so threads share one hmm, each decoding with a
// workspace of its own.
//
// The recursion keeps probabilities only for the last columns it reads back
// (ring buffers). For the traceback it keeps, per position and state, only
// the decision taken: the index of the chosen in-edge; for a substate the
// chosen explicit length (or none: the long segment) and the in-edge of the
// long segment's entry; and one bit telling whether the long segment is a
// shorter one extended by a period. Tail lengths are rebuilt from those bits.
class workspace {
 public:
  const hmm &model;
  const signed char *S = nullptr;    // S[i]: base code at 1-based position i
  const signed char *Sgc = nullptr;  // Sgc[i]: gc level of position i
  const advisor *A = nullptr;
  const advisor *Other_A = nullptr;
  bool quiet = false;  // no progress or timing lines on standard error

  // Ring buffers, (column = position 0..n, row = state), max_history() columns or more.
  myarray<number> pre;  // [position][substate] emission product of the chain since its last zero
  myarray<int> val;     // [position][substate] first position covered by pre
  myarray<number> V;    // [position][state] best labelling ending with a segment of the state
  myarray<number> BV;   // [position][substate] the same, segments of m*period or more

  explicit workspace(const hmm &n_model);
  workspace(const workspace &) = delete;
  workspace &operator=(const workspace &) = delete;

  void init_arrays(int newlength);
  number viterbi(int n, const signed char *Seq, const signed char *GCSeq, const advisor &Advisor,
                 const advisor &Other_advisor, char *Res);
  // The segment that V(i, s) ends with, from the stored decisions: the state
  // before it and its length. Only for V(i, s) > 0 after viterbi.
  history_item decision(int i, int s) const;
  // Bytes of decisions stored per position.
  size_t decision_bytes() const { return static_cast<size_t>(words) * sizeof(uint64_t); }
  // Bytes init_arrays(newlength) allocates where no longer sequence came
  // before: the rings and the decisions of every position.
  size_t array_bytes(int newlength) const;

  // Emission product of positions m..n of the chain that is in substate j at
  // n, through the decoder's own segment quotient (1 for an empty segment);
  // too_long when a zero emission lies inside. Columns m-1 and n must still be
  // in the rings.
  number box(int j, int m, int n, bool &too_long) const;
  // gc level used for the transition into a segment that starts after
  // position pos; position 0 has no level of its own and takes position 1's.
  int gc_before(int pos) const { return Sgc[pos > 0 ? pos : 1]; }

 private:
  // A bit field of a position's decision words.
  struct field {
    int word = 0;
    int shift = 0;
    uint64_t mask = 0;
  };
  // What the decoder needs of a state, laid out once per model.
  struct plan {
    field choice;     // A, B: in-edge; C: 0 for the long segment, else explicit length in periods
    field edge;       // C: in-edge into the explicit segment's entry
    field long_edge;  // C: in-edge into the long segment's entry
    field tail;       // C: 1 when the long segment extends the one a period before
    int long_entry = 0, long_before = 0;    // C: substates at the long segment's first position and before it
    int short_entry = 0, short_before = 0;  // C: the same for one period
    int long_sources = 0;                   // C: the long segment entry's sources in `sources_of`
    uint64_t long_open = 0;                 // C: its bit in `open`, 0 when m periods reach back over 64
  };
  // One explicit length of a substate (the model plan's step) with the
  // in-edges of its entry; lengths a cycle of period steps apart share it.
  struct step {
    int before;                // substate at the position before the segment
    int entry;                 // substate at the segment's first position
    int inedges;               // the entry's in-edges: their number,
    const int *from;           // sources
    const number *const *in;   // and probabilities by gc level
    int sources;               // index of the entry's source list in `sources_of`
    uint64_t lengths;          // bit l*period-1 for each explicit length l of this step
  };
  std::vector<plan> plans;
  std::vector<std::vector<step>> steps;  // [substate][(length in periods - 1) mod cycle]
  int levels = 0;                        // gc levels
  std::vector<const number *> in_of;     // [state * levels + level]: in-edge probabilities
  std::vector<const number *> len_of;    // [substate * levels + level]: explicit length probabilities
  std::vector<double> emitted;           // [emission of the model plan]: at the current position
  std::vector<int> context;              // [order]: table index of the bases ending at the current position
  bool exotic = false;                   // some model value is infinite above 1 or NaN
  std::vector<int> label_row;            // [state]: row of its label in the primary advisor, -1 none
  int evidence_column = -1;              // primary advisor's column at the current position, -1 none
  std::vector<char> unit_column;         // [stored column]: every label has probability 1 there
  std::vector<int> evidence_upto;        // [position]: positions before it whose column is not unit
  // Which explicit segments can be entered at all: for each distinct list of
  // in-edge sources, bit b of `open` tells whether some source is above zero
  // b+1 positions back. Used when every explicit length reaches back at most
  // 64 positions (`short_reach`).
  std::vector<std::vector<int>> sources_of;
  std::vector<uint64_t> open;
  bool short_reach = false;
  std::vector<int> a_states;                 // top-level A states
  // The signal windows' consensus test from bit histories: for each distinct
  // mask of bases that all items of some profile weigh 0 at a window
  // position, bit d of `missed_at` tells whether the base d positions back is
  // one of them. A window misses its consensus when a history meets its
  // pattern: `consensus` [group * levels + level] holds (mask, bits) pairs.
  // Groups whose required positions reach 64 or more back test the window.
  std::vector<unsigned> miss_masks;
  std::vector<uint64_t> missed_at;
  std::vector<std::vector<std::pair<int, uint64_t>>> consensus;
  std::vector<char> consensus_by_window;     // [group]
  int words = 0;                             // decision words per position
  struct free_words {
    void operator()(uint64_t *p) const { std::free(p); }
  };
  // [position][word], allocated cleared; positions 1..dirty may hold an
  // earlier record's decisions.
  std::unique_ptr<uint64_t[], free_words> decisions;
  int dirty = 0;
  size_t decision_capacity = 0;              // positions the decision store holds

  // The planning steps of the constructor, in their order.
  void plan_decisions();
  void plan_views();
  void plan_explicit_lengths();
  void plan_consensus();
  void plan_scratch();

  void initialize(const signed char *Seq, const signed char *GCSeq, const advisor &Advisor,
                  const advisor &Other_advisor);
  template <bool guard>
  void fill_column(int i, bool &nonzero);
  uint64_t get(int i, const field &f) const {
    return (decisions[static_cast<size_t>(i) * words + f.word] >> f.shift) & f.mask;
  }
  // Emission of an A or C state at the current position, with the primary evidence.
  template <bool guard>
  double ta(int j) const;
  int back_steps(int j, long long k) const;
  void mark_open(int i);
  // Labels Res[0..n-1] of the best path that ends in end_state at n.
  void traceback(int n, int end_state, char *Res) const;
};

// The decoding model: fixed after assembly. `work` is the engine's own
// workspace for decoding one sequence at a time.
class hmm {
 public:
  std::vector<state> states;
  const gccontent &gc;
  const dictionary &dict;
  std::vector<std::vector<number>> start;  // [gc level][state]
  // Weight of ending the path in a state, [gc level of the last base][state];
  // empty: every state ends with weight 1.
  std::vector<std::vector<number>> end;
  int m;           // number of states
  int cm;          // number of substates: indices 0 .. cm-1

  model_objects objects;  // everything the table file created; states point into it
  // Laid out once; read by every workspace and by the forward-backward.
  const model_plan plan;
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

#endif
