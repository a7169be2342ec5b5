// The decoder, in the order of this file:
//   arithmetic       products of log probabilities, the segment quotient
//   planning         the model's workspace laid out once, step by step
//   work arrays      rings and decisions of one sequence; external labels
//   segment scoring  segments through prefix products, ways into a segment
//   Viterbi          initialisation, the fill one column at a time, the end
//   traceback        the decisions read back into labels
#include "hmm.h"

#include <sys/time.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <utility>

#include "set_profile.h"

// ---------------------------------------------------------- arithmetic

namespace {

// Probabilities are log values here, as in `number`, and are multiplied the
// way `number` does it: the sum, except that zero absorbs everything. The sum
// differs from that only where it is NaN, a zero meeting +inf or NaN: with
// such values about (guard), one rarely taken test keeps every bit the same.
template <bool guard>
inline double mul(double a, double b) {
  double r = a + b;
  if (guard && __builtin_expect(r != r, 0))
    return (a == minus_infinity || b == minus_infinity) ? minus_infinity : r;
  return r;
}
// Quotient of prefix products; the divisor is never zero (pre restarts at 1).
inline double divide(double a, double b) { return a - b; }

// The one segment quotient: the emission product of a chain's segment from
// the position after column slot `before` up to the column whose prefix
// product is `run`, where the chain was in substate `back` at `before`. The
// caller makes sure no zero emission lies inside the segment.
inline double segment_emissions(double run, const number *pre_mem, size_t stride, int back, int before) {
  return divide(run, pre_mem[back * stride + before].val);
}

// Neither +inf nor NaN: products of such values need no zero test.
bool tame(number x) { return x.val < std::numeric_limits<double>::infinity(); }
bool tame(const std::vector<number> &v) {
  for (number x : v)
    if (!tame(x)) return false;
  return true;
}

// Bits needed for the values 0 .. max_value.
int bits_for(unsigned long long max_value) {
  int b = 0;
  while (max_value > 0) {
    b++;
    max_value >>= 1;
  }
  return b;
}

}  // namespace

// ------------------------------------------------------------ planning
//
// The model owns one workspace; the workspace is planned once per model, one
// step after another. Each step reads only the model and what the steps
// before it planned, and opens with what holds once it is done.

hmm::hmm(std::vector<state> n_states, const gccontent &n_gc, const dictionary &n_dict,
         std::vector<std::vector<number>> n_start, int n_m, int n_cm)
    : states(std::move(n_states)),
      gc(n_gc),
      dict(n_dict),
      start(std::move(n_start)),
      m(n_m),
      cm(n_cm),
      plan(states, n_gc.n, n_m, n_cm),
      work(*this) {}

// Substate k steps back along the cycle of substate j.
int workspace::back_steps(int j, long long k) const {
  const std::vector<state> &states = model.states;
  for (long long r = k % states[j].N; r > 0; r--) j = states[j].p;
  return j;
}

workspace::workspace(const hmm &n_model)
    : model(n_model), pre(n_model.cm), val(n_model.cm), V(n_model.m), BV(n_model.cm) {
  plan_decisions();
  plan_views();
  plan_explicit_lengths();
  plan_consensus();
  plan_scratch();
}

