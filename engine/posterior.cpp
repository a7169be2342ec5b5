// The forward-backward algorithm, in the order of this file:
//   arithmetic       log-sum-exp
//   planning         the model's cycles, edges and emissions laid out once
//   forward          one column: emissions, prefix products, long and explicit segments, A and B states
//   backward         one column: ways into each segment, then the states before them
//   windows          the forward under a window's labels, joined to the backward at its end
//   run              checkpoints, blocks recomputed from the end, the label-class track, in named steps
#include "posterior.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <map>

#include "set_profile.h"

// ---------------------------------------------------------- arithmetic

namespace {

const double NEG = minus_infinity;

// A sum of probabilities given as logs, with the largest term factored out.
// A term more than 40 e-folds below the largest changes the sum by less
// than 5e-18 of it, under a double's rounding for the few terms a sum has
// here: such terms are left out, and a sum of one term needs no exp or log.
struct log_sum {
  double top = minus_infinity, scaled = 0;
  void add(double x) {
    if (x == minus_infinity) return;
    if (top == minus_infinity) {
      top = x;
      scaled = 1;
    } else if (x <= top) {
      if (x - top > -40) scaled += std::exp(x - top);
    } else {
      scaled = top - x > -40 ? scaled * std::exp(top - x) + 1 : 1;
      top = x;
    }
  }
  double value() const { return scaled == 1 ? top : top == minus_infinity ? top : top + std::log(scaled); }
};

int power_of_two_at_least(long long x) {
  int r = 1;
  while (r < x) r *= 2;
  return r;
}

// The labels w allows at pos: every label outside it.
uint64_t allowed_labels(const label_window *w, int pos) {
  return w == nullptr || pos < w->from || pos > w->to ? ~0ULL : w->allowed[pos - w->from];
}

bool allowed_at(const label_window *w, int pos, uint64_t bit) { return (allowed_labels(w, pos) & bit) != 0; }

// A state of label bits `bits` that a window allowing `allowed` forbids; false
// outside every window (where a state without a label is not forbidden).
bool forbidden(uint64_t bits, uint64_t allowed) { return allowed != ~0ULL && (bits & allowed) == 0; }

double probability(double log_value) {
  if (!(log_value > minus_infinity)) return 0;  // also NaN
  return std::min(1.0, std::exp(log_value));
}

int mod(long long x, int N) { return static_cast<int>(((x % N) + N) % N); }

}  // namespace

uint64_t label_bit(char c) {
  const char *p = c != 0 ? strchr(label2char, c) : nullptr;
  return p != nullptr ? 1ULL << (p - label2char) : 0;
}

uint64_t label_mask(const char *s) {
  uint64_t mask = 0;
  for (; *s != 0; s++) mask |= label_bit(*s);
  return mask;
}

// ------------------------------------------------------------ planning

void posterior::columns::resize(int size, int n_m, int n_cm, int n_nb) {
  assert(size > 0 && (size & (size - 1)) == 0);
  mask = size - 1;
  m = n_m;
  cm = n_cm;
  nb = n_nb;
  const size_t s = static_cast<size_t>(size);
  F.assign(s * m, NEG);
  Fin.assign(s * m, NEG);
  BF.assign(s * cm, NEG);
  pre.assign(s * cm, 0);
  val.assign(s * cm, 1);
  T.assign(s * nb, NEG);
  E.assign(s * m, NEG);
  scale.assign(s, 0.0);
  words = (m + 63) / 64;
  open.assign(s * words, 0);
  history.assign(m, 0);
}

void posterior::columns::copy_from(columns &o, int from, int to) {
  for (int c = from; c <= to; c++) {
    std::copy(o.fin(c), o.fin(c) + m, fin(c));
    std::copy(o.bf(c), o.bf(c) + cm, bf(c));
    std::copy(o.pr(c), o.pr(c) + cm, pr(c));
    std::copy(o.vl(c), o.vl(c) + cm, vl(c));
    std::copy(o.op(c), o.op(c) + words, op(c));
    sc(c) = o.sc(c);
  }
}

void posterior::back_columns::resize(int size, int n_m, int n_cm) {
  assert(size > 0 && (size & (size - 1)) == 0);
  mask = size - 1;
  m = n_m;
  cm = n_cm;
  B.assign(static_cast<size_t>(size) * m, NEG);
  BB.assign(static_cast<size_t>(size) * cm, NEG);
  scale.assign(static_cast<size_t>(size), 0.0);
}

