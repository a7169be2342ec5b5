// Gene assembly: label strings become exons with codon phases, genes are
// joined across overlapping pieces of one sequence and handed out as plain
// gene records, which are written as GTF lines or as EMBL, GenBank and
// Artemis EMBL features. Also the label file's record layout.
#ifndef QUORVANE_ASSEMBLE_H
#define QUORVANE_ASSEMBLE_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

class unique_names;

const char TYPE_EXON = 'e';
const char TYPE_INTRON = 'i';
const char LABEL_BEGIN = 'b';
const char LABEL_END = 'e';
const char LABEL_SINGLE = 's';
const char LABEL_INTERNAL = 'i';
const int MIN_INTRON = 5;

const int FORMAT_GENBANK = 0;
const int FORMAT_EMBL = 1;
const int FORMAT_GTF = 2;

// One exon or intron. On the reverse strand LABEL_BEGIN marks the rightmost
// exon of a gene (where transcription starts) and LABEL_END the leftmost.
class element {
 public:
  int from = -1;
  int to = -1;  // -1 while open
  bool reverse = false;
  int first_phase = -1;  // codon position at from: 0..2 forward, 3..5 reverse; -1 intron
  char type = 0;
  char label = 0;
  int gene_number = -1;

  int length() const { return to - from + 1; }
  // The exon holds its gene's left (first_exon) or right (last_exon) end.
  bool first_exon() const;
  bool last_exon() const;
  // Reading-frame key: equal keys mean same strand and same frame.
  int absolute_phase() const;
  // first_phase that the next exon of the gene to the right must have.
  int next_exon_phase() const;
  // 1, 2 or 3: where the first complete codon begins in transcription order.
  int codon_start() const;
  // Bases before the first complete codon at the exon's 5' end (the GTF frame).
  int frame() const;
  void init(int from, int first_phase, bool reverse, char type, char label, int gene_number);
};

// One parsed piece: its sequence coordinates and its exons' index range in E.
struct sequence_interval {
  int from;
  int to;
  int first;
  int last;
};

// One gene of a sequence as every gene writer reads it: its exons left to
// right (the exon holding the stop codon includes it), its strand, and
// whether its 5' end carries a start codon and its 3' end a stop codon.
struct gene_record {
  std::vector<element> exons;
  bool reverse = false;
  bool has_start = false;
  bool has_stop = false;

  int left() const { return exons.front().from; }
  int right() const { return exons.back().to; }
  // The exon at the 5' end (transcription order).
  const element &five_prime() const { return reverse ? exons.back() : exons.front(); }
  bool partial() const { return !has_start || !has_stop; }
  // Genomic left/right end open (no codon there).
  bool left_open() const { return reverse ? !has_stop : !has_start; }
  bool right_open() const { return reverse ? !has_start : !has_stop; }
  // Leftmost base of the start codon and of the stop codon, where the gene has them.
  int start_codon() const { return reverse ? right() - 2 : left(); }
  int stop_codon() const { return reverse ? left() : right() - 2; }
};

// The genes as text in one format: GTF lines named name (gene k numbered k
// from 0), or EMBL or GenBank CDS features, with modify_end those for Artemis
// (a reverse gene open at its 5' end shown from a complete codon).
std::string format_genes(const std::vector<gene_record> &genes, const std::string &name, int format,
                         bool modify_end);

// One record of a label file: the name line, then labels[0..n-1], 60 a line
// in blocks of 10, each line after the position of its first label (9 wide).
std::string label_record(const std::string &name, const char *labels, size_t n);

// Where merge_overlaps could not join two pieces cleanly, for callers that
// report it in their own words; the same event is also written to diagnostics.
struct merge_note {
  bool unfinished;  // true: a gene runs into the overlap and the newer piece has none there;
                    // false: no exon pair joins, the older exons from..to are dropped
  int overlap_from, overlap_to;
  int from, to;     // the unfinished gene, or the dropped exons (from > to: none)
};

class label_parser {
 public:
  std::vector<element> E;           // exons of the current sequence, in order
  std::vector<sequence_interval> I;  // its parsed pieces
  FILE *diagnostics = stdout;        // where merge_overlaps reports
  std::vector<merge_note> notes;     // what merge_overlaps reported, appended

  void init();
  // Adds the exons of one piece whose labels lie at from..to of the sequence;
  // labels holds exactly to - from + 1 labels.
  void parse_labels(const char *labels, int from, int to);
  // Reconciles the exons of pieces interval1 (older) and interval2 (newer)
  // where they overlap; diagnostics go to `diagnostics`.
  void merge_overlaps(int interval1, int interval2);
  // Numbers the exons by gene from 0, reporting exons that overlap to report.
  void renumber_genes(FILE *report);
  // The genes of the sequence parsed so far, numbered as renumber_genes does.
  std::vector<gene_record> genes(FILE *report);
};

#endif
