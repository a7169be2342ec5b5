// Counts taken from annotated genes and the model files written from them.
#ifndef QUORVANE_TRAIN_MODEL_H
#define QUORVANE_TRAIN_MODEL_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "annotation.h"

struct train_options {
  window_sizes w;
  int coding_order = 4, intron_order = 3, intergenic_order = 3;
  double pseudo = 1.0;      // added weight of lower-order estimates, profile and length counts, edges
  double gc_prior = 50.0;   // weight of the all-level table in each gc level's table
  int gc_levels = 1;
  int single_m = 60, initial_m = 30, internal_m = 30, terminal_m = 30;  // explicit lengths, codons
  int intron_m = 40;        // explicit intron interior lengths, bases
  double smooth = 2.0;      // half-width of the length smoothing kernel, in length units
  double intergenic_mean = 3000.0;
  double partial = 0.001;   // weight of beginning a sequence inside a gene
};

// Order-k base counts per gc level, indexed by the k+1 bases (oldest first).
struct kmer_counts {
  int order = 0, levels = 1;
  std::vector<std::vector<double>> n;
  void init(int k, int lv);
  // Counts the base at s[0] after s[-order..-1]; contexts with N are skipped.
  void add(int level, const int8_t *s);
};

struct model_counts {
  kmer_counts coding[3], rcoding[3], intron, rintron, intergenic;
  std::vector<std::vector<double>> start, donor, acceptor, stop_flank;  // [window position][base]
  double stop_kind[3] = {0, 0, 0};  // TAA, TAG, TGA
  std::map<std::string, std::vector<double>> lengths;  // histogram per length distribution
  std::map<std::pair<std::string, std::string>, double> edges;
  int genes = 0, single = 0, introns = 0;
};

// Percentage bounds of the gc levels: quantiles of the gc track over all
// positions of the training sequences. Fills the gc track of every record.
std::vector<int> assign_gc_levels(std::vector<sequence_record> &seqs, int levels);

// Counts the accepted genes; bases outside all annotated genes count as intergenic.
void count_genes(const std::vector<sequence_record> &seqs, const std::vector<annotated_gene> &annotated,
                 const std::vector<oriented_gene> &genes, const train_options &o, model_counts &c);

// Writes base.hmm and base.tab.
void write_model(const std::string &base, const model_counts &c, const train_options &o,
                 const std::vector<int> &gc_bounds);

#endif
