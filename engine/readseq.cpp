#include "readseq.h"

#include <array>
#include <cassert>
#include <cctype>
#include <cstring>

#include "data.h"
#include "shared.h"

// --- FASTA reader and gc track ---

const char *ALPHABET = "ACGT";
const char *AMBIGUOUS = "N*BDHVRYWSMK";

bool read_name(FILE *f, char *name) {
  if (fgets(name, MAX_NAME_LENGTH, f) == nullptr) return false;
  char *nl = strchr(name, '\n');
  if (nl == nullptr) throw error("Name of sequence is too long (maximum %d)", MAX_NAME_LENGTH);
  *nl = 0;
  for (size_t len = nl - name; len > 0 && name[len - 1] != 0 && strchr(" \t\r\f\v", name[len - 1]); len--)
    name[len - 1] = 0;
  return true;
}

// Upper-case letter -> base code, -1 for anything else (also for a NUL byte).
static const std::array<int8_t, 256> &code_table() {
  static const std::array<int8_t, 256> table = [] {
    std::array<int8_t, 256> t;
    t.fill(-1);
    for (int i = 0; ALPHABET[i]; i++) t[static_cast<unsigned char>(ALPHABET[i])] = static_cast<int8_t>(i);
    for (int i = 0; AMBIGUOUS[i]; i++) t[static_cast<unsigned char>(AMBIGUOUS[i])] = CHARACTER_N;
    return t;
  }();
  return table;
}

int read_sequence(FILE *f, int8_t *seq, char *name) {
  if (!read_name(f, name)) return 0;
  if (name[0] != '>') throw error("Name %s does not start with '>'", name);
  const std::array<int8_t, 256> &code = code_table();
  int i = 0;
  for (int c = getc(f); c != EOF; c = getc(f)) {
    if (c == '>') {
      ungetc(c, f);
      break;
    }
    if (isspace(c)) continue;
    c = toupper(c);
    if (i == MAX_SEQUENCE_LENGTH) throw error("Sequence too long");
    int8_t k = code[c];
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

void compute_gc(int length, const int8_t *sequence, int8_t *gc, const gccontent &levels) {
  compute_gc(length, sequence, gc, levels.n, levels.to.data());
}
