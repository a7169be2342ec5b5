// The genes of one record after its pieces are joined: the engine's exons
// grouped by gene, with which ends carry a start or a stop codon. Shared by
// the GFF3 and protein writers.
#ifndef QUORVANE_PREDICT_GENES_H
#define QUORVANE_PREDICT_GENES_H

#include <vector>

#include "assemble.h"

struct gene_model {
  std::vector<element> exons;  // left to right, stop codon included
  bool reverse = false;
  bool has_start = false;  // a start codon at the 5' end
  bool has_stop = false;   // a stop codon at the 3' end

  int left() const { return exons.front().from; }
  int right() const { return exons.back().to; }
  // The exon at the 5' end (transcription order).
  const element &five_prime() const { return reverse ? exons.back() : exons.front(); }
  bool partial() const { return !has_start || !has_stop; }
  // Genomic left/right end open (no codon there).
  bool left_open() const { return reverse ? !has_stop : !has_start; }
  bool right_open() const { return reverse ? !has_start : !has_stop; }
};

// Numbers the joined exons by gene (as the engine's writers do) and groups them.
std::vector<gene_model> collect_genes(label_parser &L);

#endif
