// Counting the training genes along the declared gene model, estimating its
// parameters and writing the model files. The shape of the model is not
// here but in topology.h; this module only walks it.
#ifndef QUORVANE_TRAIN_MODEL_H
#define QUORVANE_TRAIN_MODEL_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "annotation.h"
#include "topology.h"

// Order-k base counts per gc level, indexed by the k+1 bases (oldest first).
struct kmer_counts {
  int order = 0, levels = 1;
  std::vector<std::vector<double>> n;
  void init(int k, int lv);
  // Counts the base at s[0] after s[-order..-1]; contexts with N are skipped.
  void add(int level, const int8_t *s);
};

struct model_counts {
  std::map<std::string, kmer_counts> tables;  // by table name; mirrored copies as r<name>
  std::map<std::string, std::vector<std::vector<double>>> windows;  // by signal: [window position][base]
  // By signal source with a chain of order k: [window position][the k bases
  // before it, then its base, oldest first, base 4], read from the sequence.
  std::map<std::string, std::vector<std::vector<double>>> window_kmers;
  double stop_kind[3] = {0, 0, 0};  // TAA, TAG, TGA
  std::map<std::string, std::vector<double>> lengths;  // histogram per length class, in periods
  std::map<std::pair<std::string, std::string>, double> edges;  // counted edges of the forward strand
  int genes = 0, single = 0, introns = 0;
};

// One stretch of a gene's path through the model: a state over the bases
// from..from+len-1 of the oriented gene; a composite is entered at its
// substate number entry.
struct path_step {
  std::string state;
  long from, len;
  int entry;
};

// Percentage bounds of the gc levels: quantiles of the gc track over all
// positions of the training sequences. Fills the gc track of every record.
std::vector<int> assign_gc_levels(std::vector<sequence_record> &seqs, int levels);

// The states a checked gene passes through, from its start codon window to
// its stop codon window.
std::vector<path_step> gene_path(const oriented_gene &g, const topology &t, const train_options &o);

// Adds a gene's path to the counts: edges between consecutive steps (an error
// if the model does not declare one), self-loops of long table states,
// lengths of composites, signal windows and the bases of every counted label.
// The flank tables count flank_length[0] bases before the start codon window
// and flank_length[1] after the stop codon window.
void count_path(const oriented_gene &g, const std::vector<path_step> &path, const topology &t, model_counts &c,
                const long flank_length[2]);

// Counts the accepted genes; bases outside all annotated genes count as intergenic.
void count_genes(const std::vector<sequence_record> &seqs, const std::vector<annotated_gene> &annotated,
                 const std::vector<oriented_gene> &genes, const train_options &o, const topology &t,
                 model_counts &c);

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

// Writes base.hmm and base.tab.
void write_model(const std::string &base, const model_counts &c, const train_options &o, const topology &t,
                 const std::vector<int> &gc_bounds);

#endif
