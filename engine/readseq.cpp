#include "readseq.h"

#include <array>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "shared.h"

// --- FASTA reader and gc track ---

namespace {

constexpr char BASES[] = "ACGT";
constexpr char AMBIGUOUS_BASES[] = "N*BDHVRYWSMK";

constexpr int8_t lower_case(char c) { return static_cast<int8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

constexpr std::array<int8_t, 256> make_code_table() {
  std::array<int8_t, 256> t{};
  for (int8_t &c : t) c = -1;
  for (int i = 0; BASES[i]; i++) {
    t[static_cast<unsigned char>(BASES[i])] = static_cast<int8_t>(i);
    t[static_cast<unsigned char>(lower_case(BASES[i]))] = static_cast<int8_t>(i);
  }
  for (int i = 0; AMBIGUOUS_BASES[i]; i++) {
    t[static_cast<unsigned char>(AMBIGUOUS_BASES[i])] = CHARACTER_N;
    t[static_cast<unsigned char>(lower_case(AMBIGUOUS_BASES[i]))] = CHARACTER_N;
  }
  return t;
}

}  // namespace

const char *ALPHABET = BASES;
const char *AMBIGUOUS = AMBIGUOUS_BASES;
extern const std::array<int8_t, 256> BASE_CODE = make_code_table();

bool read_name(FILE *f, char *name) {
  if (fgets(name, MAX_NAME_LENGTH, f) == nullptr) return false;
  // gzip's magic bytes: say what the file is rather than blaming its first line.
  if (static_cast<unsigned char>(name[0]) == 0x1f && static_cast<unsigned char>(name[1]) == 0x8b)
    throw error("The FASTA file is gzip-compressed: this program reads plain FASTA only (decompress it, or "
                "run quorvane-predict, which reads gzip)");
  char *nl = strchr(name, '\n');
  if (nl == nullptr) throw error("Name of sequence is too long (maximum %d)", MAX_NAME_LENGTH);
  *nl = 0;
  for (size_t len = nl - name; len > 0 && name[len - 1] != 0 && strchr(" \t\r\f\v", name[len - 1]); len--)
    name[len - 1] = 0;
  return true;
}

int read_sequence(FILE *f, int8_t *seq, char *name) {
  if (!read_name(f, name)) return 0;
  if (name[0] != '>') throw error("Name %s does not start with '>'", name);
  int i = 0;
  for (int c = getc(f); c != EOF; c = getc(f)) {
    if (c == '>') {
      ungetc(c, f);
      break;
    }
    if (isspace(c)) continue;
    c = toupper(c);
    if (i == MAX_SEQUENCE_LENGTH) throw error("Sequence too long");
    int8_t k = BASE_CODE[c];
    if (k < 0) throw error("Unknown character '%c' alphabet '%s%s'", c, ALPHABET, AMBIGUOUS);
    seq[i++] = k;
  }
  // An empty record must not pass for the end of the file, which would
  // silently drop every record after it.
  if (i == 0) throw error("Sequence %s has no bases", name);
  return i;
}

int is_gc(int8_t c) {
  assert(c >= 0);
  if (c > 3) return 1;
  return (ALPHABET[c] == 'C' || ALPHABET[c] == 'G') ? 2 : 0;
}

void compute_gc(int length, const int8_t *sequence, int8_t *gc, int n_levels, const int *level_to) {
  if (length <= 0) return;
  int gccont = 0, atcont = 0;
  for (int k = 0; k < length && k <= GC_HALF_WINDOW; k++) {
    int w = is_gc(sequence[k]);
    gccont += w;
    atcont += 2 - w;
  }
  for (int j = 0; j < length; j++) {
    int res = gccont * 100 / (gccont + atcont);
    int level = 0;
    while (level < n_levels - 1 && level_to[level] < res) level++;
    // The levels cover 0..100, so the scan stops at a level that holds res.
    assert(level_to[level] >= res);
    gc[j] = static_cast<int8_t>(level);
    if (j >= GC_HALF_WINDOW) {
      int w = is_gc(sequence[j - GC_HALF_WINDOW]);
      gccont -= w;
      atcont -= 2 - w;
    }
    if (j + GC_HALF_WINDOW + 1 < length) {
      int w = is_gc(sequence[j + GC_HALF_WINDOW + 1]);
      gccont += w;
      atcont += 2 - w;
    }
  }
}

// --- end of FASTA reader and gc track ---

// --- piece names and output names ---
namespace {

// Reads an int the way "%d" does (leading blanks, optional sign); false when
// there are no digits or the value does not fit.
bool scan_int(const char *&p, int &value) {
  char *end;
  errno = 0;
  long v = strtol(p, &end, 10);
  if (end == p || errno == ERANGE || v < -2147483647L - 1 || v > 2147483647L) return false;
  value = static_cast<int>(v);
  p = end;
  return true;
}

constexpr const char *NAME_CHARS =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_+:";
constexpr const char *WORD_SEPARATORS = " \r\t\n\f\v";

}  // namespace

bool parse_name_boundaries(char *name, int &start, int &end) {
  const char *p = name;
  while (*p && isspace(static_cast<unsigned char>(*p))) p++;
  if (*p != '>') return false;
  char *paren = strrchr(name, '(');
  if (paren == nullptr || paren == name) return false;
  const char *q = paren + 1;
  int a, b;
  if (!scan_int(q, a) || *q++ != ',') return false;
  if (!scan_int(q, b) || *q++ != ')' || *q != 0) return false;
  start = a;
  end = b;
  paren[-1] = 0;
  return true;
}

void unique_names::store_unique(const char *word, const char *header, char *result,
                                const char *prefix, const char *suffix, size_t result_size) {
  std::string candidate = std::string(prefix) + word + suffix;
  for (int i = 0; used.count(candidate); i++)
    candidate = std::string(prefix) + word + "-" + std::to_string(i) + suffix;
  if (candidate.size() + 1 > result_size) throw error("Output file name too long for sequence %s", header);
  used.insert(candidate);
  memcpy(result, candidate.c_str(), candidate.size() + 1);
}

void unique_names::generate_name(const char *name, char *result, const char *prefix,
                                 const char *suffix, size_t result_size) {
  store_unique(name, name, result, prefix, suffix, result_size);
}

void unique_names::generate_name_fasta(const char *name, char *result, const char *prefix,
                                       const char *suffix, size_t result_size) {
  const char *rest = name;
  while (*rest && (isspace(static_cast<unsigned char>(*rest)) || *rest == '>')) rest++;
  std::string work = rest;
  // In a barred identifier the field after the first bar is the name. When
  // that field is empty (two bars in a row) the text after the second bar
  // becomes the first word, since the second bar turns into a blank.
  size_t bar = work.find('|');
  if (bar != std::string::npos && work.find('|', bar + 1) != std::string::npos) {
    work = work.substr(bar + 1);
    work[work.find('|')] = ' ';
  }
  size_t word_start = work.find_first_not_of(WORD_SEPARATORS);
  std::string word = "unknown";
  if (word_start != std::string::npos) {
    word = work.substr(word_start, work.find_first_of(WORD_SEPARATORS, word_start) - word_start);
    for (char &c : word)
      if (c == 0 || strchr(NAME_CHARS, c) == nullptr) c = '_';
  }
  store_unique(word.c_str(), name, result, prefix, suffix, result_size);
}
// --- end of piece names and output names ---
