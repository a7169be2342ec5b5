/*
 * Builds the plan in one pass over all m states and two over the first cm, which must be the C
 * substates. The first pass numbers distinct emissions and profiles in order of first appearance.
 * The second walks each substate's cycle to find segment ends and settles short_reach for the
 * whole model, which the third needs before it sets length bits.
 */
#include "model_plan.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <utility>

namespace {

// Substate k steps back along the cycle of substate j.
int back_steps(const std::vector<state> &states, int j, long long k) {
  // N steps lead back to j, so only the remainder is walked: N = 3 and k = 7 take one step.
  for (long long r = k % states[j].N; r > 0; r--) j = states[j].p;
  return j;
}

int forward_steps(const std::vector<state> &states, int j, long long k) {
  for (long long r = k % states[j].N; r > 0; r--) j = states[j].n;
  return j;
}

}  // namespace

model_plan::model_plan(const std::vector<state> &states, int n_levels, int n_m, int n_cm)
    : m(n_m), cm(n_cm), levels(n_levels) {
  emission_of.assign(m, -1);
  b_group_of.assign(m, -1);
  std::map<std::pair<const table *, int>, int> keys;
  std::map<const profile *, int> groups;
  for (int j = 0; j < m; j++) {
    const state &s = states[j];
    if (s.type == 'B') {
      auto found = groups.emplace(s.P, static_cast<int>(b_groups.size()));
      if (found.second) b_groups.emplace_back();
      b_group_of[j] = found.first->second;
      b_groups[found.first->second].push_back(j);
      continue;
    }
    if (std::find(orders.begin(), orders.end(), s.o) == orders.end()) orders.push_back(s.o);
    max_order = std::max(max_order, s.o);
    // A known pair keeps its id; a new one takes the current count and appends one pointer per
    // level, which keeps emission * levels + level valid.
    auto found = keys.emplace(std::make_pair(s.T, s.o), static_cast<int>(emission_order.size()));
    if (found.second) {
      emission_order.push_back(s.o);
      for (int c = 0; c < levels; c++) emission_table.push_back(s.T->T[c].a);
    }
    emission_of[j] = found.first->second;
  }

  entry_of.assign(cm, {});
  before_of.assign(cm, {});
  end_of.assign(cm, {});
  after_period.assign(cm, 0);
  steps.assign(cm, {});
  for (int j = 0; j < cm; j++) {
    const state &s = states[j];
    assert(s.type == 'C');
    after_period[j] = forward_steps(states, j, s.period);
    entry_of[j].assign(s.m + 1, j);
    before_of[j].assign(s.m + 1, j);
    end_of[j].assign(s.m + 1, j);
    for (int l = 1; l <= s.m; l++) {
      const long long length = static_cast<long long>(l) * s.period;
      // The segment's last position is j itself, hence length - 1: period 3 and l = 2 go back 5
      // steps to the entry, 6 to the substate before.
      entry_of[j][l] = back_steps(states, j, length - 1);
      before_of[j][l] = back_steps(states, j, length);
      end_of[j][l] = forward_steps(states, j, length - 1);
    }
    // The steps repeat once the pair of one period comes round again.
    int before = s.p_period, entry = back_steps(states, j, s.period - 1);
    do {
      steps[j].push_back(step{before, entry, 0});
      before = states[before].p_period;
      entry = states[entry].p_period;
    } while (before != steps[j][0].before || entry != steps[j][0].entry);
    if (static_cast<long long>(s.m - 1) * s.period > 64) short_reach = false;
  }
  for (int j = 0; short_reach && j < cm; j++) {
    const state &s = states[j];
    const int cycle = static_cast<int>(steps[j].size());
    // With m = 22 and period 3 the highest bit is 62; m = 23 would need bit 65, so short_reach is
    // false and all masks stay 0.
    for (int l = 1; l < s.m; l++) steps[j][(l - 1) % cycle].lengths |= 1ULL << (l * s.period - 1);
  }
}
