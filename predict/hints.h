// Evidence items and the readers of the text files that carry them: GFF
// hint files (the layout annotation pipelines exchange) and GFF3 protein
// spliced alignments. Both readers only parse; what an item does to the
// decoding is the evidence module's.
#ifndef QUORVANE_PREDICT_HINTS_H
#define QUORVANE_PREDICT_HINTS_H

#include <cstdio>
#include <map>
#include <string>
#include <vector>

enum hint_kind { HINT_INTRON, HINT_EXON, HINT_EXONPART, HINT_CDS, HINT_CDSPART, HINT_START, HINT_STOP, HINT_KINDS };

// The kind's name as hint files write it.
const char *hint_kind_name(int kind);
// A feature type of a hint file, -1 when it is not a hint.
int hint_kind_of(const std::string &type);

// One evidence item in 1-based, inclusive record coordinates.
struct hint {
  int from = 0, to = 0;
  char strand = '.';  // '+', '-', '.' (either) or '?' (an intron's motif tells)
  int kind = HINT_INTRON;
  int source = 0;     // index into the evidence set's sources
  double mult = 1;    // how many reads or alignments say the same
  int file = 0;       // index of the file it came from
  bool codon_check = false;  // a start or stop kept only where the bases hold such a codon
  bool added = false;        // not a line of the file: the reader's own (gap introns, codons)
};

// Items by record name, with per-source counts of what was read: every
// line read is counted once, as an item or as why it is not one. Items that
// cannot lie on any record (end before start) are counted here and never
// stored.
struct hint_set {
  std::vector<std::string> sources;
  std::map<std::string, std::vector<hint>> by_record;
  struct counts {
    long long read = 0, bad_range = 0, unknown_type = 0;
    long long merged = 0;      // equal to an item of the same source before them
    long long overridden = 0;  // of protein alignments another of their locus overrides
  };
  std::vector<counts> per_source, per_file;
  int current_file = 0;  // given to the items added
  // Per file: the reference lengths its header declares (BAM), by name.
  std::map<int, std::map<std::string, long long>> declared_lengths;

  int source_index(const std::string &name);
  // One more line of the source and the current file in field.
  void count(int source, long long counts::*field);
  // Adds an item; false when its range is impossible.
  bool add(const std::string &record, hint h);
  // Sorts each record's items and merges equal ones (same range, strand, kind
  // and source), summing their multiplicities.
  void finish();
};

// Reads a GFF hint file (plain or gzip): types intron, exon, exonpart (ep),
// CDS, CDSpart, start, stop; other types are skipped with one warning per
// type on warnings. mult= gives the multiplicity (else 1), src= the source
// (else default_source). Malformed lines raise "FILE: line N: reason".
void read_hints(const std::string &path, const std::string &default_source, hint_set &into, FILE *warnings);

// Reads protein spliced alignments as GFF3 (CDS or exon parts grouped by
// their Parent, introns given or between consecutive parts), all under
// source. Same faults as read_hints.
void read_protein_gff3(const std::string &path, const std::string &source, hint_set &into, FILE *warnings);

#endif
