// Annotated genes for training: sequences, their coding genes from a GTF
// file, the checks that keep faulty annotations out of the counts, and the
// gene structure seen on the gene's own strand.
#ifndef QUORVANE_TRAIN_ANNOTATION_H
#define QUORVANE_TRAIN_ANNOTATION_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "train_options.h"

struct sequence_record {
  std::string name;         // first word of the FASTA header
  std::vector<int8_t> code; // base codes 0..3, 4 for N
  std::vector<int8_t> gc;   // gc level of every position
};

// One gene as annotated: coding exons (CDS and stop codon merged), 1-based.
struct annotated_gene {
  std::string seq, id;
  char strand = '+';
  std::vector<std::pair<long, long>> exons;
};

// A gene on its own strand: the oriented sequence runs 5' to 3' of the gene.
// Exons are 0-based inclusive; the last one ends with the stop codon.
struct oriented_gene {
  const sequence_record *rec = nullptr;
  bool reverse = false;
  std::vector<int8_t> code, gc; // oriented copies
  std::vector<std::pair<long, long>> exons;
};

struct skipped_gene {
  std::string id, seq, reason;
};

// Reads every FASTA record (plain or gzip, any length) with the shared
// reader; errors name the file and the reason (and the line).
// With soft_masked given, *acgt and *soft_masked get the A, C, G and T bases
// of the file and those of them in lower case.
std::vector<sequence_record> read_fasta(const char *path, long long *acgt = nullptr, long long *soft_masked = nullptr);

// Reads the coding genes of a GTF or GFF3 file (plain or gzip): CDS and
// stop_codon lines grouped by transcript_id (GTF) or by Parent, with mRNA
// lines naming the gene (GFF3). Of several transcripts of a gene the one with
// the longest coding sequence is kept (the first of equals); its id names
// the gene.
std::vector<annotated_gene> read_annotation(const char *path);

// The fewest genes whose splice-site, length and transition estimates are
// more than noise: the trainer warns below it, self-training needs it.
const int FEW_GENES = 50;

// Checks the genes and returns the usable ones on their own strand. Every
// rejected gene is listed with its reason in skipped.
std::vector<oriented_gene> check_genes(const std::vector<sequence_record> &seqs,
                                       const std::vector<annotated_gene> &genes, const window_sizes &w,
                                       std::vector<skipped_gene> &skipped);

// Reverse complement of base codes (N stays N).
std::vector<int8_t> reverse_complement(const std::vector<int8_t> &s);

#endif