// Holds after: every state's decision fields lie each inside one of the
// `words` (at least one) 64-bit words of a position, wide enough for the
// largest value stored there; every A state is in a_states; a substate's
// plan names the substates at the entry of, and before, its segments of one
// period and of m periods (from the model plan).
void workspace::plan_decisions() {
  const std::vector<state> &states = model.states;
  plans.resize(model.m);
  int used = 64;
  words = 0;
  auto allocate = [&](unsigned long long max_value) {
    field f;
    int width = bits_for(max_value);
    if (width == 0) return f;
    if (used + width > 64) {
      words++;
      used = 0;
    }
    f.word = words - 1;
    f.shift = used;
    f.mask = width == 64 ? ~0ULL : (1ULL << width) - 1;
    used += width;
    return f;
  };
  auto last_edge = [](const state &s) { return static_cast<unsigned long long>(s.inedges > 0 ? s.inedges - 1 : 0); };
  const model_plan &mp = model.plan;
  for (int j = 0; j < model.m; j++) {
    const state &s = states[j];
    plan &p = plans[j];
    if (s.type == 'A') {
      a_states.push_back(j);
      p.choice = allocate(last_edge(s));
    } else if (s.type == 'B') {
      p.choice = allocate(last_edge(s));
    } else {
      assert(s.type == 'C' && j < model.cm);
      p.short_before = mp.before_of[j][1];
      p.short_entry = mp.entry_of[j][1];
      p.long_before = mp.before_of[j][s.m];
      p.long_entry = mp.entry_of[j][s.m];
      unsigned long long widest = 0;
      int k = j;
      for (int c = 0; c < s.N; c++, k = states[k].p) widest = std::max(widest, last_edge(states[k]));
      p.choice = allocate(static_cast<unsigned long long>(s.m - 1));
      p.edge = allocate(widest);
      p.long_edge = allocate(last_edge(states[p.long_entry]));
      p.tail = allocate(1);
    }
  }
  if (words == 0) words = 1;  // every column has a word to clear
}

// Holds after: in_of and len_of point at the model's in-edge and explicit
// length values of every state and gc level; exotic is set when any value
// of the model is +inf or NaN.
void workspace::plan_views() {
  const std::vector<state> &states = model.states;
  levels = model.gc.n;
  in_of.assign(static_cast<size_t>(model.m) * levels, nullptr);
  len_of.assign(static_cast<size_t>(model.cm) * levels, nullptr);
  for (int j = 0; j < model.m; j++) {
    const state &s = states[j];
    for (int c = 0; c < levels; c++) {
      in_of[static_cast<size_t>(j) * levels + c] = s.in[c].data();
      exotic = exotic || !tame(s.in[c]) || !tame(model.start[c][j]);
    }
    if (s.type != 'B') {
      for (int c = 0; c < levels; c++) {
        const matrix<number> &T = s.T->T[c];
        for (int k = 0; k < T.order; k++) assert(T.dimensions[k] == ALPHABETSIZE + 1);
        for (int k = 0; k < T.size; k++) exotic = exotic || !tame(T.a[k]);
      }
    } else {
      for (int c = 0; c < levels; c++) {
        exotic = exotic || !tame(s.P->e[c]);
        for (const auto &item : s.P->T[c])
          for (const auto &column : item)
            for (number x : column) exotic = exotic || !tame(x);
      }
    }
    if (s.type != 'C') continue;
    for (int c = 0; c < levels; c++) {
      len_of[static_cast<size_t>(j) * levels + c] = s.L->L[c].data();
      exotic = exotic || !tame(s.L->L[c]) || !tame(s.L->g[c]);
    }
  }
}

// Holds after: steps[j] has the model plan's steps of substate j, each with
// its entry's in-edges; every entry's in-edge sources have one list in
// sources_of, shared by equal lists; short_reach and the steps' length bits
// are the plan's.
void workspace::plan_explicit_lengths() {
  const std::vector<state> &states = model.states;
  steps.resize(model.cm);
  auto source_list = [&](int entry) {
    const state &es = states[entry];
    std::vector<int> from(es.inedge.begin(), es.inedge.begin() + es.inedges);
    auto found = std::find(sources_of.begin(), sources_of.end(), from);
    if (found != sources_of.end()) return static_cast<int>(found - sources_of.begin());
    sources_of.push_back(from);
    return static_cast<int>(sources_of.size()) - 1;
  };
  for (int j = 0; j < model.cm; j++) {
    const state &s = states[j];
    plan &p = plans[j];
    const long long long_length = static_cast<long long>(s.m) * s.period;
    p.long_sources = source_list(p.long_entry);
    if (long_length >= 1 && long_length <= 64) p.long_open = 1ULL << (long_length - 1);
    for (const model_plan::step &ps : model.plan.steps[j]) {
      const state &es = states[ps.entry];
      steps[j].push_back(step{ps.before, ps.entry, es.inedges, es.inedge.data(),
                              &in_of[static_cast<size_t>(ps.entry) * levels], source_list(ps.entry), ps.lengths});
    }
  }
  short_reach = model.plan.short_reach;
}