posterior::posterior(const hmm &n_model) : model(n_model), plan(n_model.plan) {
  const std::vector<state> &st = model.states;
  m = model.m;
  cm = model.cm;
  levels = plan.levels;
  H = model.max_history();
  b_index.assign(m, -1);
  label_bits.assign(m, 0);
  for (int j = 0; j < m; j++) {
    const state &s = st[j];
    if (!s.label.empty()) label_bits[j] = label_bit(s.label[0]);
    if (s.type != 'B') continue;
    b_index[j] = nb++;
    b_state.push_back(j);
    b_label_bits.emplace_back();
    for (char c : s.label) b_label_bits.back().push_back(label_bit(c));
  }
  group_score.assign(plan.b_groups.size(), NEG);
  group_column.assign(plan.b_groups.size(), -1);
  out_edges.assign(m, {});
  for (int e = 0; e < m; e++)
    for (int k = 0; k < st[e].inedges; k++) out_edges[st[e].inedge[k]].emplace_back(e, k);
  composite.assign(cm, -1);
  cycle_index.assign(cm, 0);
  for (int j = 0; j < cm; j++) {
    if (composite[j] >= 0) continue;
    composite_substates.emplace_back();
    for (int k = 0, s = j; k < st[j].N; k++, s = st[s].n) {
      composite[s] = composites;
      cycle_index[s] = k;
      composite_substates.back().push_back(s);
    }
    composites++;
  }
  context.assign(plan.max_order + 1, 0);
  emitted.assign(plan.emission_order.size(), 0.0);
  bin.assign(m, NEG);
}

// Every model value the passes read, to the power 1 / temperature: taken
// once here, so no pass multiplies a model value by the power itself (only
// the emissions and signal scores of a column, which come with the evidence).
void posterior::temper(double new_power) {
  if (new_power == power && !t_start.empty()) return;
  power = new_power;
  const std::vector<state> &st = model.states;
  t_start.assign(static_cast<size_t>(levels) * m, NEG);
  t_end.assign(static_cast<size_t>(levels) * m, 0.0);
  t_in.assign(static_cast<size_t>(levels) * m, {});
  t_length.assign(static_cast<size_t>(levels) * cm, {});
  t_extension.assign(static_cast<size_t>(levels) * cm, NEG);
  for (int c = 0; c < levels; c++)
    for (int j = 0; j < m; j++) {
      const size_t at = static_cast<size_t>(c) * m + j;
      t_start[at] = power * model.start[c][j].val;
      if (!model.end.empty()) t_end[at] = power * model.end[c][j].val;
      for (int k = 0; k < st[j].inedges; k++) t_in[at].push_back(power * st[j].in[c][k].val);
      if (j >= cm) continue;
      const size_t sub = static_cast<size_t>(c) * cm + j;
      for (int l = 0; l <= st[j].m; l++) t_length[sub].push_back(l == 0 ? NEG : power * st[j].L->L[c][l].val);
      t_extension[sub] = power * st[j].L->g[c].val;
    }
}

int posterior::ring_size(int columns) const { return power_of_two_at_least(std::max(columns, 4 * H + 4)); }

int posterior::block_step() const { return ring_size(block_columns) - 2 * H - 2; }

size_t posterior::array_bytes(int length) const {
  const size_t d = sizeof(double), M = static_cast<size_t>(m), CM = static_cast<size_t>(cm);
  // One forward column: F, Fin and E per state, BF and pre per substate, T
  // per signal state, its scale; val per substate; the open bits.
  const size_t column = (3 * M + 2 * CM + nb + 1) * d + CM * sizeof(int) + (M + 63) / 64 * sizeof(uint64_t);
  const size_t block_ring = static_cast<size_t>(ring_size(block_columns)) * column;
  const size_t window_ring = static_cast<size_t>(ring_size(3 * H + 4)) * column;
  // Per block: Fin, BF, pre and the scale of H + 1 columns, and their val.
  const size_t blocks = static_cast<size_t>(length) / static_cast<size_t>(block_step()) + 1;
  const size_t checkpoints_of_blocks = blocks * (H + 1) * ((M + 2 * CM + 1) * d + CM * sizeof(int));
  // The backward ring, B and BB with a scale, and one copy of it held at a window's end.
  const size_t backward_ring = static_cast<size_t>(power_of_two_at_least(H + 2)) * ((M + CM + 1) * d);
  return block_ring + window_ring + checkpoints_of_blocks + 2 * backward_ring;
}

// ------------------------------------------------------------- forward

