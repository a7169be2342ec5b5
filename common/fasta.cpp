#include "fasta.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "readseq.h"
#include "shared.h"

namespace {

const size_t BUFFER_SIZE = 1 << 20;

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

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

fasta_reader::fasta_reader(const std::string &path)
    : display_name(path == "-" ? "standard input" : path), buffer(BUFFER_SIZE) {
  errno = 0;
  int fd = -1;
  if (path == "-") {
    fd = dup(0);
    zlib_path = "<fd:" + std::to_string(fd) + ">";
  } else {
    zlib_path = path;
  }
  in = path == "-" ? gzdopen(fd, "rb") : gzopen(path.c_str(), "rb");
  if (in == nullptr) fail(errno ? strerror(errno) : "cannot be opened");
  gzbuffer(in, 1 << 17);
}

fasta_reader::fasta_reader(int fd, const std::string &n_display_name)
    : display_name(n_display_name), buffer(BUFFER_SIZE) {
  errno = 0;
  const int own = dup(fd);
  if (own < 0 || lseek(own, 0, SEEK_SET) != 0) {
    const int err = errno;
    if (own >= 0) ::close(own);
    fail(strerror(err));
  }
  zlib_path = "<fd:" + std::to_string(own) + ">";
  in = gzdopen(own, "rb");
  if (in == nullptr) {
    ::close(own);
    fail(errno ? strerror(errno) : "cannot be opened");
  }
  gzbuffer(in, 1 << 17);
}

fasta_reader::~fasta_reader() {
  if (in != nullptr) gzclose(in);
}

void fasta_reader::fail(const std::string &reason) const {
  throw error("%s: %s", display_name.c_str(), reason.c_str());
}

// zlib's messages begin with the path it was given; ours name the file once.
std::string fasta_reader::zlib_message(const char *msg) const {
  const std::string m = msg, prefix = zlib_path + ": ";
  return m.compare(0, prefix.size(), prefix) == 0 ? m.substr(prefix.size()) : m;
}

void fasta_reader::fill() {
  pos = end = 0;
  if (at_eof) return;
  int got = gzread(in, buffer.data(), static_cast<unsigned>(buffer.size()));
  if (got < 0) {
    int code;
    const char *msg = gzerror(in, &code);
    fail(code == Z_ERRNO ? strerror(errno) : zlib_message(msg));
  }
  if (got == 0) {
    // zlib reports a truncated gzip member as an error only here.
    int code;
    const char *msg = gzerror(in, &code);
    if (code != Z_OK && code != Z_BUF_ERROR) fail(zlib_message(msg));
    if (code == Z_BUF_ERROR) fail("unexpected end of the compressed data");
    at_eof = true;
  }
  end = static_cast<size_t>(got);
}

int fasta_reader::get() {
  if (pos == end) {
    fill();
    if (end == 0) return EOF;
  }
  return static_cast<unsigned char>(buffer[pos++]);
}

long long fasta_reader::offset() const { return in ? static_cast<long long>(gzoffset(in)) : 0; }

bool fasta_reader::next(fasta_record &r, bool keep_bases) {
  r.header.clear();
  r.name.clear();
  r.bases.clear();
  r.length = 0;
  int c = get();
  // Blank lines before the first record are allowed.
  while (c == '\n' || is_blank(c)) {
    if (c == '\n') line++;
    c = get();
  }
  if (c == EOF) return false;
  if (c != '>') fail("line " + std::to_string(line) + ": a record must begin with '>'");
  const long long header_line = line;
  for (c = get(); c != EOF && c != '\n'; c = get()) {
    if (c == '\r') {
      // CR LF ends the line; a CR before bases or the next header means
      // lines end in CR alone, and the whole file would read as one header.
      c = get();
      if (c == '\n' || c == EOF) break;
      if (c == '>' || base_letters()[static_cast<unsigned char>(c)] != 0)
        fail("line " + std::to_string(header_line) +
             ": lines end in a carriage return alone (old Mac text); convert them to newlines first");
      r.header += '\r';
    }
    r.header += static_cast<char>(c);
  }
  while (!r.header.empty() && is_blank(r.header.back())) r.header.pop_back();
  size_t blank = r.header.find_first_of(" \t\r\f\v");
  r.name = r.header.substr(0, blank);
  if (r.name.empty()) fail("line " + std::to_string(header_line) + ": record without a name");
  if (r.name.find('\0') != std::string::npos)
    fail("line " + std::to_string(header_line) + ": NUL byte in a record name");

  const std::array<char, 256> &letter = base_letters();
  if (c == '\n') line++;
  for (;;) {
    // Fast path over the buffered bytes of one line.
    const size_t line_start = pos;
    if (keep_bases) {
      while (pos < end) {
        const char l = letter[static_cast<unsigned char>(buffer[pos])];
        if (l == 0) break;
        r.bases.push_back(l);
        pos++;
      }
    } else {
      while (pos < end && letter[static_cast<unsigned char>(buffer[pos])] != 0) pos++;
    }
    r.length += static_cast<long long>(pos - line_start);
    if (r.length > max_length)
      fail("record " + r.name + " is longer than " + std::to_string(max_length) + " bases");
    c = get();
    if (c == EOF) break;
    if (c == '>') {
      pos--;  // the next header; get() just filled or advanced within the buffer
      break;
    }
    if (c == '\n') {
      line++;
      continue;
    }
    if (is_blank(c)) continue;
    const char l = letter[static_cast<unsigned char>(c)];
    if (l == 0) {
      char shown[32];
      if (c >= 32 && c < 127)
        snprintf(shown, sizeof shown, "'%c'", c);
      else
        snprintf(shown, sizeof shown, "byte 0x%02x", c);
      fail("line " + std::to_string(line) + ": record " + r.name + ": unknown character " + shown);
    }
    if (keep_bases) r.bases.push_back(l);
    r.length++;
  }
  if (r.length > max_length)
    fail("record " + r.name + " is longer than " + std::to_string(max_length) + " bases");
  if (r.length == 0) fail("record " + r.name + " has no bases");
  return true;
}
