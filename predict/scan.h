// The pass over the whole genome before any decoding: every fault the FASTA
// reader or the record names can raise (an empty record, a duplicate name, an
// unknown character, a damaged gzip stream, ...) is found in the time it
// takes to read the file, not after hours of decoding. Standard input, a
// pipe or a FIFO is kept in a temporary file for the two passes.
#ifndef QUORVANE_PREDICT_SCAN_H
#define QUORVANE_PREDICT_SCAN_H

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "fasta.h"

struct genome_summary {
  long long records = 0;
  long long bases = 0;
  long long acgt = 0, soft_masked = 0;  // A, C, G or T; of them in lower case
  std::map<std::string, long long> lengths;  // of each record, by name
};

// The genome to read twice: a path, or standard input held in a file.
class genome_source {
 public:
  // path "-" is standard input. What is not a regular file is copied to an
  // unlinked file in $TMPDIR (or /tmp) first.
  explicit genome_source(const std::string &path);
  ~genome_source();
  // A reader from the genome's first byte.
  std::unique_ptr<fasta_reader> open() const;
  genome_source(const genome_source &) = delete;
  genome_source &operator=(const genome_source &) = delete;

  std::string path;
  std::string display_name;  // "standard input" for "-"
  int fd = -1;               // the open standard input or a copy; -1: read path
 private:
  bool own_fd = false;
};

// Reads every record without keeping its bases; a fault raises the reader's
// error. seen(summary so far) is called after every record.
genome_summary scan_genome(const genome_source &src, const std::function<void(const genome_summary &)> &seen);

#endif
