// FASTA text for the end-to-end tests: records read back from a file, and a
// genome cut into the pieces the front end decodes, as the engine is given them.
#ifndef QUORVANE_TESTS_FASTA_TEXT_H
#define QUORVANE_TESTS_FASTA_TEXT_H

#include <cctype>
#include <string>
#include <vector>

#include "pieces.h"
#include "run_helper.h"

struct fasta_entry {
  std::string header, bases;
};

inline std::vector<fasta_entry> read_fasta(const std::string &path) {
  std::vector<fasta_entry> r;
  std::string text = read_file(path);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (line.empty()) continue;
    if (line[0] == '>')
      r.push_back({line.substr(1), ""});
    else
      r.back().bases += line;
  }
  return r;
}

inline std::string first_word(const std::string &s) { return s.substr(0, s.find(' ')); }

// The records of a FASTA file with every base in upper case (soft-masking undone).
inline std::string upper_case_fasta(const std::string &path) {
  std::string out;
  for (const fasta_entry &e : read_fasta(path)) {
    out += ">" + e.header + "\n";
    for (char c : e.bases) out += static_cast<char>(toupper(static_cast<unsigned char>(c)));
    out += "\n";
  }
  return out;
}

// The fixture's records as the engine would be given them: one FASTA record
// per piece, named "name (from,to)".
inline std::string pieces_fasta(const std::string &source, int P, int O) {
  std::string out;
  for (const fasta_entry &e : read_fasta(source)) {
    std::vector<piece> pieces = plan_pieces(static_cast<long long>(e.bases.size()), P, O);
    for (const piece &p : pieces)
      out += ">" + piece_name(first_word(e.header), p, pieces.size() == 1) + "\n" +
             e.bases.substr(p.from - 1, p.length()) + "\n";
  }
  return out;
}

#endif
