// Repeats and soft-masking: the de novo masker of interspersed repeats (k-mer
// counts over the whole genome, then windows dense in frequent k-mers), and
// the test that a genome is hardly soft-masked with the warning the commands
// give then. Owns its count table; the genome and the mask are the caller's.
// docs/REPEATS.md gives the method, its constants and its figures.
#ifndef QUORVANE_COMMON_REPEATS_H
#define QUORVANE_COMMON_REPEATS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ------------------------------------------------------------ hardly masked

// A genome of at least this many A, C, G and T bases that is hardly masked
// is warned about.
const long long UNMASKED_WARNING_BASES = 1000000;
// Hardly masked: fewer than one in this many A, C, G and T in lower case.
const long long UNMASKED_SHARE = 1000;

bool hardly_masked(long long acgt, long long soft_masked);

// "GENOME: warning: not soft-masked (S of N A, C, G or T in lower case)"
// followed by advice (from "; ..."), for a genome that is hardly masked and
// has at least UNMASKED_WARNING_BASES; empty otherwise.
std::string unmasked_warning(const std::string &genome, long long acgt, long long soft_masked,
                             const std::string &advice);

// How to soft-mask a genome, for the warnings' advice.
extern const char *const HOW_TO_MASK;

// ------------------------------------------------------------ the masker

// Constants of the method (docs/REPEATS.md says why each).
const double REPEAT_TABLE_BYTES_PER_BASE = 1.75;  // count table at most this per A, C, G or T
const int REPEAT_MIN_K = 8, REPEAT_MAX_K = 20;
// A k-mer is frequent when counted at least COPIES + CHANCE_FACTOR times
// the count the genome's composition gives it by chance.
const int REPEAT_COPIES = 5;
const int REPEAT_CHANCE_FACTOR = 10;
const int REPEAT_WINDOW = 50;        // k-mer starts in a window
const int REPEAT_WINDOW_FREQUENT = 10;  // frequent ones that make the window a repeat
const int REPEAT_GAP = 20;           // unmasked stretches this short between repeats are masked
const int REPEAT_MIN_LENGTH = 50;    // masked stretches shorter than this are dropped

// Two passes over the genome's records: count() every record, then mask()
// each. Deterministic: the mask depends on the genome's bases alone (not on
// the order of count calls, nor on case). N and other letters are never
// masked.
class repeat_masker {
 public:
  // acgt: the genome's A, C, G and T (k and the table follow from it).
  explicit repeat_masker(long long acgt);
  repeat_masker(const repeat_masker &) = delete;
  repeat_masker &operator=(const repeat_masker &) = delete;

  // Adds a record's k-mers. bases: letters as the FASTA reader keeps them;
  // A, C, G and T in either case are bases, any other letter is read as N.
  void count(const char *bases, size_t n);
  // Sets masked[i] for the record's repeat bases (masked is resized to n when
  // smaller; bits already set stay). Returns the bases it set. The first call
  // ends counting.
  long long mask(const char *bases, size_t n, std::vector<bool> &masked);

  int k() const { return K; }
  size_t table_bytes() const { return counts.size(); }
  // The smallest count that makes a k-mer with a bases A or T frequent (once
  // counting has ended).
  int threshold(int a) const { return needed[static_cast<size_t>(a)]; }

 private:
  int K;
  std::vector<uint8_t> counts;  // per canonical k-mer (see index), saturating at 255
  long long base_count[4] = {0, 0, 0, 0};
  long long kmers = 0;
  std::vector<int> needed;  // by the k-mer's A and T count
  void finish_counting();
};

#endif