// e[j]: emission of the A and C states at position i with the primary
// evidence, as workspace::viterbi scores them; 0 where w forbids the label.
void posterior::emissions(int i, const label_window *w, double *e) {
  plan.emissions(S, i, G[i], context.data(), emitted.data());
  const std::vector<state> &st = model.states;
  for (int j = 0; j < m; j++) {
    if (plan.emission_of[j] < 0) continue;
    if (!allowed_at(w, i, label_bits[j])) {
      e[j] = NEG;
      continue;
    }
    double x = emitted[plan.emission_of[j]];
    if (!A->is_default) x += A->get_number(i, st[j].label[0]).val;
    e[j] = power * x;
  }
}

// Score of B state j's signal on first..last with the primary evidence; 0
// where w forbids one of its labels.
double posterior::b_score(int j, int first, int last, const label_window *w) {
  const state &s = model.states[j];
  const int b = b_index[j];
  if (w != nullptr && first <= w->to && first + s.l - 1 >= w->from)
    for (int k = 0; k < s.l; k++)
      if (!allowed_at(w, first + k, b_label_bits[b][k])) return NEG;
  const int g = plan.b_group_of[j];
  // States sharing a profile share its score at a window.
  if (group_column[g] != last) {
    group_column[g] = last;
    group_score[g] = s.P->t(S + first, G[last], advisor_part(Other, first)).val;
  }
  double t = group_score[g];
  if (t == NEG || A->is_default) return power * t;
  for (int q = 0; q < s.l; q++) t += A->get_number(first + q, s.label[q]).val;
  return power * t;
}

// Fin(i, e): the ways into a segment of state e that starts after position
// i, over e's in-edges at the gc level of the entry.
void posterior::columns::ways_in(const posterior &p, int i, int level, uint64_t next_allowed) {
  const double *F = f(i);
  double *in_sum = fin(i);
  uint64_t *bits = op(i);
  std::fill(bits, bits + words, 0);
  for (int e = 0; e < p.m; e++) {
    const state &s = p.model.states[e];
    if (forbidden(p.label_bits[e], next_allowed)) {  // its segment's first label is forbidden at i+1
      in_sum[e] = NEG;
      history[e] <<= 1;
      continue;
    }
    const double *in = p.in_weights(e, level);
    log_sum sum;
    for (int k = 0; k < s.inedges; k++) {
      const double x = F[s.inedge[k]];
      if (x != NEG) sum.add(x + in[k]);
    }
    in_sum[e] = sum.value();
    const uint64_t entered = in_sum[e] != NEG;
    bits[e >> 6] |= entered << (e & 63);
    history[e] = history[e] << 1 | entered;
  }
}

void posterior::columns::rebuild_history(int from, int to) {
  std::fill(history.begin(), history.end(), 0);
  for (int col = std::max(from, to - 63); col <= to; col++)
    for (int e = 0; e < m; e++) history[e] = history[e] << 1 | static_cast<uint64_t>(entered(col, e));
}

void posterior::initial_column(columns &c) {
  std::fill(c.history.begin(), c.history.end(), 0);
  double *F = c.f(0);
  for (int j = 0; j < m; j++) F[j] = t_start[static_cast<size_t>(G[1]) * m + j];
  std::fill(c.bf(0), c.bf(0) + cm, NEG);
  std::fill(c.pr(0), c.pr(0) + cm, 0.0);
  std::fill(c.vl(0), c.vl(0) + cm, 1);
  std::fill(c.t(0), c.t(0) + nb, NEG);
  c.sc(0) = 0;
  c.ways_in(*this, 0, G[1], ~0ULL);
  std::fill(group_column.begin(), group_column.end(), -1);
}

// pre(i, j): emission product of the chain in substate j at i since its last
// zero, val(i, j) the first position it covers, as the decoder keeps them.
static void prefix_products(const hmm &model, const double *e, const double *pp, const int *vp, double *pre,
                            int *val, int i) {
  for (int j = 0; j < model.cm; j++) {
    const int p = model.states[j].p;
    const double x = pp[p] + e[j];
    if (x == NEG) {
      pre[j] = 0;
      val[j] = i + 1;
    } else {
      pre[j] = x;
      val[j] = vp[p];
    }
  }
}

void posterior::pre_column(columns &c, int i) {
  double *e = c.em(i);
  emissions(i, nullptr, e);
  prefix_products(model, e, c.pr(i - 1), c.vl(i - 1), c.pr(i), c.vl(i), i);
  c.sc(i) = c.sc(i - 1);
}

