#include "gc_levels.h"

#include <algorithm>

#include "readseq.h"

std::vector<int> assign_gc_levels(std::vector<sequence_record> &seqs, int levels) {
  // One level per percentage first, to find the quantiles.
  std::vector<int> percent_to(101);
  for (int i = 0; i <= 100; i++) percent_to[i] = i;
  std::vector<double> hist(101, 0.0);
  double total = 0;
  for (auto &r : seqs) {
    r.gc.assign(r.code.size() + 2, 0);
    compute_gc(static_cast<int>(r.code.size()), r.code.data(), r.gc.data(), 101, percent_to.data());
    r.gc.resize(r.code.size());
    for (int8_t p : r.gc) hist[p] += 1, total += 1;
  }
  // Upper percentage of each level: the first percentage by which its share
  // of the positions is reached.
  std::vector<int> bounds(static_cast<size_t>(levels), 100);
  double acc = 0;
  for (int p = 0, k = 0; p <= 100 && k + 1 < levels; p++) {
    acc += hist[p];
    while (k + 1 < levels && acc >= total * (k + 1) / levels) bounds[static_cast<size_t>(k++)] = p;
  }
  // Quantiles that coincide (a genome of one composition) would give levels
  // of no percentage, which no model file can hold: the bounds rise by at
  // least one, ending at 100.
  for (size_t k = 1; k < bounds.size(); k++) bounds[k] = std::max(bounds[k], bounds[k - 1] + 1);
  bounds.back() = 100;
  for (size_t k = bounds.size() - 1; k-- > 0;) bounds[k] = std::min(bounds[k], bounds[k + 1] - 1);
  for (auto &r : seqs)
    for (auto &g : r.gc) {
      int level = 0;
      while (bounds[level] < g) level++;
      g = static_cast<int8_t>(level);
    }
  return bounds;
}
