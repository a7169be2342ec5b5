// The trainer's gene model written down once, as data: its states (kind,
// labels, parameter object), tables, signals, length classes and edges, for
// the forward strand. Counting (model.h) and the model writer walk these
// tables; the reverse strand is derived by mirroring. Not here: how a gene
// is parsed into states (gene_path in model.h) and the estimation.
#ifndef QUORVANE_TRAIN_TOPOLOGY_H
#define QUORVANE_TRAIN_TOPOLOGY_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include "annotation.h"
#include "train_options.h"

// A Markov table. Gene tables count the bases of a gene path whose label is
// in `labels` and have a mirrored copy (tab_r<name>) counted on the other
// strand; a table without labels counts the bases outside every gene.
struct table_decl {
  std::string name;        // written as tab_<name>
  std::string labels;      // labels of the bases it counts, on the gene's strand
  int order;
  bool mirrored;
  int group;               // tables are written group by group, each group's mirrors after it
  bool ends_codon;         // its entries end a codon left to right: in-frame stops get 0
  bool mirror_ends_codon;  // the same for its mirrored copy
  bool coding;             // counts coding bases (its lower-order weight may differ)
  // Counts the bases before each start codon window (-1) or after each stop
  // codon window (1) instead of by label; 0: by label.
  int flank = 0;
  // A table of some states only, counted from their bases (which also count
  // into this parent) and estimated with the parent's values as prior.
  std::string parent = "";
  double parent_weight = 0;  // of the parent's values in this table's estimate
};

// Allowed bases by window position ("CT"); a set of windows that is a product
// of per-position choices, so a weight matrix item can score exactly it.
using base_choice = std::map<int, std::string>;
// A rule on a window: it must match one of the alternatives.
using window_rule = std::vector<base_choice>;

// A signal: a fixed-length window scored by a profile (prof_<name>,
// prof_r<name>). Its counts are those of the window `source`, from `offset`
// on, so states whose windows differ only in width share their counts.
enum class signal_kind { pwm, stop_codons };
struct signal_decl {
  std::string name;
  int length;
  std::map<int, int> fixed;  // window position -> the only base allowed (A=0 C=1 G=2 T=3)
  signal_kind kind;          // stop_codons: one item per stop codon, window positions 0..2
  bool tables;               // its window's bases also count into the tables of their labels
  std::string source;
  int offset;
  // Every rule must hold (one item per combination of alternatives); how
  // stop codons inside a window are kept out.
  std::vector<window_rule> rules;
};

// Introns of one phase, kept apart by the codon bases before them that could
// begin a stop codon (prefix; "" for the track of all other bases), each
// track with its own donor, intron and acceptor states.
struct track_decl {
  int phase;
  std::string suffix;   // of its state and profile names: don1T, intr1T, acc1T
  std::string prefix;
  window_rule before;   // the codon bases before the intron, positions from 0; empty: any
  bool short_introns;   // has explicit short-intron lengths; rare tracks take only the self-loop
};

// A length distribution len_<name>, shared by both strands.
struct length_decl {
  std::string name;
  int period, m;
  bool tail;  // geometric tail beyond m
};

enum class state_kind { table, signal, composite };  // A, B, C in the HMM file
struct state_decl {
  std::string name;
  state_kind kind;
  std::string labels;             // table: its one label; signal: one per window position
  std::string object;             // the table, signal or length class it uses
  std::vector<std::string> subs;  // composite: substates in this strand's sequence order
  bool mirrored;                  // has a reverse-strand copy r<name>
};

// Edge weights: counted from the genes (gene edges, mirrored onto the other
// strand walked backwards) or set from the options.
enum class edge_weight { counted, intergenic_stay, gene_entry, one, partial, upstream_stay, upstream_leave,
                         downstream_stay, downstream_leave };
struct edge_decl {
  std::string from, to;
  edge_weight weight;
};

struct topology {
  std::vector<track_decl> tracks;
  std::map<std::string, int> window_width;  // counted window per signal source
  std::map<std::string, int> window_order;  // order of its chain per signal source
  std::vector<table_decl> tables;
  std::vector<signal_decl> signals;
  std::vector<length_decl> lengths;
  std::vector<state_decl> states;  // in the order written, x and begin first
  std::vector<edge_decl> edges;    // options-weighted edges in the order written, then the counted ones
  std::string begin_state;         // zero-width state every path starts in
  // States a path may end in outside any gene (by their names on both
  // strands): intergenic, flank stretches, and the signals that close a gene.
  std::set<std::string> outside_genes;

  const state_decl &state(const std::string &name) const;
  const signal_decl &signal(const std::string &name) const;
  const table_decl *table_of_label(char label) const;  // nullptr: the label counts into no table
  const table_decl *table(const std::string &name) const;  // nullptr: none of that name
  bool has_edge(const std::string &from, const std::string &to) const;
  // The track of an intron of this phase after these codon bases.
  const track_decl &track(int phase, const std::string &before) const;
};

// The gene model for the options' window sizes and lengths. With codon-aligned
// windows (o.w.align) no path can read a stop codon inside a protein: signal
// windows score only sense codons, and introns of phase 1 and 2 are split
// into tracks whose acceptors allow only the bases that do not complete a stop.
topology gene_topology(const train_options &o);

// The alternatives that keep the codon at position p (its first bases
// `known` already read before the window) from being a stop; empty when
// every completion is a sense codon.
window_rule sense_codon(int p, const std::string &known = "");

// Naming and labels shared by the topology and the gene parser.
int mod3(long v);
std::string sub(const std::string &type, int phase);
extern const char *const EXON_TYPES[4];  // single, initial, internal, terminal
// Codon position of the first coding base in the donor window of intron phase k.
int donor_first_phase(int k, const window_sizes &w);
char mirror_label(char c);
std::string mirror_labels(const std::string &labels);

#endif