// Under a window, a state whose label the window forbids at i scores zero
// there: its sums are not formed (the labels a window allows are few).
void posterior::forward_column(columns &c, int i, const label_window *w) {
  const std::vector<state> &st = model.states;
  const uint64_t here = allowed_labels(w, i), next = allowed_labels(w, i + 1);
  double *e = c.em(i);
  emissions(i, w, e);
  double *F = c.f(i), *BF = c.bf(i), *pre = c.pr(i), *T = c.t(i);
  int *val = c.vl(i);
  prefix_products(model, e, c.pr(i - 1), c.vl(i - 1), pre, val, i);

  // BF(i, j): segments of m periods or more ending at i in j: exactly m
  // periods, or the one ending a period earlier extended by a period.
  for (int j = 0; j < cm; j++) {
    const state &s = st[j];
    const int M = s.m * s.period, first = i - M + 1;
    if (first <= 0 || val[j] > first || forbidden(label_bits[j], here)) {
      BF[j] = NEG;
      continue;
    }
    const int mid = G[i - M / 2];
    log_sum sum;
    const int entry = plan.entry_of[j][s.m];
    if (c.entered(first - 1, entry))
      sum.add(c.fin(first - 1)[entry] + (pre[j] - c.pr(first - 1)[plan.before_of[j][s.m]]) + length_weight(j, mid, s.m));
    const double shorter = c.bf(i - s.period)[s.p_period];
    if (shorter != NEG) sum.add(shorter + (pre[j] - c.pr(i - s.period)[s.p_period]) + extension_weight(j, mid));
    BF[j] = sum.value();
  }

  // F(i, j) of substates: the explicit lengths of 1 .. m-1 periods and BF.
  for (int j = 0; j < cm; j++) {
    const state &s = st[j];
    const int period = s.period;
    if (forbidden(label_bits[j], here)) {
      F[j] = NEG;
      continue;
    }
    log_sum sum;
    sum.add(BF[j]);
    const int last = std::min(s.m - 1, (i + 1 - std::max(val[j], 1)) / period);
    auto length_term = [&](int l) {
      const int length = l * period, first = i - length + 1;
      sum.add(c.fin(first - 1)[plan.entry_of[j][l]] + (pre[j] - c.pr(first - 1)[plan.before_of[j][l]]) +
              length_weight(j, G[i - length / 2], l));
    };
    if (plan.short_reach) {
      // The lengths whose entry is above zero, from the entries' histories.
      uint64_t candidates = 0;
      for (const model_plan::step &r : plan.steps[j]) candidates |= c.history[r.entry] & r.lengths;
      const int reach = std::max(last, 0) * period;
      if (reach < 64) candidates &= (1ULL << reach) - 1;
      for (; candidates != 0; candidates &= candidates - 1) length_term((__builtin_ctzll(candidates) + 1) / period);
    } else {
      for (int l = 1; l <= last; l++)
        if (c.entered(i - l * period, plan.entry_of[j][l])) length_term(l);
    }
    F[j] = sum.value();
  }

  // A states: one base; B states: a signal ending at i.
  for (int j = cm; j < m; j++) {
    const state &s = st[j];
    if (s.type == 'A') {
      F[j] = c.fin(i - 1)[j] + e[j];
      continue;
    }
    const int b = b_index[j];
    F[j] = T[b] = NEG;
    if (i - s.l < 0 || forbidden(b_label_bits[b][s.l - 1], here)) continue;
    const double in = c.fin(i - s.l)[j];
    if (in == NEG) continue;
    T[b] = b_score(j, i - s.l + 1, i, w);
    F[j] = in + (c.sc(i - s.l) - c.sc(i - 1)) + T[b];
  }
  // The column so far is relative to the scale of column i-1: the whole
  // part of its largest value moves into its own scale.
  double top = NEG;
  for (int j = 0; j < m; j++) top = std::max(top, F[j]);
  const double shift = top == NEG ? 0.0 : std::floor(top);
  if (shift != 0) {
    for (int j = 0; j < m; j++) F[j] -= shift;
    for (int j = 0; j < cm; j++) {
      BF[j] -= shift;
      pre[j] -= shift;
    }
  }
  c.sc(i) = c.sc(i - 1) + shift;
  c.ways_in(*this, i, G[i], next);
}

