// Training a gene model from a genome alone: a first model from the
// genome's own statistics and facts common to eukaryotes (or a model given),
// then rounds that decode the genome with the current model and re-estimate
// it from the genes found, through the same counting and estimation as
// annotated training; every model judged by label-free health figures of its
// genes, the last healthy one written.
#ifndef QUORVANE_SELFTRAIN_SELF_H
#define QUORVANE_SELFTRAIN_SELF_H

#include <string>
#include <vector>

#include "annotation.h"
#include "decode_options.h"
#include "assemble.h"
#include "pieces.h"
#include "topology.h"

// The decoding options are the base, as for quorvane-predict.
struct self_options : decode_options {
  std::string genome, output;
  int rounds = 5;           // round limit; 0 writes the first model
  double converged = 0.02;  // stop once fewer than this share of the genes changed
  bool quiet = false;
  bool check = false;  // --check: check options, files and the genome, then stop
  bool use_masked = false;  // estimate from soft-masked (lower-case) bases too
  std::string write_masked;  // --write-masked: the genome soft-masked as trained on
  std::string start;             // first model instead of the genome's ORFs (a name or path, as -m)
  std::string keep_rounds;       // folder for a copy of every round's model
  std::string prediction_cache;  // folder keeping each round's predicted genes
};

// Thresholds below which a genome is refused.
const long long MIN_BASES = 100000;  // A, C, G or T
const int MIN_GENES = FEW_GENES;     // genes usable for estimation in a round
const int MIN_ORFS = 20;             // long open reading frames to start from

// Label-free figures of a model's genes on the genome it is trained on.
struct round_health {
  size_t genes = 0;
  double genes_per_mbp = 0, coding_share = 0;
  long median_exon = 0, median_intron = 0;  // coding exons, stop codon included; introns between them
  double usable_share = 0;    // genes fit for estimation (complete, 300 coding bases, mostly unmasked)
  double masked_coding = -1;  // share of its coding bases soft-masked; < 0: not judged (--use-masked)
  double changed = -1;        // share of its genes the previous model did not predict; < 0: no previous
  double genome_masked = 0;   // share of the genome soft-masked
};

// The health rule, fixed before any model was judged by it: a model is
// healthy when it predicts at least MIN_GENES genes, at most
// MAX_MASKED_CODING of its coding bases lie in soft-masked DNA, at least
// MIN_USABLE_SHARE of its genes are fit for estimation, and at most
// MAX_CHANGED of its genes are new against the previous model's. The model
// written is the last healthy one.
const double MAX_MASKED_CODING = 0.10;
const double MIN_USABLE_SHARE = 0.25;
const double MAX_CHANGED = 0.5;
// Why a model is not healthy, or empty when it is.
std::string health_fault(const round_health &h);

// A genome held for training: the records as the front end reads them, their
// base codes and gc levels, and which bases were soft-masked.
struct genome_data {
  std::vector<sequence_record> seqs;
  std::vector<std::vector<char>> letters;  // upper-case, as decoded
  std::vector<std::vector<bool>> masked;   // lower-case in the file
  std::vector<std::string> headers;        // the FASTA header lines
  long long acgt = 0, soft_masked = 0;     // A, C, G or T; of them in lower case
};

genome_data read_genome(const std::string &path);

// A long open reading frame: ATG to stop codon (included), 0-based forward
// coordinates, on record rec.
struct open_frame {
  size_t rec;
  bool reverse;
  long from, to;
  long codons() const { return (to - from + 1) / 3; }
};

// Open reading frames of at least min_codons codons from the first ATG after
// a stop, on both strands, in record and position order.
std::vector<open_frame> open_frames(const genome_data &g, long min_codons);

// The shortest ORF length (codons) at which ORFs cannot be chance: where the
// expected count of stop-free stretches that long in random sequence of the
// genome's composition is at most a tenth of the ORFs found that long.
long orf_threshold(const genome_data &g, const std::vector<open_frame> &orfs);

// The predicted genes of one round, per record, decoded on the pipeline.
std::vector<std::vector<gene_record>> decode_genome(const genome_data &g, const std::string &model_prefix,
                                                   const self_options &o, int &threads);

// The exit status of a run that wrote the --start model unchanged: a model
// written, but not one trained on the genome.
const int START_UNCHANGED = 3;

// Trains as o says and writes the model; returns 0 or START_UNCHANGED.
// Errors are thrown.
int self_train(const self_options &o);

// Command: quorvane-train --self [options] GENOME OUTPUT_BASE (argv without
// the program name's "--self"). Returns the exit status.
int self_train_main(int argc, char **argv);

#endif
