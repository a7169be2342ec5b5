// The trainer's options: the signal window widths and every setting of
// counting and estimation, in one record whose member initialisers are the
// only place the defaults are written; the command line's options over that
// record, and the one validation for the command line and library callers.
#ifndef QUORVANE_TRAIN_TRAIN_OPTIONS_H
#define QUORVANE_TRAIN_TRAIN_OPTIONS_H

#include <string>

// Widths of the signal windows around start codon, stop codon and splice
// sites; a gene is trained on only when all its windows fit.
struct window_sizes {
  int start_up = 6;         // bases before the start codon
  int start_down = 3;       // coding bases after the start codon
  int stop_down = 3;        // bases after the stop codon
  int donor_exon = 3;       // exon bases before the donor GT
  int donor_intron = 4;     // intron bases after the donor GT
  int acceptor_intron = 20; // intron bases before the acceptor AG
  int acceptor_exon = 1;    // exon bases after the acceptor AG
  // Codon-aligned windows: the coding part of every window starts at a
  // codon's first base, so no codon is split between a coding state and a
  // window. The exon bases before a donor of intron phase k are then k modulo
  // 3, those after an acceptor complete the codon; of the widths allowed the
  // one nearest the requested width is taken (the smaller of two).
  bool align = true;
  // Donors may read GC as well as GT (GC-AG introns), each alternative
  // weighted by its share of the training donors.
  bool gc_donors = false;
  int start_coding() const;          // coding bases after the start codon
  int donor_exon_of(int k) const;    // exon bases before the donor of intron phase k
  int acceptor_exon_of(int k) const; // exon bases after the acceptor of intron phase k
};

struct train_options {
  window_sizes w;
  int coding_order = 4, intron_order = 3, intergenic_order = 3;
  double pseudo = 1.0;      // added weight of lower-order estimates, profile and length counts, edges
  double gc_prior = 50.0;   // weight of the all-level table in each gc level's table
  double coding_prior = -1; // weight of the lower-order estimate in the coding tables; < 0: pseudo
  int gc_levels = 1;
  int single_m = 60, initial_m = 30, internal_m = 30, terminal_m = 30;  // explicit lengths, codons
  int intron_m = 40;        // explicit intron interior lengths, bases
  // Interior lengths up to this take the short-intron states, whose lengths
  // beyond intron_m follow a geometric tail; 0: no tail, up to intron_m.
  int intron_tail = 0;
  // Longer interiors up to this take a second self-looping intron state
  // (intm) beside the one of the longest (intl); 0: intl only.
  int intron_split = 0;
  double smooth = 2.0;      // half-width of the length smoothing kernel, in length units
  double intergenic_mean = 3000.0;
  double partial = 0.001;   // weight of beginning a sequence inside a gene
  bool rare_short_introns = false;  // explicit short-intron lengths also on the rare intron tracks
  // Order of the chain along the donor, acceptor and start windows; 0: weight matrices.
  int donor_order = 0, acceptor_order = 0, start_order = 0;
  double signal_prior = 16.0;  // weight of the next lower order in a window chain's estimate
  // Mean lengths of the stretches before a start codon and after a stop
  // codon read by tables of their own, each counted from that many bases
  // beside every gene; 0: none.
  int upstream = 0, downstream = 0;
  // Long introns (the self-looping intron states) read a table of their own,
  // estimated from their bases with this weight of the all-intron table; 0:
  // the shared table.
  double long_intron_prior = 0;
  // Weight of a sequence ending inside a gene, against 1 outside; 0: no end
  // weights (the path may end in any state).
  double end_partial = 0;
  // Weight of an item in each donor and acceptor window that reads the
  // evidence of its splice site (the other advisor): a site with evidence S
  // scores at least this times S; 0: no such item.
  double splice_evidence = 0;
};

// The longest intron interior counted as a short intron.
int short_intron_max(const train_options &o);

// Whether flag ("--coding-order") is an option of the trainer.
bool is_option(const std::string &flag);

// Sets one command-line option (flag "--coding-order", its value's text);
// a value out of range raises an error naming the option. False when there
// is no such option.
bool set_option(train_options &o, const std::string &flag, const char *text);

// Raises an error naming the option when a value is outside its range or
// the values do not fit together (the messages of the command line).
void check_options(const train_options &o);

// The usage lines of every option, each ending in its default.
std::string options_usage();

#endif