void posterior::save_checkpoint(int block_number, int c) {
  const size_t per = static_cast<size_t>(H + 1);
  double *d = &checkpoints[static_cast<size_t>(block_number) * per * (m + 2 * cm + 1)];
  int *v = &checkpoint_val[static_cast<size_t>(block_number) * per * cm];
  for (int col = c - H; col <= c; col++, d += m + 2 * cm + 1, v += cm) {
    if (col < 0) continue;
    std::copy(block.fin(col), block.fin(col) + m, d);
    std::copy(block.bf(col), block.bf(col) + cm, d + m);
    std::copy(block.pr(col), block.pr(col) + cm, d + m + cm);
    d[m + 2 * cm] = block.sc(col);
    std::copy(block.vl(col), block.vl(col) + cm, v);
  }
}

void posterior::restore_checkpoint(int block_number, int c) {
  const size_t per = static_cast<size_t>(H + 1);
  const double *d = &checkpoints[static_cast<size_t>(block_number) * per * (m + 2 * cm + 1)];
  const int *v = &checkpoint_val[static_cast<size_t>(block_number) * per * cm];
  for (int col = c - H; col <= c; col++, d += m + 2 * cm + 1, v += cm) {
    if (col < 0) continue;
    std::copy(d, d + m, block.fin(col));
    std::copy(d + m, d + m + cm, block.bf(col));
    std::copy(d + m + cm, d + m + 2 * cm, block.pr(col));
    block.sc(col) = d[m + 2 * cm];
    std::copy(v, v + cm, block.vl(col));
    uint64_t *bits = block.op(col);
    std::fill(bits, bits + block.words, 0);
    for (int e = 0; e < m; e++)
      if (block.fin(col)[e] != NEG) bits[e >> 6] |= 1ULL << (e & 63);
  }
  block.rebuild_history(std::max(0, c - H), c);
  std::fill(group_column.begin(), group_column.end(), -1);
}

// ------------------------------------------------------------ backward
//
// B(c, j): sum over the rest of the parse after a segment of state j that
// ends at c; Bin(c, e): over the segments of e that start at c+1 and what
// follows them; BB(c, j): the same for a segment of m periods or more that
// is in substate j at c and may still be extended. Each is computed only
// where its forward counterpart is above zero: every product that reads it
// holds that forward factor.

void posterior::backward_column(int c) {
  const std::vector<state> &st = model.states;
  double *B = bwd.b(c), *BB = bwd.bb(c);
  const double *F = block.f(c), *Fin = block.fin(c), *BF = block.bf(c);
  const double *e = c < n ? block.em(c + 1) : nullptr;  // the block's columns reach past c
  // The column is first taken relative to the scale of column c+1 (0 after
  // n); each later column read adds the difference of the two scales, and a
  // segment's emissions the difference of the forward scales at its ends.
  const double after = c < n ? bwd.sc(c + 1) : 0.0;
  auto later = [&](int col) { return bwd.sc(col) - after; };
  auto emissions_between = [&](int col, int last, int before_state) {  // positions c+1 .. col
    return block.pr(col)[last] - block.pr(c)[before_state] + (block.sc(col) - block.sc(c));
  };
  for (int j = 0; j < m; j++) {
    bin[j] = NEG;
    if (c == n || Fin[j] == NEG) continue;
    const state &s = st[j];
    if (s.type == 'A') {
      bin[j] = e[j] + bwd.b(c + 1)[j];
    } else if (s.type == 'B') {
      if (c + s.l > n) continue;
      const double t = block.t(c + s.l)[b_index[j]];
      if (t != NEG) bin[j] = t + bwd.b(c + s.l)[j] + later(c + s.l);
    } else {
      const int period = s.period, M = s.m * period;
      log_sum sum;
      for (int l = 1; l < s.m; l++) {
        const int length = l * period, end = c + length;
        if (end > n) break;
        const int last = plan.end_of[j][l];
        if (block.vl(end)[last] > c + 1) break;  // a zero emission inside, and in every longer one
        sum.add(emissions_between(end, last, s.p) + length_weight(j, G[end - length / 2], l) + bwd.b(end)[last] +
                later(end));
      }
      if (c + M <= n) {
        const int last = plan.end_of[j][s.m];
        if (block.vl(c + M)[last] <= c + 1)
          sum.add(emissions_between(c + M, last, s.p) + length_weight(j, G[c + M - M / 2], s.m) +
                  bwd.bb(c + M)[last] + later(c + M));
      }
      bin[j] = sum.value();
    }
  }
  const int level = G[c > 0 ? c : 1];
  for (int j = 0; j < m; j++) {
    if (F[j] == NEG) {
      B[j] = NEG;
    } else if (c == n) {
      B[j] = t_end[static_cast<size_t>(G[std::max(n, 1)]) * m + j];
    } else {
      log_sum sum;
      for (const std::pair<int, int> &o : out_edges[j])
        if (bin[o.first] != NEG) sum.add(in_weights(o.first, level)[o.second] + bin[o.first]);
      B[j] = sum.value();
    }
  }
  for (int j = 0; j < cm; j++) {
    if (BF[j] == NEG) {
      BB[j] = NEG;
      continue;
    }
    const state &s = st[j];
    const int period = s.period, M = s.m * period;
    log_sum sum;
    sum.add(B[j]);
    if (c + period <= n) {
      const int next = plan.after_period[j];
      const double longer = bwd.bb(c + period)[next];
      if (longer != NEG && block.vl(c + period)[next] <= c + 1)
        sum.add(emissions_between(c + period, next, j) + extension_weight(j, G[c + period - M / 2]) + longer +
                later(c + period));
    }
    BB[j] = sum.value();
  }
  double top = NEG;
  for (int j = 0; j < m; j++) top = std::max(top, B[j]);
  const double shift = top == NEG ? 0.0 : std::floor(top);
  if (shift != 0) {
    for (int j = 0; j < m; j++) B[j] -= shift;
    for (int j = 0; j < cm; j++) BB[j] -= shift;
  }
  bwd.sc(c) = after + shift;  // bin stays relative to `after`
}