// Holds after: consensus holds, per B group and gc level, the bit patterns
// of the window positions where every item of the profile weighs some bases
// 0, each reaching back at most 63 positions; a group with such a position
// further back has consensus_by_window set and tests the window itself.
void workspace::plan_consensus() {
  const std::vector<state> &states = model.states;
  const std::vector<std::vector<int>> &b_groups = model.plan.b_groups;
  consensus.assign(b_groups.size() * levels, {});
  consensus_by_window.assign(b_groups.size(), 0);
  for (size_t g = 0; g < b_groups.size(); g++) {
    const state &s0 = states[b_groups[g][0]];
    for (int lv = 0; lv < levels && static_cast<size_t>(lv) < s0.P->zero_in_all.size(); lv++)
      for (const std::pair<int, unsigned> &z : s0.P->zero_in_all[lv]) {
        const int back = s0.l - 1 - z.first;
        if (back >= 64) {
          consensus_by_window[g] = 1;
          continue;
        }
        const int k = static_cast<int>(std::find(miss_masks.begin(), miss_masks.end(), z.second) - miss_masks.begin());
        if (k == static_cast<int>(miss_masks.size())) miss_masks.push_back(z.second);
        std::vector<std::pair<int, uint64_t>> &pattern = consensus[g * levels + lv];
        auto it = std::find_if(pattern.begin(), pattern.end(), [k](const std::pair<int, uint64_t> &c) { return c.first == k; });
        if (it == pattern.end()) it = pattern.insert(pattern.end(), {k, 0});
        it->second |= 1ULL << back;
      }
  }
}

// Holds after: the scratch of one column (bit histories, emissions, table
// contexts) is sized from the plans above, so decoding allocates nothing.
void workspace::plan_scratch() {
  missed_at.assign(miss_masks.size(), 0);
  open.assign(sources_of.size(), 0);
  emitted.assign(model.plan.emission_order.size(), 0.0);
  context.assign(model.plan.max_order + 1, 0);
}

// --------------------------------------------------------- work arrays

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
  pre.reallocate(newlength, max_history);
  val.reallocate(newlength, max_history);
  // The decisions of every position: kept when a shorter sequence follows.
  if (static_cast<size_t>(newlength) > decision_capacity) {
    decisions.reset();
    decision_capacity = 0;
    size_t elems = static_cast<size_t>(newlength) * static_cast<size_t>(words);
    // calloc: fresh pages come cleared from the system, with no pass over them.
    decisions.reset(static_cast<uint64_t *>(std::calloc(elems, sizeof(uint64_t))));
    dirty = 0;
    if (!decisions) throw error("Cannot allocate %d columns of %d elements", newlength, words);
    decision_capacity = newlength;
  }
}

