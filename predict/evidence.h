// Evidence as the decoder sees it: the weights of each kind and source (the
// evidence configuration), the conversion of a piece's items into the
// primary advisor's per-position label probabilities, the advisor file that
// conversion stands for, and after decoding how each gene is supported and
// how much evidence the genes contradict. Items are held as a sorted list per
// record; a piece's advisor holds only its distinct columns.
#ifndef QUORVANE_PREDICT_EVIDENCE_H
#define QUORVANE_PREDICT_EVIDENCE_H

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "advisor.h"
#include "assemble.h"
#include "hints.h"

// How strongly one item counts: its factor is bonus * mult^grow, at most
// max, on the labels it supports; malus multiplies the intron labels inside
// an exon-like range, and the donor labels within reach bases of an intron
// of at least malus_mult; intergenic multiplies the intergenic label on every
// base of a record with items of the kind (genes without evidence pay it);
// inside multiplies the coding labels on an intron's own bases; signal is
// the other advisor's value at an intron's donor and acceptor sites.
struct kind_weight {
  double bonus = 1, max = 1, grow = 0, malus = 1, reach = 0, malus_mult = 1, intergenic = 1, inside = 1, signal = 1;
  double factor(double mult) const;
};

struct evidence_config {
  struct entry {
    std::string source;  // "*": every source without an entry of its own
    int kind;
    kind_weight w;
  };
  std::vector<entry> entries;
  // The entry for source and kind; factor 1 (no effect) when none fits.
  kind_weight weight(const std::string &source, int kind) const;
};

// The shipped configuration, as text in the configuration format.
extern const char *const DEFAULT_EVIDENCE_CONFIG;
// Parses the configuration format; faults raise "NAME: line N: reason".
evidence_config parse_evidence_config(const std::string &text, const std::string &name);
evidence_config read_evidence_config(const std::string &path);

// What the items say of one gene: for each of its exons and each intron it
// takes (left to right), the names of the sources with items there.
struct gene_evidence {
  std::vector<std::vector<std::string>> exons, introns;
};

// Checks each evidence file against the genome's records (name to length)
// before anything is decoded: a file none of whose items can lie on a record,
// or whose header declares a record of another length, raises an error that
// says why. Call before hint_set::finish() merges items of different files.
void check_evidence_files(const hint_set &items, const std::vector<std::string> &files,
                          const std::map<std::string, long long> &lengths, const std::string &genome);

class evidence;
// Soft-masked stretches of a record, 1-based inclusive, in order.
using masked_runs = std::vector<std::pair<int, int>>;
// The default factor on the coding labels of a soft-masked base.
const double DEFAULT_SOFT_MASK_FACTOR = 0.9;

// The primary advisor of positions from..to of a record: its evidence items
// (ev and items may be null) and, on the coding labels of both strands,
// mask_factor at each soft-masked base (thread-safe).
std::unique_ptr<advisor> primary_piece_advisor(const evidence *ev, const std::vector<hint> *items,
                                               const masked_runs &masked, double mask_factor, int from, int to);

class evidence {
 public:
  evidence(hint_set items, evidence_config config);

  // The items of a record whose bases are known: items reaching beyond it
  // are counted as outside and dropped, introns whose strand the motif tells
  // get it. Null when the record has none. Not thread-safe.
  const std::vector<hint> *record(const std::string &name, const std::vector<char> &bases);

  // The primary advisor of positions from..to of a record with these items
  // (thread-safe): column 0 and columns without evidence hold probability 1.
  std::unique_ptr<advisor> piece_advisor(const std::vector<hint> &items, int from, int to) const {
    return primary_piece_advisor(this, &items, {}, 1, from, to);
  }
  // The other advisor of those positions, over the external labels of a
  // model's splice windows: each intron's signal= at its donor (d, D) and
  // acceptor (a, A) sites, 0 elsewhere (thread-safe).
  std::unique_ptr<advisor> piece_signal_advisor(const std::vector<hint> &items, int from, int to,
                                                const char *labels) const;

  // What the items say of each gene; counts the record's items the genes contradict.
  std::vector<gene_evidence> support(const std::string &record, const std::vector<gene_record> &genes);

  // Per source: the lines read and what became of each, the items the
  // readers added, and the items the genes contradict.
  void summary(FILE *f) const;

  bool drop_noncanonical = false;  // introns with the '?' strand whose motif is not canonical

 private:
  friend std::unique_ptr<advisor> primary_piece_advisor(const evidence *, const std::vector<hint> *,
                                                        const masked_runs &, double, int, int);
  hint_set items;
  std::vector<std::vector<kind_weight>> weights;  // [source][kind]
  std::set<std::string> seen;
  struct counts {
    long long used = 0, outside = 0, contradicted = 0, noncanonical = 0;
    long long added_used = 0;  // items the readers added, not lines
  };
  std::vector<counts> per_source;
  // Per record: the longest item, for searching items that overlap a range.
  std::map<std::string, int> longest;
};

// The advisor file record that a piece advisor stands for: the name line
// (">" + name), one profile of the 19 true labels each a set of its own,
// default probability default_value, and every column that differs from it.
std::string advisor_record_text(const std::string &name, const advisor &a, double default_value = 1);

// The other advisor of positions from..to over labels: the value of each
// (position, label) site given, 0 at every other position of the piece, so
// that a window reading it scores only where evidence supports its site.
// Position 0 holds 1, as an advisor file leaves it.
std::unique_ptr<advisor> splice_site_advisor(const std::map<std::pair<int, char>, double> &sites, int from, int to,
                                             const char *labels);

#endif