// ------------------------------------------------------------- windows
//
// The parses whose labels keep to w: the forward under w's labels from its
// first position on (the columns before it are the plain forward's), joined
// at its last position v to the backward. Every parse either has a segment
// ending at v, or one segment covering v and v+1; those are summed one by
// one, their part up to v under w's labels.

double posterior::window_log_share(const label_window &w, back_columns &after) {
  const std::vector<state> &st = model.states;
  const int u = w.from, v = w.to;
  win.copy_from(block, std::max(0, u - 1 - H), u - 1);
  win.rebuild_history(std::max(0, u - 1 - H), u - 1);
  std::fill(group_column.begin(), group_column.end(), -1);
  for (int i = u; i <= v; i++) forward_column(win, i, &w);
  for (int i = v + 1; i <= std::min(v + H, n); i++) pre_column(win, i);
  std::fill(group_column.begin(), group_column.end(), -1);

  // Each term relative to the total over all parses: the whole-number
  // scales of its two ends against the total's, then the rest.
  auto to_total = [&](int forward_column, int backward_column) {
    return (win.sc(forward_column) + after.sc(backward_column) - total_scale) - total_rest;
  };
  log_sum sum;
  const double *F = win.f(v), *Bv = after.b(v);
  for (int j = 0; j < m; j++)
    if (F[j] != NEG && Bv[j] != NEG) sum.add(F[j] + Bv[j] + to_total(v, v));
  // Signals over v and v+1.
  for (int b = 0; b < nb; b++) {
    const int j = b_state[b], l = st[j].l;
    for (int end = v + 1; end <= std::min(v + l - 1, n); end++) {
      const int first = end - l + 1;
      if (first < 1) continue;
      const double in = win.fin(first - 1)[j], out = after.b(end)[j];
      if (in == NEG || out == NEG) continue;
      const double t = b_score(j, first, end, &w);
      if (t != NEG) sum.add(in + t + out + to_total(first - 1, end));
    }
  }
  // Composite segments over v and v+1: explicit lengths, the first m periods
  // of a long one, and a long one's extension by a period.
  for (int j = 0; j < cm; j++) {
    const state &s = st[j];
    const int period = s.period, M = s.m * period;
    auto segment = [&](int first, int end, int entry, int before, double length_prob, double out) {
      if (first < 1 || out == NEG) return;
      const double in = win.fin(first - 1)[entry];
      if (in == NEG || win.vl(end)[j] > first) return;
      sum.add(in + (win.pr(end)[j] - win.pr(first - 1)[before]) + length_prob + out + to_total(end, end));
    };
    for (int l = 1; l < s.m; l++) {
      const int length = l * period;
      // Segments that would begin before the first base are none (and their gc level is not read).
      for (int end = std::max(v + 1, length); end <= std::min(v + length - 1, n); end++)
        segment(end - length + 1, end, plan.entry_of[j][l], plan.before_of[j][l],
                length_weight(j, G[end - length / 2], l), after.b(end)[j]);
    }
    for (int end = std::max(v + 1, M); end <= std::min(v + M - 1, n); end++)
      segment(end - M + 1, end, plan.entry_of[j][s.m], plan.before_of[j][s.m], length_weight(j, G[end - M / 2], s.m),
              after.bb(end)[j]);
    for (int end = std::max(v - period + 1, M); end <= v; end++) {
      const int next = plan.after_period[j];
      if (end + period > n) continue;
      const double longer = win.bf(end)[j], out = after.bb(end + period)[next];
      if (longer == NEG || out == NEG || win.vl(end + period)[next] > end + 1) continue;
      sum.add(longer + (win.pr(end + period)[next] - win.pr(end)[j]) + extension_weight(j, G[end + period - M / 2]) +
              out + to_total(end + period, end + period));
    }
  }
  return sum.value();
}