size_t workspace::array_bytes(int newlength) const {
  const size_t columns = static_cast<size_t>(myarray<number>::stored_columns(newlength, model.max_history()));
  const size_t m = static_cast<size_t>(model.m), cm = static_cast<size_t>(model.cm);
  const size_t rings = (m + 2 * cm) * sizeof(number) + cm * sizeof(int);  // V; BV and pre; val
  return columns * rings + static_cast<size_t>(newlength) * decision_bytes();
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

// ----------------------------------------------------- segment scoring

number workspace::box(int j, int m, int n, bool &too_long) const {
  if (n < m - 1) return number(1.0);
  if (val(n, j) > m) {
    too_long = true;
    return number();
  }
  number r;
  r.val = segment_emissions(pre(n, j).val, pre.mem, static_cast<size_t>(pre.memcols), back_steps(j, n - m + 1),
                            pre.slot(m - 1));
  return r;
}

template <bool guard>
inline double workspace::ta(int j) const {
  double e = emitted[model.plan.emission_of[j]];
  // A default advisor's factor is exactly 1: skipping it changes no bit.
  if (evidence_column >= 0 && label_row[j] >= 0) e = mul<guard>(e, A->at(evidence_column, label_row[j]).val);
  return e;
}

namespace {

// Best way into a composite segment whose emissions and length give
// `component`, entered at substate es after position before: over es's
// in-edges, (in * component) * V(before, f); ties go to the later edge.
template <bool guard>
inline double enter(int inedges, const int *from, const number *in, const number *V_mem, size_t V_stride,
                    int slot, double component, int &edge) {
  double best = minus_infinity;
  int e = 0;
  for (int k = 0; k < inedges; k++) {
    double cur = mul<guard>(mul<guard>(in[k].val, component), V_mem[from[k] * V_stride + slot].val);
    const bool take = cur >= best;  // ties go to the later edge
    best = take ? cur : best;
    e = take ? k : e;
  }
  edge = e;
  return best;
}

// The best way into a one-base or signal segment of score t after position
// slot: (V(slot, f) * t) * in, the other order of the same three factors.
template <bool guard>
inline double enter_after(int inedges, const int *from, const number *in, const number *V_mem, size_t V_stride,
                          int slot, double t, int &edge) {
  double best = minus_infinity;
  int e = 0;
  for (int k = 0; k < inedges; k++) {
    double prob = mul<guard>(mul<guard>(V_mem[from[k] * V_stride + slot].val, t), in[k].val);
    if (prob >= best) {  // ties go to the later edge
      best = prob;
      e = k;
    }
  }
  edge = e;
  return best;
}

}  // namespace

// ------------------------------------------------------------- Viterbi

void workspace::initialize(const signed char *Seq, const signed char *GCSeq, const advisor &Advisor,
                           const advisor &Other_advisor) {
  S = Seq - 1;
  Sgc = GCSeq - 1;
  A = &Advisor;
  Other_A = &Other_advisor;
  label_row.assign(model.m, -1);
  for (int j = 0; j < model.m; j++)
    if (!model.states[j].label.empty()) label_row[j] = A->row_of(model.states[j].label[0]);
}

static long wall_seconds() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return tv.tv_sec;
}

