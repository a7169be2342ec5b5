/*
 * Reads FASTA records one at a time and writes records back with wrapped lines. next() skips
 * leading blanks, takes the header, then the bases up to the next '>' or the end of input, and
 * puts the '>' back so that the following call starts on it. Two lookup tables, built on first
 * use, classify each byte: one validates and upper-cases it, the other feeds the A, C, G, T and
 * lower-case counts. Names stay in the reader between calls, which is how duplicates are found.
 */
#include "fasta.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "outputs.h"
#include "readseq.h"

namespace {

// Byte -> its upper-case form when it is a base letter (either case), 0
// otherwise: a view of the engine's table of base letters for the fast path.
const std::array<char, 256> &base_letters() {
  static const std::array<char, 256> table = [] {
    std::array<char, 256> t{};
    for (int b = 0; b < 256; b++)
      if (BASE_CODE[b] >= 0) t[b] = static_cast<char>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
    return t;
  }();
  return table;
}

// Byte -> its kind: 1 for A, C, G, T, 3 for a, c, g, t (the 2 for lower case), 0 otherwise.
const std::array<unsigned char, 256> &acgt_kinds() {
  // The two bits are added up separately in next(): for 'g' the value 3 gives 3 & 1 = 1 base and 3
  // >> 1 = 1 soft-masked base, while 'N' adds 0 to both.
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (const char *p = "ACGT"; *p; p++) {
      t[static_cast<unsigned char>(*p)] = 1;
      t[static_cast<unsigned char>(*p - 'A' + 'a')] = 3;
    }
    return t;
  }();
  return table;
}

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

fasta_reader::fasta_reader(const std::string &path) : in(path, true) {}

fasta_reader::fasta_reader(int fd, const std::string &n_display_name) : in(fd, n_display_name) {}

bool fasta_reader::next(fasta_record &r, bool keep_bases) {
  r.header.clear();
  r.name.clear();
  r.bases.clear();
  r.length = 0;
  r.lower.clear();
  r.acgt = r.soft_masked = 0;
  int c = in.get();
  // Blank lines before the first record are allowed.
  while (c == '\n' || is_blank(c)) c = in.get();
  if (c == EOF) return false;
  if (c != '>') fail("line " + std::to_string(in.line()) + ": a record must begin with '>'");
  const long long header_line = in.line();
  for (c = in.get(); c != EOF && c != '\n'; c = in.get()) {
    if (c == '\r') {
      // CR LF ends the line; a CR before bases or the next header means
      // lines end in CR alone, and the whole file would read as one header.
      c = in.get();
      if (c == '\n' || c == EOF) break;
      if (c == '>' || base_letters()[static_cast<unsigned char>(c)] != 0)
        fail("line " + std::to_string(header_line) +
             ": lines end in a carriage return alone (old Mac text); convert them to newlines first");
      r.header += '\r';
    }
    r.header += static_cast<char>(c);
  }
  while (!r.header.empty() && is_blank(r.header.back())) r.header.pop_back();
  // Without a blank the result is npos and the whole header is the name; a blank straight after
  // '>' gives position 0, hence an empty name, which is refused.
  size_t blank = r.header.find_first_of(" \t\r\f\v");
  r.name = r.header.substr(0, blank);
  if (r.name.empty()) fail("line " + std::to_string(header_line) + ": record without a name");
  if (r.name.find('\0') != std::string::npos)
    fail("line " + std::to_string(header_line) + ": NUL byte in a record name");

  const std::array<char, 256> &letter = base_letters();
  const std::array<unsigned char, 256> &kind = acgt_kinds();
  auto tally = [&](unsigned char b) {
    r.acgt += kind[b] & 1;
    r.soft_masked += kind[b] >> 1;
  };
  // Each pass takes the run of letters already buffered, then one byte through get(). That byte is
  // whatever ended the run, or a letter when the buffered bytes ran out, so bases are handled
  // below as well.
  for (;;) {
    // Fast path over the buffered bytes of one line.
    const std::string_view ahead = in.buffered();
    size_t n = 0;
    if (keep_bases) {
      for (; n < ahead.size(); n++) {
        const unsigned char b = static_cast<unsigned char>(ahead[n]);
        const char l = letter[b];
        if (l == 0) break;
        tally(b);
        r.bases.push_back(l);
        if (keep_case) r.lower.push_back(b != static_cast<unsigned char>(l));
      }
    } else {
      for (; n < ahead.size() && letter[static_cast<unsigned char>(ahead[n])] != 0; n++)
        tally(static_cast<unsigned char>(ahead[n]));
    }
    in.take(n);
    r.length += static_cast<long long>(n);
    if (r.length > max_length)
      fail("record " + r.name + " is longer than " + std::to_string(max_length) + " bases");
    c = in.get();
    if (c == EOF) break;
    if (c == '>') {
      in.unget();  // the next header
      break;
    }
    if (c == '\n' || is_blank(c)) continue;
    const char l = letter[static_cast<unsigned char>(c)];
    if (l == 0) {
      char shown[32];
      if (c >= 32 && c < 127)
        snprintf(shown, sizeof shown, "'%c'", c);
      else
        snprintf(shown, sizeof shown, "byte 0x%02x", c);
      fail("line " + std::to_string(in.line()) + ": record " + r.name + ": unknown character " + shown);
    }
    if (keep_bases) {
      r.bases.push_back(l);
      if (keep_case) r.lower.push_back(c != static_cast<unsigned char>(l));
    }
    tally(static_cast<unsigned char>(c));
    r.length++;
  }
  // Needed again because the single-byte path can add the last base after the check in the loop:
  // with a limit of 10, a run of 10 passes, then one more base and the end of input leave 11.
  if (r.length > max_length)
    fail("record " + r.name + " is longer than " + std::to_string(max_length) + " bases");
  if (r.length == 0) fail("record " + r.name + " has no bases");
  // insert() gives false in second when the name is already in the set; with unique_names off
  // nothing is stored.
  if (unique_names && !names.insert(r.name).second) fail("duplicate record name " + r.name);
  return true;
}

void write_fasta(output_file &out, const std::string &header, const std::vector<char> &bases,
                 const std::vector<bool> &lower) {
  std::string text = ">" + header + "\n";
  for (size_t i = 0; i < bases.size(); i += 60) {
    const size_t end = std::min(bases.size(), i + 60);
    for (size_t j = i; j < end; j++) {
      const char b = bases[j];
      // The size test lets lower be empty: bases past its end are written as they are.
      text += j < lower.size() && lower[j] && b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b;
    }
    text += '\n';
    // Text goes out in pieces of about 64 KiB, so a long record is not held a second time as one
    // string.
    if (text.size() >= (1 << 16)) {
      out.write(text);
      text.clear();
    }
  }
  out.write(text);
}