// ----------------------------------------------------------------- run
//
// Time: the forward twice (once keeping checkpoints, once a block at a time
// for the backward), the backward once, and each window's columns once more
// under its labels: about 3 passes over the sequence plus the windows'
// length. Memory: see array_bytes.

// Step 1: the forward over the whole sequence, keeping the columns each
// block starts from; then the log of the total over every parse. False when
// the sequence has probability 0.
bool posterior::forward_with_checkpoints(int K, int blocks) {
  initial_column(block);
  for (int i = 1; i <= n; i++) {
    forward_column(block, i, nullptr);
    if ((i + 1) % K == 0 && (i + 1) / K < blocks) save_checkpoint((i + 1) / K, i);
  }
  log_sum total;
  for (int j = 0; j < m; j++) total.add(block.f(n)[j] + t_end[static_cast<size_t>(G[std::max(n, 1)]) * m + j]);
  total_scale = block.sc(n);
  total_rest = total.value();
  const double Z = total_scale + total_rest;
  return !(total_rest == NEG || Z != Z);
}

// What the track needs: the classes of each label, and per composite and
// phase the probabilities of segments ending at or after the position and
// of those starting after it (phase: cycle place minus position).
struct posterior::track_sums {
  const std::vector<uint64_t> &classes;
  std::vector<std::vector<double>> &track;
  std::vector<uint64_t> in_classes;  // [label bit]: the classes holding it
  std::vector<std::vector<double>> ends, starts;  // [composite][phase]
  track_sums(const posterior &p, const std::vector<uint64_t> &n_classes, std::vector<std::vector<double>> &n_track)
      : classes(n_classes), track(n_track), in_classes(64, 0), ends(p.composites), starts(p.composites) {
    for (size_t k = 0; k < classes.size(); k++)
      for (int bit = 0; bit < 64; bit++)
        if (classes[k] >> bit & 1) in_classes[bit] |= 1ULL << k;
    for (int k = 0; k < p.composites; k++) {
      ends[k].assign(p.composite_substates[k].size(), 0.0);
      starts[k].assign(p.composite_substates[k].size(), 0.0);
    }
  }
  void add(uint64_t bits, int pos, double p) {
    if (bits == 0 || p == 0) return;
    const uint64_t cls = in_classes[__builtin_ctzll(bits)];
    for (size_t k = 0; k < classes.size(); k++)
      if (cls >> k & 1) track[k][pos - 1] += p;
  }
};

// Step 3, per column c once its backward is known: the share of the parses
// whose label at each position lies in each class. A and B segments add
// their labels where they end; a composite's substates add the segments
// that cover c (those ending at or after c less those starting after it).
void posterior::track_column(int c, track_sums &t) {
  const std::vector<state> &st = model.states;
  const double *F = block.f(c), *Fin = block.fin(c), *B = bwd.b(c);
  // Whole-number scales of a segment ending at c, and of one starting after it, against the total's.
  const double here = block.sc(c) + bwd.sc(c) - total_scale;
  const double entering = block.sc(c) + (c < n ? bwd.sc(c + 1) : 0.0) - total_scale;
  if (c >= 1)
    for (int j = cm; j < m; j++) {
      const double p = F[j] == NEG || B[j] == NEG ? 0 : std::exp(F[j] + B[j] + here - total_rest);
      if (p == 0) continue;
      if (st[j].type == 'A') t.add(label_bits[j], c, p);
      else
        for (int k = 0; k < st[j].l; k++) t.add(b_label_bits[b_index[j]][k], c - st[j].l + 1 + k, p);
    }
  for (int j = 0; j < cm; j++) {
    const int N = st[j].N, k = composite[j];
    if (c >= 1 && F[j] != NEG && B[j] != NEG)
      t.ends[k][mod(cycle_index[j] - static_cast<long long>(c), N)] += std::exp(F[j] + B[j] + here - total_rest);
    if (c < n && Fin[j] != NEG && bin[j] != NEG)
      t.starts[k][mod(cycle_index[j] - static_cast<long long>(c) - 1, N)] +=
          std::exp(Fin[j] + bin[j] + entering - total_rest);
  }
  if (c >= 1)
    for (int k = 0; k < composites; k++) {
      const int N = static_cast<int>(composite_substates[k].size());
      for (int phase = 0; phase < N; phase++) {
        const int j = composite_substates[k][mod(phase + static_cast<long long>(c), N)];
        t.add(label_bits[j], c, t.ends[k][phase] - t.starts[k][phase]);
      }
    }
}

