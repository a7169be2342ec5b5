// Streaming FASTA reader for genomes: plain or gzip-compressed alike (zlib
// decides from the first bytes), "-" for standard input, one record at a time.
// Owns only its read buffer; records are handed to the caller whole.
#ifndef QUORVANE_COMMON_FASTA_H
#define QUORVANE_COMMON_FASTA_H

#include <zlib.h>

#include <string>
#include <vector>

// Longest record: base counts and coordinates are ints.
const long long MAX_RECORD_LENGTH = 2147483647LL;

struct fasta_record {
  std::string header;       // the header line without '>', trailing blanks removed
  std::string name;         // header up to the first blank
  std::vector<char> bases;  // upper-case letters of ALPHABET or AMBIGUOUS
  long long length = 0;     // bases in the record, also when they are not kept
};

class fasta_reader {
 public:
  // Errors name the file as given ("-" is shown as "standard input").
  explicit fasta_reader(const std::string &path);
  // Reads an open file from its start; fd stays the caller's.
  fasta_reader(int fd, const std::string &display_name);
  ~fasta_reader();
  fasta_reader(const fasta_reader &) = delete;
  fasta_reader &operator=(const fasta_reader &) = delete;

  // Reads the next record; false at the end of the input. Without
  // keep_bases the record is checked and counted but its bases not kept.
  bool next(fasta_record &r, bool keep_bases = true);
  // Compressed bytes consumed so far, for progress.
  long long offset() const;

  std::string display_name;
  long long max_length = MAX_RECORD_LENGTH;  // lowered only by tests

 private:
  gzFile in = nullptr;
  std::vector<char> buffer;
  size_t pos = 0, end = 0;
  long long line = 1;
  bool at_eof = false;

  std::string zlib_path;  // what zlib puts before its own messages

  int get();
  void fill();
  [[noreturn]] void fail(const std::string &reason) const;
  std::string zlib_message(const char *msg) const;
};

#endif
