// The model records read from the table file: gc levels, Markov tables,
// length distributions and profiles, and the window scores they give. They
// build on the base codes of the sequence reader (readseq.h), never the
// other way round.
#ifndef QUORVANE_DATA_H
#define QUORVANE_DATA_H

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dictionary.h"
#include "matrix.h"
#include "numbers.h"
#include "readseq.h"

// Weight of each base where a profile window holds an ambiguous base.
const double AMBIGUOUS_PROB = 0.25;

// Position of the upper-cased c in ALPHABET, or -1.
int char_to_number(char c);
// Base codes of string into a, left to right; false at the first non-base
// (entries up to and including that one are written).
bool string_to_index(const char *string, int *a);

// Contiguous gc percentage ranges covering 0 .. 100, in ascending order; the
// level index is also the dictionary id of the level's name.
class gccontent {
 public:
  dictionary *dict = nullptr;
  std::vector<int> name;
  std::vector<int> from;
  std::vector<int> to;
  int n = 0;
};

// The gc track (see readseq.h) over these levels.
void compute_gc(int length, const int8_t *sequence, int8_t *gc, const gccontent &levels);

// Markov chain of order o per gc level. T[g] has o+1 dimensions of extent 5:
// context bases oldest first, then the emitted base; code 4 (N) entries hold
// the means over the four bases it stands for.
class table {
 public:
  int name = 0;
  int o = 0;
  std::vector<matrix<number>> T;

  // seq points o bases before the emitted one; the codes are the indices.
  number t(const signed char *seq, int gc) { return T[gc][seq]; }
};

// Turns every row over A, C, G, T (last index) into a conditional
// distribution; rows summing to zero stay zero; N entries are not touched.
void normalize_table(matrix<number> &T);

// Segment length in periods: explicit probabilities L[c][1..m], then a
// geometric tail g[c] per further period. L[c] is empty until given.
class distribution {
 public:
  int name = 0;
  int period = 0;
  int m = 0;
  std::vector<number> g;
  std::vector<std::vector<number>> L;
};

class advisor_part;

// Scores a window of l bases as the best of its weighted items per gc level;
// an item is a weight matrix over the window, a weight array (each base
// conditioned on up to k bases before it inside the window) or external
// evidence at an offset.
class profile {
 public:
  int name = 0;
  int l = 0;
  std::vector<int> n;
  std::vector<std::vector<number>> e;
  std::vector<std::vector<std::vector<std::array<number, 4>>>> T;  // [g][i][pos][base]
  std::vector<std::vector<bool>> external;
  std::vector<std::vector<char>> external_label;
  std::vector<std::vector<int>> external_offset;
  // [g][i]: order k of a weight array item, 0 for the other kinds; its values
  // W[g][i][pos * 5^(k+1) + index], index the base-5 codes of the context (its
  // min(pos, k) bases, oldest first) then the base; N entries hold the mean
  // over the four bases. T holds zeros for a weight array item.
  std::vector<std::vector<int>> order;
  std::vector<std::vector<std::vector<number>>> W;
  // [g][i][pos]: W's logarithms over A, C, G, T only (4^(k+1) per position),
  // the compact copy that windows without N read; filled by find_zeros when
  // tame. Equal rows share one block (tracks of one signal differ in a few
  // positions only), so the scoring touches less memory.
  std::vector<std::vector<std::vector<const double *>>> W4;
  std::vector<std::shared_ptr<const std::vector<double>>> W4_blocks;
  // [g][i]: the window positions where some base weighs 0, with the mask of
  // those bases; filled by find_zeros once the weights are final.
  std::vector<std::vector<std::vector<std::pair<int, unsigned>>>> zero_at;
  bool tame = false;  // no weight is +inf or NaN (set by find_zeros)
  // [g]: the same for the bases that weigh 0 in every matrix and weight
  // array item (external items read evidence, not bases).
  std::vector<std::vector<std::pair<int, unsigned>>> zero_in_all;
  // [g]: some item of the level is external evidence.
  std::vector<char> reads_evidence;

  // Weight array rows already made, by their bytes: profiles that pass the
  // same pool share equal rows.
  using row_pool = std::map<std::string, std::shared_ptr<const std::vector<double>>>;
  // A zero factor absorbs the whole product, so an item with a zero-weight
  // base in the window is known to score 0 before any product is formed.
  // Also makes the compact weight array rows (W4).
  void find_zeros(row_pool *pool = nullptr);
  int item_order(int g, int i) const {
    return static_cast<size_t>(g) < order.size() && !order[g].empty() ? order[g][i] : 0;
  }
  // The window's score: misses_required, then items.
  number t(const signed char *seq, int gc, advisor_part A) const;
  // The score of a window that misses_required: the best external item, as
  // items gives it when every other item scores 0.
  number evidence_items(int gc, advisor_part A) const;
  // The best weighted item, without the consensus test.
  number items(const signed char *seq, int gc, advisor_part A) const;
  // Whether the window misses a base that every matrix and weight array
  // item requires (then t is evidence_items, 0 without external items).
  // Masks hold bases only, so an N (code ALPHABETSIZE) never matches; one
  // branch for all the positions.
  bool misses_required(const signed char *seq, int gc) const {
    if (static_cast<size_t>(gc) >= zero_in_all.size()) return false;
    unsigned missed = 0;
    for (const std::pair<int, unsigned> &z : zero_in_all[gc]) missed |= z.second >> seq[z.first];
    return (missed & 1u) != 0;
  }
};

// Values per window position of a weight array of order k: 5^(k+1).
int wam_stride(int k);

// One entry of the decoding model's state array. Substates of composite
// states come first (type 'C'), then the top-level A and B states. Fields
// marked for some types are 0 (null) for the others.
class state {
 public:
  char type = 0;       // 'A' one base by a table, 'B' a signal by a profile, 'C' substate
  std::string label;   // one character, or l for B
  int inedges = 0;
  int outedges = 0;
  std::vector<int> inedge;   // source of each in-edge, in file order
  std::vector<int> outedge;  // target of each out-edge
  std::vector<std::vector<number>> in;   // [gc level][in-edge]
  std::vector<std::vector<number>> out;  // [gc level][out-edge]
  int name = 0;        // dictionary entry
  int superstate = 0;  // C: dictionary entry of the composite
  int p = 0;           // C: previous substate in the cycle
  int n = 0;           // C: next substate
  int N = 0;           // C: substates in the cycle
  int p_period = 0;    // C: substate reached by period steps along p
  int o = 0;           // A, C: table order
  int l = 0;           // B: profile length
  int m = 0;           // C: explicit lengths in periods
  int period = 0;      // C: length unit in bases
  table *T = nullptr;
  profile *P = nullptr;
  distribution *L = nullptr;
};

// Every object the table file created, freed together: the decoding model
// keeps them for the whole run, a reader that fails frees them on unwinding.
class model_objects {
 public:
  dictionary *dict = nullptr;
  gccontent *gc = nullptr;
  std::vector<table *> tables;
  std::vector<distribution *> distrib;
  std::vector<profile *> profiles;

  model_objects() = default;
  model_objects(const model_objects &) = delete;
  model_objects &operator=(const model_objects &) = delete;
  ~model_objects();
};

#endif