void posterior::run(int length, const signed char *Seq, const signed char *GCSeq, const advisor &Advisor,
                    const advisor &Other_advisor, const std::vector<label_window> &windows,
                    const std::vector<uint64_t> &classes, posterior_result &out) {
  assert(temperature > 0);
  temper(1 / temperature);
  n = length;
  S = Seq - 1;
  G = GCSeq - 1;
  A = &Advisor;
  Other = &Other_advisor;
  for (const label_window &w : windows) {
    assert(w.from >= 1 && w.from <= w.to && w.to <= n);
    assert(w.allowed.size() == static_cast<size_t>(w.to - w.from + 1));
    (void)w;
  }
  out.window.assign(windows.size(), 0.0);
  out.track.assign(classes.size(), std::vector<double>(static_cast<size_t>(n), 0.0));
  const int K = block_step();
  const int blocks = n / K + 1;  // block b: columns b*K .. min(b*K + K - 1, n)
  block.resize(ring_size(block_columns), m, cm, nb);
  checkpoints.assign(static_cast<size_t>(blocks) * (H + 1) * (m + 2 * cm + 1), NEG);
  checkpoint_val.assign(static_cast<size_t>(blocks) * (H + 1) * cm, 1);

  // Step 1.
  if (!forward_with_checkpoints(K, blocks)) {
    out.log_total = out.log_backward_total = NEG;
    return;
  }
  out.log_total = total_scale + total_rest;

  // Step 2: the backward a block at a time from the end, the block's forward
  // recomputed from its checkpoint; per column the track (step 3), and the
  // backward columns kept at each window's end until the block before the
  // window is reached, where the window is run (window_log_share).
  track_sums sums(*this, classes, out.track);
  bwd.resize(power_of_two_at_least(H + 2), m, cm);
  win.resize(ring_size(3 * H + 4), m, cm, nb);
  std::vector<std::vector<int>> opening(blocks);  // windows by the block of the column before them
  std::vector<int> by_end(windows.size());
  for (size_t w = 0; w < windows.size(); w++) {
    opening[(windows[w].from - 1) / K].push_back(static_cast<int>(w));
    by_end[w] = static_cast<int>(w);
  }
  std::sort(by_end.begin(), by_end.end(), [&](int a, int b) { return windows[a].to > windows[b].to; });
  size_t next_end = 0;
  std::map<int, back_columns> at_end;  // backward columns at a window's end, until the window is done
  for (int b = blocks - 1; b >= 0; b--) {
    const int lo = b * K, hi = std::min(lo + K - 1, n), top = std::min(hi + H, n);
    if (b == 0) initial_column(block);
    else restore_checkpoint(b, lo - 1);
    for (int i = std::max(lo, 1); i <= top; i++) forward_column(block, i, nullptr);
    for (int c = hi; c >= lo; c--) {
      backward_column(c);
      while (next_end < by_end.size() && windows[by_end[next_end]].to == c) at_end[by_end[next_end++]] = bwd;
      if (!classes.empty()) track_column(c, sums);
    }
    for (int w : opening[b]) {
      auto found = at_end.find(w);
      assert(found != at_end.end());
      out.window[w] = probability(window_log_share(windows[w], found->second));
      at_end.erase(found);
    }
  }
  log_sum from_start;
  for (int j = 0; j < m; j++) from_start.add(block.f(0)[j] + bwd.b(0)[j]);
  out.log_backward_total = from_start.value() + block.sc(0) + bwd.sc(0);
  for (std::vector<double> &track : out.track)
    for (double &p : track) p = std::max(0.0, std::min(1.0, p));
}
