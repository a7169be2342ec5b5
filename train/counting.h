// Counting the training genes along the declared gene model: a gene's path
// through the states, and the bases, windows, lengths and edges it adds to
// the counts. The shape of the model is in topology.h; estimation and
// writing are elsewhere (estimation.h, model_writer.h).
#ifndef QUORVANE_TRAIN_COUNTING_H
#define QUORVANE_TRAIN_COUNTING_H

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

// The states a checked gene passes through, from its start codon window to
// its stop codon window.
std::vector<path_step> gene_path(const oriented_gene &g, const topology &t, const train_options &o);

// Adds a gene's path to the counts: edges between consecutive steps (an error
// if the model does not declare one), self-loops of long table states,
// lengths of composites, signal windows and the bases of every counted label.
// Each flank table counts its length of bases beside the gene (before the
// start codon window or after the stop codon window).
void count_path(const oriented_gene &g, const std::vector<path_step> &path, const topology &t, model_counts &c);

// Counts the accepted genes; bases outside all annotated genes count as intergenic.
void count_genes(const std::vector<sequence_record> &seqs, const std::vector<annotated_gene> &annotated,
                 const std::vector<oriented_gene> &genes, const train_options &o, const topology &t,
                 model_counts &c);

#endif
