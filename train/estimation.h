// Estimation: the model's values from the counts (smoothed Markov tables,
// length distributions, signal chains). Pure arithmetic on counts; no
// files, no gene structure.
#ifndef QUORVANE_TRAIN_ESTIMATION_H
#define QUORVANE_TRAIN_ESTIMATION_H

#include <cstddef>
#include <map>
#include <vector>

#include "counting.h"
#include "train_options.h"

// Table values per gc level: counts plus the lower-order estimate (weight
// `lower`), and with several gc levels the all-level estimate (weight gc_prior).
std::vector<std::vector<double>> table_values(const kmer_counts &k, double lower, double gc_prior);

// A table of some states only: per gc level its counts plus `weight` times
// the parent table's probabilities in the same level (the last one given) and context.
std::vector<std::vector<double>> values_under_parent(const kmer_counts &k,
                                                     const std::vector<std::vector<double>> &parent, double weight);

// Smoothed length histogram as values 1..m (index 0 unused) and the
// geometric tail's g, whose mean matches the lengths beyond m.
std::vector<double> length_values(std::vector<double> h, int m, bool with_tail, const train_options &o, double &g);

// A window's chain of order k restricted to the windows an item allows:
// per position p the conditional probabilities q[p][ctx * 4 + base], ctx the
// min(p, k) bases before p (base 4, oldest first), and the chain's mass of
// the allowed windows. The restricted chain is the chain conditioned on
// staying allowed, so weight times its product is the chain's probability.
struct window_chain {
  int order = 0;
  std::vector<std::vector<double>> q;
  double weight = 0;
};
// The chain estimated from k-mer counts (each order smoothed towards the next
// lower one), restricted to allowed[p] (a mask of bases); fixed positions
// take their base with probability 1.
window_chain restricted_chain(const std::vector<std::vector<double>> &kmers, int k, int offset, int length,
                              const std::vector<unsigned> &allowed, const std::map<int, int> &fixed,
                              const train_options &o);
// The same distribution read from the other strand: positions reversed,
// bases complemented, each base conditioned on the bases after it.
window_chain mirror_chain(const window_chain &c);

// The values of a table: the coding tables take the coding prior as the
// weight of the lower orders where one is set, the others the pseudocount.
std::vector<std::vector<double>> table_estimate(const kmer_counts &k, const train_options &o, bool coding);

// Entries of an order >= 2 table (index of its k+1 bases, oldest first)
// that end a stop codon in frame, read on the forward strand or, with
// reverse, on the other strand left to right (TTA, CTA, TCA).
bool is_stop_entry(size_t idx, int order, bool reverse);

#endif
