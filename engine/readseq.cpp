// --- piece names and output names ---
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "readseq.h"
#include "shared.h"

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

const char *const NAME_CHARS =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_+:";
const char *const WORD_SEPARATORS = " \r\t\n\f\v";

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
