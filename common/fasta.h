// Streaming FASTA reader for genomes: plain or gzip-compressed alike (the
// first bytes decide), "-" for standard input, one record at a time. Owns
// only its read buffer and the names read; records are handed to the caller
// whole.
#ifndef QUORVANE_COMMON_FASTA_H
#define QUORVANE_COMMON_FASTA_H

#include <set>
#include <string>
#include <vector>

#include "text_input.h"

// Longest record: base counts and coordinates are ints.
const long long MAX_RECORD_LENGTH = 2147483647LL;

struct fasta_record {
  std::string header;       // the header line without '>', trailing blanks removed
  std::string name;         // header up to the first blank
  std::vector<char> bases;  // upper-case letters of ALPHABET or AMBIGUOUS
  long long length = 0;     // bases in the record, also when they are not kept
  std::vector<bool> lower;  // per base: written in lower case (soft-masked); only with keep_case
  long long acgt = 0;         // A, C, G or T in either case, also when the bases are not kept
  long long soft_masked = 0;  // of those, written in lower case
};

class output_file;

// Writes a record as FASTA: the header line, then the bases 60 to a line,
// in lower case where lower (of the record's length, or empty) says so.
void write_fasta(output_file &out, const std::string &header, const std::vector<char> &bases,
                 const std::vector<bool> &lower);

class fasta_reader {
 public:
  // Errors name the file as given ("-" is shown as "standard input").
  explicit fasta_reader(const std::string &path);
  // Reads an open file from its start; fd stays the caller's.
  fasta_reader(int fd, const std::string &display_name);
  fasta_reader(const fasta_reader &) = delete;
  fasta_reader &operator=(const fasta_reader &) = delete;

  // Reads the next record; false at the end of the input. Without
  // keep_bases the record is checked and counted but its bases not kept.
  bool next(fasta_record &r, bool keep_bases = true);
  // Compressed bytes consumed so far, for progress.
  long long offset() const { return in.offset(); }

 private:
  text_input in;
  std::set<std::string> names;  // of the records read

  [[noreturn]] void fail(const std::string &reason) const { in.fail(reason); }

 public:
  const std::string &display_name = in.display_name;
  long long max_length = MAX_RECORD_LENGTH;  // lowered only by tests
  bool keep_case = false;                     // fill fasta_record::lower
  bool unique_names = true;                   // a name given twice is an error
};

#endif
