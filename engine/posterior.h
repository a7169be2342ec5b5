// Posterior probabilities under the decoding model: the forward-backward
// algorithm over the same states, explicit lengths with their geometric
// tails, gc levels and advisors as the segment Viterbi (hmm.h), in log space.
// Gives the log of the sum over every parse, the probability that the labels
// keep to a window of allowed labels, and per-position label-class
// probabilities. Memory stays bounded per sequence: the forward pass keeps
// checkpoints and the backward pass recomputes the forward a block at a time.
// Owns only its work arrays; reads the model, sequence and advisors.
#ifndef QUORVANE_POSTERIOR_H
#define QUORVANE_POSTERIOR_H

#include <cstdint>
#include <vector>

#include "advisor.h"
#include "hmm.h"

// The bit of label character c in a label mask (its index in label2char), 0
// for a character that is no label.
uint64_t label_bit(char c);
// The bits of every label character of s.
uint64_t label_mask(const char *s);

// A window of positions from..to (1-based, inclusive) with the labels each
// position may take: the event that a parse's labels keep to it.
struct label_window {
  int from = 0, to = 0;
  std::vector<uint64_t> allowed;  // [position - from]
};

struct posterior_result {
  // Log of the sum over every parse of its probability; minus_infinity when
  // the sequence has probability 0 (every other figure is then 0).
  double log_total = 0;
  // The same sum from the backward pass: the ways out of the start.
  double log_backward_total = 0;
  std::vector<double> window;              // [window]: probability in [0, 1]
  std::vector<std::vector<double>> track;  // [class][position - 1]: probability in [0, 1]
};

class posterior {
 public:
  explicit posterior(const hmm &model);
  posterior(const posterior &) = delete;
  posterior &operator=(const posterior &) = delete;

  // Columns the backward pass recomputes at once (rounded to a power of two
  // minus the model's look-back); memory grows with it and with n / it.
  int block_columns = 8192;
  // Every probability of the model and the advisors is taken to the power
  // 1 / temperature (1: the model as it is; above 1 flattens the posteriors).
  double temperature = 1;

  // Sequence and advisors as workspace::viterbi reads them. classes: a label
  // mask per class; the track holds, per class and position, the probability
  // that the position's label lies in the class (empty classes: no track).
  // Time: the forward twice over the sequence (with checkpoints, then a block
  // at a time beside the backward), the backward once, each window's columns
  // once more; memory: array_bytes.
  void run(int n, const signed char *Seq, const signed char *GCSeq, const advisor &Advisor,
           const advisor &Other_advisor, const std::vector<label_window> &windows,
           const std::vector<uint64_t> &classes, posterior_result &out);

  // Bytes run(n, ...) allocates, without the track (8 bytes per class and
  // position): the forward ring of a block, the window's ring, the
  // checkpoints of n / block_step() blocks, the backward ring, and a copy of
  // it for each window whose end the backward has passed but not its block
  // (counted once here).
  size_t array_bytes(int n) const;

 private:
  const hmm &model;
  const model_plan &plan;  // the model's own, as the decoder reads it
  int m = 0, cm = 0, nb = 0;  // states, substates, B states
  int levels = 0;             // gc levels
  int H = 0;                  // columns read back, plus one
  // Signal (B) states: their rows in T, and each one's label bits by offset.
  std::vector<int> b_index;        // [state]: row among the B states, -1 else
  std::vector<int> b_state;        // [B row]: state
  std::vector<std::vector<uint64_t>> b_label_bits;  // [B row][offset]: bit of the label
  std::vector<double> group_score;  // [plan's B group]: its score at the window ending at group_column
  std::vector<int> group_column;
  std::vector<uint64_t> label_bits;  // [state]: bit of its first label
  // Out-edges as (target, index among the target's in-edges).
  std::vector<std::vector<std::pair<int, int>>> out_edges;
  // Composites (the cycles of substates) for the track.
  std::vector<int> composite;    // [substate]: its composite's number
  std::vector<int> cycle_index;  // [substate]: its place in the cycle
  std::vector<std::vector<int>> composite_substates;  // [composite][cycle index]: substate
  int composites = 0;

