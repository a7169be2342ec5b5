// --- piece names and output names ---
// Headers of sequence pieces end in their coordinates; output names are
// cleaned first words of headers, kept unique for the whole run.
#ifndef QUORVANE_READSEQ_NAMES_H
#define QUORVANE_READSEQ_NAMES_H

#include <cstddef>
#include <set>
#include <string>

// True when the header name (starting with '>') ends in "(start,end)": stores
// the coordinates and cuts off the suffix together with the one character
// before it.
bool parse_name_boundaries(char *name, int &start, int &end);

class unique_names {
 public:
  std::set<std::string> used;  // every name handed out, prefix and suffix included

  // Writes prefix name suffix into result (result_size bytes), with "-0",
  // "-1", ... before the suffix when already used, and records it.
  void generate_name(const char *name, char *result, const char *prefix, const char *suffix,
                     size_t result_size);
  // The same for the first word of a FASTA header, made of safe characters.
  void generate_name_fasta(const char *name, char *result, const char *prefix, const char *suffix,
                           size_t result_size);

 private:
  void store_unique(const char *word, const char *header, char *result, const char *prefix,
                    const char *suffix, size_t result_size);
};

#endif
// --- end of piece names and output names ---
