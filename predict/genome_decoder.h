// Decoding a whole genome: records in, each cut into overlapping pieces,
// the pieces decoded on the thread pipeline with the advice of their
// evidence and soft-masking, joined in piece order, and the genes of each
// record handed back in record order. quorvane-predict writes them out;
// self-training estimates from them.
#ifndef QUORVANE_PREDICT_GENOME_DECODER_H
#define QUORVANE_PREDICT_GENOME_DECODER_H

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "assemble.h"
#include "decode.h"
#include "evidence.h"
#include "fasta.h"
#include "hints.h"
#include "hmm.h"
#include "pieces.h"
#include "posteriors.h"

class progress;

// The soft-masked stretches of a record from its per-base case.
masked_runs soft_masked_runs(const std::vector<bool> &lower);

// What the piece merge did where two pieces of record disagree, in one line.
std::string merge_message(const std::string &record, const merge_note &m);

// A record on its way through the decoder: its bases, the labels of its
// pieces until they are joined, and the joined genes.
struct record_work {
  fasta_record rec;  // upper-case bases; lower is moved into masked
  masked_runs masked;
  std::vector<piece> pieces;
  std::vector<std::string> labels;  // per piece, emptied once joined
  std::vector<char> zero;           // per piece: probability 0
  std::vector<piece_posteriors> posteriors;  // per piece, as on_decoded fills them
  record_advice advice;
  const std::vector<hint> *evidence_items = nullptr;  // null without evidence on it
  label_parser joined;
  std::vector<gene_record> genes;  // once every piece is joined
  std::string engine_report;       // the engine's lines on overlapping exons, one per line
};

struct decoder_settings {
  int threads = 1;
  int piece_length = DEFAULT_PIECE_LENGTH, overlap = DEFAULT_OVERLAP;
  // Factor per soft-masked base on the coding labels; 1 reads lower case as upper case.
  double soft_mask_factor = DEFAULT_SOFT_MASK_FACTOR;
  bool notes = true;  // pieces of probability 0 and merges on the progress
};

class genome_decoder {
 public:
  // ev may be null (no evidence); bar receives the progress and the notes.
  genome_decoder(const hmm &model, const decoder_settings &settings, progress *bar, evidence *ev);
  ~genome_decoder();

  // Called for each record as it is read, before its pieces are planned
  // (may set advice.primary or advice.other from files). Errors thrown here
  // end the run after the records before it are handed back.
  std::function<void(record_work &)> on_record;
  // Called on the worker thread (0 .. threads-1) that decoded the piece, with
  // its inputs, unless the piece has probability 0. With it the progress
  // counts each piece in two shares, as decoded and after this call, each in
  // proportion to the time the two steps have taken so far.
  std::function<void(record_work &, size_t piece, int thread, const decoded_piece &)> on_decoded;
  // Called in piece order for each decoded piece, before it is joined.
  std::function<void(record_work &, size_t piece)> on_piece;
  // Called in record order once a record's genes are joined.
  std::function<void(record_work &)> on_genes;

  // Decodes every record next() fills, until it returns false.
  void run(const std::function<bool(fasta_record &)> &next);

  int zero_pieces = 0;  // pieces of probability 0 so far

 private:
  const hmm &model;
  decoder_settings settings;
  progress *bar;
  evidence *ev;
  std::unique_ptr<char[]> external;
  std::unique_ptr<FILE, int (*)(FILE *)> engine_text{nullptr, fclose};

  // Seconds of decoding and of on_decoded over the pieces done so far.
  std::mutex timing;
  double decoding_seconds = 0, after_seconds = 0;

  void plan(record_work &w);
  // Of a piece's bases, the share the progress counts once it is decoded.
  long long decoded_share(long long bases);
  void join_piece(record_work &w, size_t k);
  void finish_record(record_work &w);
};

#endif
