// Decoding one piece of a record exactly as the engine decodes a record of
// those bases: base codes after the engine's padding, a gc track over the
// piece alone, advisors cut to the piece. Also the memory estimate of one
// decoding, which bounds the number of threads.
#ifndef QUORVANE_PREDICT_DECODE_H
#define QUORVANE_PREDICT_DECODE_H

#include <functional>
#include <memory>
#include <string>

#include "advisor.h"
#include "hmm.h"
#include "pieces.h"

// Evidence of a whole record, read from an advisor file.
struct record_advice {
  std::unique_ptr<advisor> primary;  // null without --advisor
  std::unique_ptr<advisor> other;    // null without --signal-advisor
  // Without primary: the primary advisor of positions from..to, made per piece.
  std::function<std::unique_ptr<advisor>(int from, int to)> piece_primary;
  // Without other: the other advisor of positions from..to, made per piece.
  std::function<std::unique_ptr<advisor>(int from, int to)> piece_other;
};

// What a piece was decoded from, and its labels: the inputs of anything
// computed on the same piece afterwards.
struct decoded_piece {
  int n;
  const signed char *seq;  // seq[0 .. n-1]: base codes, padded on both sides
  const signed char *gc;   // gc level of each base
  const advisor &primary, &other;
  const std::string &labels;
};

// Decodes bases[from-1 .. to-1] (upper-case letters) with ws; labels gets one
// label per base. Returns false when the piece has probability 0 (its labels
// are then all 'x'). after, when given, is called with the piece's inputs
// once its work arrays are given back (not for a piece of probability 0).
bool decode_piece(workspace &ws, const char *bases, const piece &p, const record_advice &advice,
                  const char *external_labels, std::string &labels,
                  const std::function<void(const decoded_piece &)> &after = nullptr);

// What a decoding run holds for each piece in flight, beside the model:
// the inputs that decide the thread count.
struct decode_memory {
  int piece_length = DEFAULT_PIECE_LENGTH;
  bool primary_file = false;    // an advisor file, cut per piece into dense columns
  int signal_file_labels = 0;   // the labels of a signal advisor file, cut the same way
  bool piece_advice = false;    // soft-masking or evidence: a sparse advisor made per piece
  bool posteriors = false;      // the forward-backward after the decoding
  bool coding_track = false;    // the coding track of each strand, kept until written
};

// Bytes one decoding of a piece needs at most: the workspace's arrays, the
// sequence, gc track and labels, and the advisors and posteriors it uses.
long long piece_memory(const hmm &model, const decode_memory &m);

// Threads for a run: the processors this process may use, at most as many
// as fit into max_memory beside the model (at least one).
int default_threads(long long max_memory, long long model_bytes, long long per_piece);

// The bytes this process holds in memory now (0 where unknown): the model's
// bytes are the growth over its loading.
long long resident_bytes();

#endif