// Column i of pre, val, BV and V, and the decisions of position i; nonzero
// tells whether some V(i, j) is above zero. The four rings have the same
// length, so a column has the same slot in each.
template <bool guard>
void workspace::fill_column(int i, bool &nonzero) {
  const std::vector<state> &states = model.states;
  const int m = model.m, cm = model.cm;
  uint64_t *dec = decisions.get() + static_cast<size_t>(i) * words;  // cleared by viterbi
  auto put = [dec](const field &f, uint64_t v) { dec[f.word] |= v << f.shift; };
  const int level = Sgc[i];
  evidence_column = A->column(i);
  if (evidence_column >= 0 && unit_column[evidence_column]) evidence_column = -1;
  model.plan.emissions(S, i, level, context.data(), emitted.data());
  const size_t stride = static_cast<size_t>(V.memcols);  // from one row to the next, in every ring
  number *const V_mem = V.mem, *const BV_mem = BV.mem, *const pre_mem = pre.mem;
  int *const val_mem = val.mem;
  const int now = V.slot(i), prev = V.slot(i - 1);
  V.advance(i);
  BV.advance(i);
  pre.advance(i);
  val.advance(i);

  // pre(i, j): product of the chain's emissions since its last zero; val: where that run starts.
  for (int j = 0; j < cm; j++) {
    const size_t pj = static_cast<size_t>(states[j].p) * stride;
    double x = mul<guard>(pre_mem[pj + prev].val, ta<guard>(j));
    if (x == minus_infinity) {
      pre_mem[j * stride + now].val = 0.0;  // probability 1
      val_mem[j * stride + now] = i + 1;
    } else {
      pre_mem[j * stride + now].val = x;
      val_mem[j * stride + now] = val_mem[pj + prev];
    }
  }

  // BV(i, j): composite segments of m periods or more ending at i in j: the
  // segment of exactly m periods, or the one ending a period earlier extended.
  for (int j = 0; j < cm; j++) {
    const state &sj = states[j];
    const plan &pl = plans[j];
    const int length = sj.m * sj.period;
    const int first = i - length + 1;
    if (first <= 0 || val_mem[j * stride + now] > first) {  // before position 1, or over a zero emission
      BV_mem[j * stride + now].val = minus_infinity;
      continue;
    }
    const int mid = Sgc[i - length / 2];
    const double run = pre_mem[j * stride + now].val;
    const int before = V.slot(first - 1);
    double component = segment_emissions(run, pre_mem, stride, pl.long_before, before);
    component = mul<guard>(component, sj.L->L[mid][sj.m].val);
    double best = minus_infinity;
    int edge = 0;
    // Without a way in above zero the segment of m periods scores zero, and
    // its in-edge is never read back (see the explicit lengths below).
    const bool closed = pl.long_open != 0 && (open[pl.long_sources] & pl.long_open) == 0;
    if (!closed && component != minus_infinity) {
      const state &es = states[pl.long_entry];
      best = enter<guard>(es.inedges, es.inedge.data(), in_of[static_cast<size_t>(pl.long_entry) * levels + gc_before(first - 1)],
                          V_mem, stride, before, component, edge);
    }
    const int back = V.slot(i - sj.period);
    double extended = mul<guard>(mul<guard>(BV_mem[sj.p_period * stride + back].val,
                                            segment_emissions(run, pre_mem, stride, sj.p_period, back)),
                                 sj.L->g[mid].val);
    if (extended >= best) {
      best = extended;
      put(pl.tail, 1);
    } else {
      put(pl.long_edge, edge);
    }
    BV_mem[j * stride + now].val = best;
  }

  // Composite substates: explicit lengths of 1 .. m-1 periods, with what does
  // not change along the length hoisted out; then the long segment. Zero
  // candidates are skipped: a zero best always yields to BV.
  for (int j = 0; j < cm; j++) {
    const state &sj = states[j];
    const plan &pl = plans[j];
    const int period = sj.period;
    const int run_start = val_mem[j * stride + now];  // a zero emission lies before this position
    const double run = pre_mem[j * stride + now].val;
    const number *const *length_prob = &len_of[static_cast<size_t>(j) * levels];
    const step *const cycle = steps[j].data();
    const step *const cycle_end = cycle + steps[j].size();
    double best = minus_infinity;
    int best_l = 0, best_edge = 0;
    auto consider = [&](int l, const step &cur, int first, int before) __attribute__((always_inline)) {
      const int seg = i - first + 1;
      double component = segment_emissions(run, pre_mem, stride, cur.before, before);
      component = mul<guard>(component, length_prob[Sgc[i - seg / 2]][l].val);
      if (component == minus_infinity) return;
      int edge;
      double prob = enter<guard>(cur.inedges, cur.from, cur.in[gc_before(first - 1)], V_mem, stride, before,
                                 component, edge);
      const bool take = prob >= best;  // ties go to the longer segment
      best = take ? prob : best;
      best_l = take ? l : best_l;
      best_edge = take ? edge : best_edge;
    };
    // Longest explicit length that neither starts before position 1 nor covers a zero.
    const int last = std::min(sj.m - 1, (i + 1 - std::max(run_start, 1)) / period);
    if (short_reach) {
      // Only the lengths with a way in above zero, shortest first. The others
      // score zero (the guarded product too): they can win only where every
      // candidate and BV are zero or NaN, and the traceback never reads the
      // choice of a state whose V is zero.
      uint64_t candidates = 0;
      for (const step *c = cycle; c != cycle_end; c++) candidates |= open[c->sources] & c->lengths;
      const int reach = std::max(last, 0) * period;  // positions back the lengths up to last cover
      if (reach < 64) candidates &= (1ULL << reach) - 1;
      while (candidates != 0) {
        const int l = (__builtin_ctzll(candidates) + 1) / period;
        candidates &= candidates - 1;
        const int first = i - l * period + 1;
        consider(l, cycle[(l - 1) % (cycle_end - cycle)], first, V.slot(first - 1));
      }
    } else {
      const step *st = cycle;
      for (int l = 1, first = i - period + 1; l <= last; l++, first -= period) {
        const step &cur = *st;
        if (++st == cycle_end) st = cycle;
        consider(l, cur, first, V.slot(first - 1));
      }
    }
    const number bv = BV_mem[j * stride + now];
    if (bv.val >= best) {
      V_mem[j * stride + now] = bv;
    } else {
      V_mem[j * stride + now].val = best;
      put(pl.choice, best_l);
      put(pl.edge, best_edge);
    }
  }

  // A states: one base after any in-edge.
  {
    const int c = gc_before(i - 1);
    for (int j : a_states) {
      const state &sj = states[j];
      const double t = ta<guard>(j);
      int edge;
      V_mem[j * stride + now].val = enter_after<guard>(sj.inedges, sj.inedge.data(), in_of[static_cast<size_t>(j) * levels + c],
                                                       V_mem, stride, prev, t, edge);
      put(plans[j].choice, edge);
    }
  }

  // B states: a signal of l bases; states sharing a profile share its score.
  const unsigned base = static_cast<unsigned>(S[i]);
  for (size_t k = 0; k < miss_masks.size(); k++) missed_at[k] = (missed_at[k] << 1) | ((miss_masks[k] >> base) & 1u);
  const std::vector<std::vector<int>> &b_groups = model.plan.b_groups;
  for (size_t g = 0; g < b_groups.size(); g++) {
    const std::vector<int> &group = b_groups[g];
    const state &s0 = states[group[0]];
    const int l = s0.l;
    if (i - l < 0) {
      for (int j : group) V_mem[j * stride + now].val = minus_infinity;
      continue;
    }
    const int first = i - l + 1;
    // The profile's score, its consensus test first: most windows fail it
    // and need no call.
    uint64_t missed = 0;
    for (const std::pair<int, uint64_t> &c : consensus[g * levels + level]) missed |= missed_at[c.first] & c.second;
    if (consensus_by_window[g] && s0.P->misses_required(S + first, level)) missed = 1;
    const double score = missed == 0 ? s0.P->items(S + first, level, advisor_part(Other_A, first)).val
                         : s0.P->reads_evidence[level] ? s0.P->evidence_items(level, advisor_part(Other_A, first)).val
                                                        : minus_infinity;
    const int before = V.slot(i - l);
    const int c = gc_before(i - l);
    if (score == minus_infinity) {
      // A window scoring zero makes every candidate zero, whatever the other
      // factors: each state takes the last in-edge, as the row of zeros would.
      for (int j : group) {
        V_mem[j * stride + now].val = minus_infinity;
        put(plans[j].choice, static_cast<uint64_t>(std::max(states[j].inedges - 1, 0)));
      }
      continue;
    }
    for (int j : group) {
      const state &sj = states[j];
      assert(sj.l == l);
      double t = score;
      if (!A->is_default && evidence_upto[first + l] != evidence_upto[first]) {
        double evidence = 0.0;  // probability 1
        for (int k = l - 1; k >= 0; k--) evidence = mul<guard>(evidence, A->get_number(first + k, sj.label[k]).val);
        t = mul<guard>(score, evidence);
      }
      int edge;
      V_mem[j * stride + now].val = enter_after<guard>(sj.inedges, sj.inedge.data(), in_of[static_cast<size_t>(j) * levels + c],
                                                       V_mem, stride, before, t, edge);
      put(plans[j].choice, edge);
    }
  }

  nonzero = false;
  for (int j = 0; j < m && !nonzero; j++) nonzero = V_mem[j * stride + now].val != minus_infinity;
  mark_open(i);
}

