// FASTA input: one record at a time as base codes, and the gc track that
// gives every position the gc level of the window around it. It knows nothing
// of the model: the model records build on its base codes.
#ifndef QUORVANE_READSEQ_H
#define QUORVANE_READSEQ_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

// --- FASTA reader and gc track ---

// Base codes: the index in ALPHABET, or CHARACTER_N for any AMBIGUOUS letter.
extern const char *ALPHABET;
extern const char *AMBIGUOUS;
constexpr int ALPHABETSIZE = 4;
constexpr int CHARACTER_N = 4;

// The one table of base letters: any byte -> the base code of the letter in
// either case, -1 for a byte that is no base letter (also for NUL).
extern const std::array<int8_t, 256> BASE_CODE;
inline int base_code(char c) { return BASE_CODE[static_cast<unsigned char>(c)]; }

constexpr int MAX_NAME_LENGTH = 10000;        // bytes of a header buffer
constexpr int MAX_SEQUENCE_LENGTH = 10000000; // bases of one record
constexpr int GC_HALF_WINDOW = 500;
// Codes CHARACTER_N in the buffer before each sequence: windows that reach
// back before the first base read ambiguous bases.
constexpr int SEQUENCE_PADDING = 100;

// Reads one line into name (MAX_NAME_LENGTH bytes), without its newline and
// trailing whitespace. False at end of file.
bool read_name(FILE *f, char *name);

// Reads the next record: its header (with '>') into name and its bases as
// codes into seq. Returns the number of bases, 0 at end of file.
int read_sequence(FILE *f, int8_t *seq, char *name);

// 2 for C and G, 0 for A and T, 1 for an ambiguous base.
int is_gc(int8_t c);

// gc[j] = index of the first of the n_levels levels whose upper bound
// level_to[] is at least the gc percentage of positions j-500..j+500.
void compute_gc(int length, const int8_t *sequence, int8_t *gc, int n_levels, const int *level_to);

// --- end of FASTA reader and gc track ---

// --- piece names and output names ---
// Headers of sequence pieces end in their coordinates; output names are
// cleaned first words of headers, kept unique for the whole run.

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

// --- end of piece names and output names ---

#endif