  // The model's values to the power 1 / temperature (temper), by gc level:
  // start and end weights [level * m + state], in-edges [level * m + state][k],
  // explicit lengths [level * cm + substate][l] and a long segment's
  // extension by a period [level * cm + substate].
  std::vector<double> t_start, t_end, t_extension;
  std::vector<std::vector<double>> t_in, t_length;
  void temper(double new_power);
  const double *in_weights(int e, int level) const { return t_in[static_cast<size_t>(level) * m + e].data(); }
  double length_weight(int j, int level, int l) const { return t_length[static_cast<size_t>(level) * cm + j][l]; }
  double extension_weight(int j, int level) const { return t_extension[static_cast<size_t>(level) * cm + j]; }

  // The sequence of the current run; power = 1 / temperature.
  int n = 0;
  double power = 1;
  double total_scale = 0, total_rest = 0;  // log of the sum over all parses: their sum
  const signed char *S = nullptr, *G = nullptr;
  const advisor *A = nullptr, *Other = nullptr;

  // Forward columns in a ring of a power of two, each column contiguous:
  // F and Fin [slot][state], BF, pre and val [slot][substate], T [slot][B row].
  // F, Fin, BF and pre are kept relative to the column's scale, a whole
  // number: sums of a million log values would otherwise lose digits to
  // their size, and differences of whole numbers are exact.
  struct columns {
    int mask = 0;
    int m = 0, cm = 0, nb = 0;
    std::vector<double> F, Fin, BF, pre, T, E;  // E [slot][state]: emission of A and C states
    std::vector<double> scale;                   // [slot]
    std::vector<int> val;
    // [slot][word]: bit e set where Fin(c, e) is above zero.
    int words = 0;
    std::vector<uint64_t> open;
    // [state]: bit k set where Fin(c - k, state) is above zero, c the newest column.
    std::vector<uint64_t> history;
    void rebuild_history(int from, int to);
    void resize(int size, int n_m, int n_cm, int n_nb);
    size_t slot(int c) const { return static_cast<size_t>(c & mask); }
    double *f(int c) { return F.data() + slot(c) * m; }
    double *fin(int c) { return Fin.data() + slot(c) * m; }
    double *bf(int c) { return BF.data() + slot(c) * cm; }
    double *pr(int c) { return pre.data() + slot(c) * cm; }
    int *vl(int c) { return val.data() + slot(c) * cm; }
    double *t(int c) { return T.data() + slot(c) * nb; }
    double *em(int c) { return E.data() + slot(c) * m; }
    double &sc(int c) { return scale[slot(c)]; }
    uint64_t *op(int c) { return open.data() + slot(c) * words; }
    bool entered(int c, int e) { return (op(c)[e >> 6] >> (e & 63) & 1) != 0; }
    // Fin(c, .) from F(c, .) at the entry's gc level, and the open bits;
    // zero for a state whose first label is not among next_allowed.
    void ways_in(const posterior &p, int c, int level, uint64_t next_allowed);
    // Columns from..to (from >= 0) of Fin, BF, pre and val copied from o.
    void copy_from(columns &o, int from, int to);
  };
  // Backward columns: B [slot][state] and BB [slot][substate], relative to
  // the column's whole-number scale.
  struct back_columns {
    int mask = 0;
    int m = 0, cm = 0;
    std::vector<double> B, BB, scale;
    double &sc(int c) { return scale[slot(c)]; }
    void resize(int size, int n_m, int n_cm);
    size_t slot(int c) const { return static_cast<size_t>(c & mask); }
    double *b(int c) { return B.data() + slot(c) * m; }
    double *bb(int c) { return BB.data() + slot(c) * cm; }
  };
  columns block, win;
  back_columns bwd;
  std::vector<double> checkpoints;  // per block: Fin, BF, pre of H columns; val after them
  std::vector<int> checkpoint_val;
  std::vector<double> emitted, bin;  // [key]: emission of a table; [state]: Bin
  std::vector<int> context;

  int ring_size(int columns) const;
  int block_step() const;
  void emissions(int i, const label_window *w, double *e);
  double b_score(int j, int first, int last, const label_window *w);
  void initial_column(columns &c);
  void forward_column(columns &c, int i, const label_window *w);
  void pre_column(columns &c, int i);
  void backward_column(int c);
  void save_checkpoint(int block_number, int c);
  void restore_checkpoint(int block_number, int c);
  // Log of the share of the total that the parses keeping to w carry; after:
  // the backward columns from w's last position on.
  double window_log_share(const label_window &w, back_columns &after);
  // The steps of run.
  bool forward_with_checkpoints(int K, int blocks);
  struct track_sums;
  void track_column(int c, track_sums &t);
};

#endif