void workspace::mark_open(int i) {
  const size_t stride = static_cast<size_t>(V.memcols);
  const number *const column = V.mem + V.slot(i);
  for (size_t k = 0; k < sources_of.size(); k++) {
    bool any = false;
    for (int f : sources_of[k]) any = any || column[f * stride].val > minus_infinity;
    open[k] = (open[k] << 1) | static_cast<uint64_t>(any);
  }
}

number workspace::viterbi(int n, const signed char *Seq, const signed char *GCSeq, const advisor &Advisor,
                          const advisor &Other_advisor, char *Res) {
  const int m = model.m, cm = model.cm;
  assert(V.size() >= n + 1 && decision_capacity >= static_cast<size_t>(n) + 1);
  assert(BV.memcols == V.memcols && pre.memcols == V.memcols && val.memcols == V.memcols);
  initialize(Seq, GCSeq, Advisor, Other_advisor);
  // Where the primary advisor gives every label probability 1 its factors
  // change no bit: those positions, and signal windows made only of them,
  // skip the lookups.
  if (!Advisor.is_default) {
    unit_column = Advisor.unit_columns();
    evidence_upto.assign(static_cast<size_t>(n) + 2, 0);
    for (int p = 0; p <= n; p++) {
      const int c = Advisor.column(p);
      evidence_upto[p + 1] = evidence_upto[p] + (c >= 0 && !unit_column[c]);
    }
  }
  long start_time = wall_seconds();
  // Evidence without +inf or NaN cannot make inf - inf: the plain sums then
  // give every bit the guarded ones would.
  const bool guard = exotic || !Advisor.tame() || !Other_advisor.tame();

  // Column 0: the point before the first base, weighted by the start probabilities.
  for (int j = 0; j < m; j++) V.set(0, j, model.start[Sgc[1]][j]);
  for (int j = 0; j < cm; j++) {
    BV.set(0, j, number());
    pre.set(0, j, number(1.0));
    val.set(0, j, 1);
  }
  std::fill(open.begin(), open.end(), 0);
  std::fill(missed_at.begin(), missed_at.end(), 0);
  mark_open(0);
  // Decisions are or-ed into cleared words: what an earlier record left is
  // cleared here, once, not a call per column.
  memset(decisions.get() + words, 0, static_cast<size_t>(std::min(n, dirty)) * words * sizeof(uint64_t));
  dirty = std::max(dirty, n);
  int last_nonzero = 0;

  for (int i = 1; i <= n; i++) {
    if (i % 500 == 0 && !quiet) {
      long now = wall_seconds();
      long long minutes = (static_cast<long long>(now - start_time) * (n - i) / i) / 60;
      fprintf(stderr, "\rProgress: %d%% Expected time: %dmin               ",
              static_cast<int>(static_cast<long long>(i) * 100 / n), static_cast<int>(minutes));
    }
    bool nonzero;
    if (guard)
      fill_column<true>(i, nonzero);
    else
      fill_column<false>(i, nonzero);
    if (nonzero) last_nonzero = i;
  }

  // End: any state may end the path, weighted by its end weight where the
  // model has some; ties go to the higher index.
  number max;
  int max_state = -1;
  const number *end = model.end.empty() ? nullptr : model.end[Sgc[std::max(n, 1)]].data();
  for (int j = 0; j < m; j++) {
    const number v = end ? V(n, j) * end[j] : V(n, j);
    if (v >= max) {
      max = v;
      max_state = j;
    }
  }
  if (max.zero()) {
    memset(Res, 'x', n);
    Res[n] = 0;
    if (!quiet) fprintf(stderr, "\nLast non-zero position %d\n", last_nonzero);
    return max;
  }

  traceback(n, max_state, Res);
  long elapsed = wall_seconds() - start_time;
  if (!quiet)
    fprintf(stderr, "\rTotal time for this sequence %dmin %ds", static_cast<int>(elapsed / 60),
          static_cast<int>(elapsed % 60));
  return max;
}

