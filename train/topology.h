// The trainer's gene model written down once, as data: its states (kind,
// labels, parameter object), tables, signals, length classes, flank
// stretches, edges with their weights, and the states a gene's path is
// made of, for the forward strand. Counting (counting.h) and the model
// writer walk these tables; the reverse strand is derived by mirroring. Not
// here: the estimation.
//
// Adding a state (a UTR state, say):
//  1. one row in states (name, kind, labels, object; outside_genes where a
//     sequence may end in it outside any gene);
//  2. its table, signal or length class if it reads one of its own (one row);
//  3. its edges: counted ones in gene_edges() (counted from the genes'
//     paths, mirrored onto the other strand), fixed ones with their weight;
//  4. if genes pass through it, its name in gene_parts or track_decl, and
//     the step in gene_path() (counting.cpp) that parses a gene into it;
//  5. retrain and decode: the topology and train tests check that every
//     edge joins declared states and every object exists.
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
// strand; the intergenic table counts the bases outside every gene; a flank
// table counts the stretch beside every gene (flank_decl).
struct table_decl {
  std::string name;                // written as tab_<name>
  std::string labels = "";         // labels of the bases it counts, on the gene's strand
  int order = 0;
  bool mirrored = false;
  int group = 0;                   // tables are written group by group, each group's mirrors after it
  bool ends_codon = false;         // its entries end a codon left to right: in-frame stops get 0
  bool mirror_ends_codon = false;  // the same for its mirrored copy
  bool coding = false;             // counts coding bases (its lower-order weight may differ)
  bool intergenic = false;         // counts every base outside the annotated genes, both strands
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
  std::map<int, int> fixed = {};          // window position -> the only base allowed (A=0 C=1 G=2 T=3)
  signal_kind kind = signal_kind::pwm;    // stop_codons: one item per stop codon, window positions 0..2
  bool tables = true;                     // its window's bases also count into the tables of their labels
  std::string source;
  int offset = 0;
  // Every rule must hold (one item per combination of alternatives); how
  // stop codons inside a window are kept out.
  std::vector<window_rule> rules = {};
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
  // Its states: signals, the composite of short introns, the self-looping
  // states of medium (with a split) and long introns.
  std::string donor = "", acceptor = "", short_intron = "", medium_intron = "", long_intron = "";
};

// A length distribution len_<name>, shared by both strands.
struct length_decl {
  std::string name;
  int period, m;
  bool tail;  // geometric tail beyond m
};

// Where a sequence ending in a state ends outside any gene: on the strands named.
enum class strands { none, forward, reverse, both };

enum class state_kind { table, signal, composite };  // A, B, C in the HMM file
struct state_decl {
  std::string name;
  state_kind kind = state_kind::table;
  std::string labels = "";             // table: its one label; signal: one per window position
  std::string object = "";             // the table, signal or length class it uses
  std::vector<std::string> subs = {};  // composite: substates in this strand's sequence order
  bool mirrored = true;                // has a reverse-strand copy r<name>
  strands outside_genes = strands::none;
  bool ends_outside(bool reverse) const;
};

// An edge: counted from the genes (gene edges, mirrored onto the other strand
// walked backwards, plus the pseudocount) or of a fixed weight.
struct edge_decl {
  std::string from, to;
  bool counted = false;
  double weight = 0;  // of an edge not counted
};

// A stretch beside every gene with a table and a self-looping state of its
// own (on both strands): before the start codon window (side -1) or after
// the stop codon window (side 1), on the genes' way in and out.
struct flank_decl {
  std::string name;  // of its state and its table
  int side;
  int length;        // its mean length, and the bases counted beside each gene
};

// The states a gene's path is made of, by part, for parsing genes into the
// model (gene_path in counting.h). A state of pad bases at codon position p
// is pad name + p.
struct gene_parts {
  std::string start, stop;            // signal states that open and close a gene
  std::string exons[4];               // composites of single, initial, internal and terminal exons
  std::string donor_pads[2];          // one and two pad bases before a donor
  std::string stop_pads[2];           // the same before the stop codon
  int short_intron_max = 0;           // interiors up to this take a track's short introns
  int medium_intron_max = 0;          // then up to this the medium ones; longer: the long ones
};

struct topology {
  std::vector<track_decl> tracks;
  std::map<std::string, int> window_width;  // counted window per signal source
  std::map<std::string, int> window_order;  // order of its chain per signal source
  std::vector<table_decl> tables;
  std::vector<signal_decl> signals;
  std::vector<length_decl> lengths;
  std::vector<flank_decl> flanks;
  std::vector<state_decl> states;  // in the order written, x and begin first
  std::vector<edge_decl> edges;    // fixed-weight edges in the order written, then the counted ones
  std::string begin_state;         // zero-width state every path starts in
  std::string intergenic_state;    // between genes
  gene_parts gene;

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
