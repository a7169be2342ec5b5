#include "gc_levels.h"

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
  std::vector<int> bounds;  // upper percentage of each level
  double acc = 0;
  for (int p = 0; p <= 100 && static_cast<int>(bounds.size()) + 1 < levels; p++) {
    acc += hist[p];
    if (acc >= total * (bounds.size() + 1) / levels) bounds.push_back(p);
  }
  bounds.push_back(100);
  for (auto &r : seqs)
    for (auto &g : r.gc) {
      int level = 0;
      while (bounds[level] < g) level++;
      g = static_cast<int8_t>(level);
    }
  return bounds;
}
