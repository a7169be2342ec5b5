// The command line of quorvane-predict: GNU-style options into one record,
// with every default set here.
#ifndef QUORVANE_PREDICT_CLI_H
#define QUORVANE_PREDICT_CLI_H

#include <string>
#include <vector>

#include "bam.h"
#include "decode_options.h"
#include "evidence.h"
#include "pieces.h"

// The decoding options are the base; the rest are quorvane-predict's own.
struct predict_options : decode_options {
  std::string model;
  std::string input;  // "-" for standard input
  std::string output = "-";
  std::string proteins, gtf, labels;
  std::string advisor, signal_advisor;
  // Evidence: files in the order given, the weights, the debugging advisor output.
  std::vector<std::string> hints, bams, protein_gff3;
  std::string evidence_config, evidence_advisor, evidence_signal_advisor;
  bam_filters bam;
  bool bam_noncanonical = false;
  bool quiet = false;
  // Posterior probabilities: in the GFF3 score column, as a transcript
  // filter (0: none), and as coding tracks PREFIX.plus.bedgraph and
  // PREFIX.minus.bedgraph.
  bool posteriors = false;
  double min_posterior = 0;
  double posterior_temperature = 1;
  std::string coding_track;
  bool help = false, version = false, list_models = false;
};

// The settings that change what the GFF3 holds, as header comment lines
// (without "# "): "options: ..." always, and one "evidence: ..." line per
// evidence file, for the weights and for the alignment filters, in byte
// order, so that runs on parts of the evidence (the workflow's chunks) have
// lines a merge can join. Values as options of a command line, quoted for
// the shell where needed; thread count and memory bound left out.
std::vector<std::string> output_settings(const predict_options &o);

// Parses argv; a bad option raises an error naming the option.
predict_options parse_command_line(int argc, char **argv);

extern const char *const USAGE;

#endif