// ----------------------------------------------------------- traceback

void workspace::traceback(int n, int end_state, char *Res) const {
  const std::vector<state> &states = model.states;
  // Segment by segment from the end: each decision names the segment's
  // length and the state before it; a segment's labels are its states'.
  int i = n, s = end_state;
  while (i > 0) {
    history_item h = decision(i, s);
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
}

history_item workspace::decision(int i, int s) const {
  const std::vector<state> &states = model.states;
  const state &st = states[s];
  const plan &pl = plans[s];
  auto source = [](const state &entry, uint64_t edge) {
    return edge < static_cast<uint64_t>(entry.inedges) ? entry.inedge[edge] : -1;
  };
  if (st.type == 'A') return history_item{source(st, get(i, pl.choice)), 1};
  if (st.type == 'B') return history_item{source(st, get(i, pl.choice)), st.l};
  const int l = static_cast<int>(get(i, pl.choice));
  if (l > 0) {
    const int seg = l * st.period;
    return history_item{source(states[back_steps(s, seg - 1)], get(i, pl.edge)), seg};
  }
  // The long segment: walk back over the periods it was extended by.
  int k = i, q = s;
  while (get(k, plans[q].tail) != 0) {
    k -= st.period;
    q = states[q].p_period;
  }
  return history_item{source(states[plans[q].long_entry], get(k, plans[q].long_edge)), i - k + st.m * st.period};
}
