// What the segment Viterbi (hmm.h) and the forward-backward (posterior.h)
// both read of a model, laid out once per model: the emissions shared by
// states that read one table with one order, the substates at the entry of
// and before each explicit length, which lengths reach back within a 64-bit
// history, and the signal states grouped by the profile they share. Holds
// the model's own values only (no temperature); points into the model.
#ifndef QUORVANE_MODEL_PLAN_H
#define QUORVANE_MODEL_PLAN_H

#include <cstdint>
#include <vector>

#include "data.h"
#include "numbers.h"

struct model_plan {
  model_plan(const std::vector<state> &states, int levels, int m, int cm);

  int m = 0, cm = 0, levels = 0;

  // Emissions: A and C states that read the same table with the same order
  // emit the same value at a position, one emission computed once per column.
  std::vector<int> emission_of;                  // [state]: its emission, -1 for B
  std::vector<const number *> emission_table;    // [emission * levels + level]: table values
  std::vector<int> emission_order;               // [emission]
  std::vector<int> orders;                       // distinct orders of the A and C states
  int max_order = 0;
  // emitted[emission] at 1-based position i of base codes S at gc level
  // `level`; context[order] (max_order + 1 of them) is scratch.
  void emissions(const signed char *S, int i, int level, int *context, double *emitted) const {
    for (int o : orders) {
      int code = 0;
      for (int k = i - o; k <= i; k++) code = code * (ALPHABETSIZE + 1) + S[k];
      context[o] = code;
    }
    const size_t keys = emission_order.size();
    for (size_t k = 0; k < keys; k++)
      emitted[k] = emission_table[k * levels + level][context[emission_order[k]]].val;
  }

  // Segments of substate j ending at it, l = 1 .. m periods long: the
  // substate entered at their first position and the one before it; the
  // substate at the end of one entered at j; the substate a period later.
  std::vector<std::vector<int>> entry_of, before_of, end_of;  // [substate][l]
  std::vector<int> after_period;                              // [substate]
  // Explicit lengths l and l + cycle periods start at the same substates:
  // one step each, [substate][(l - 1) mod cycle]. When every explicit length
  // reaches back at most 64 positions (short_reach), a step holds bit
  // l * period - 1 of each of its lengths.
  struct step {
    int before, entry;
    uint64_t lengths;
  };
  std::vector<std::vector<step>> steps;
  bool short_reach = true;

  // Signal (B) states grouped by the profile they share, which scores a window once for all.
  std::vector<std::vector<int>> b_groups;
  std::vector<int> b_group_of;  // [state]: its group, -1 for A and C
};

#endif
