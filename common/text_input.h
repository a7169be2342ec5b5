// Text files as every reader takes them: plain or gzip-compressed alike (the
// first bytes decide, never the name), gzip members one after another, and
// each fault of the compressed data told in words, naming the file once.
// On top: lines with their numbers, and GFF's key=value attributes.
#ifndef QUORVANE_COMMON_TEXT_INPUT_H
#define QUORVANE_COMMON_TEXT_INPUT_H

#include <zlib.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class text_input {
 public:
  // Opens a file by name; with dash_is_stdin, "-" is standard input and is
  // shown as "standard input". Errors name the file as shown.
  explicit text_input(const std::string &path, bool dash_is_stdin = false);
  // Reads an open file from its start; fd stays the caller's.
  text_input(int fd, const std::string &display_name);
  ~text_input();
  text_input(const text_input &) = delete;
  text_input &operator=(const text_input &) = delete;

  // The next byte, or EOF at the end of the input.
  int get() {
    if (pos == end && !fill()) return EOF;
    const unsigned char c = static_cast<unsigned char>(buffer[pos++]);
    if (c == '\n') newlines++;
    return c;
  }
  // Gives back the byte get() just gave; never a line end.
  void unget() { pos--; }
  // For loops faster than get(): the bytes read ahead and not yet taken,
  // which fill() makes non-empty unless the input is at its end. take()
  // counts no lines: callers take no line ends with it.
  std::string_view buffered() const { return std::string_view(buffer.data() + pos, end - pos); }
  void take(size_t n) { pos += n; }
  bool fill();

  // The next line without its end (a newline and the carriage returns
  // before it); false at the end of the input.
  bool next_line(std::string &text);
  // The number of the line the next byte is on.
  long long line() const { return newlines + 1; }
  // Bytes of the file consumed so far (compressed ones for gzip), for progress.
  long long offset() const { return file_bytes - static_cast<long long>(z.avail_in); }

  // Raises "NAME: reason".
  [[noreturn]] void fail(const std::string &reason) const;

  const std::string display_name;

 private:
  int fd = -1;
  std::vector<char> buffer;  // the text handed out
  size_t pos = 0, end = 0;
  long long newlines = 0;

  enum { UNKNOWN, PLAIN, GZIP } kind = UNKNOWN;
  std::vector<unsigned char> raw;  // bytes of the file not yet inflated: z.next_in, z.avail_in
  z_stream z{};
  bool inflating = false;  // z set up
  bool in_member = false;  // inside a gzip member
  bool file_end = false;
  long long file_bytes = 0;

  bool read_file();
  bool fill_gzip();
};

// Lines of a file named by path (plain or gzip), with their numbers, for the
// GFF and GTF readers.
class line_reader {
 public:
  explicit line_reader(const std::string &path) : in(path) {}
  // The next line without its end; false at the end of the file.
  bool next(std::string &text);
  // Raises "FILE: line N: reason" for the line last read.
  [[noreturn]] void fail(const std::string &reason) const;

  long long number = 0;  // of the line last read

 private:
  text_input in;
};

// The value of key in a GFF attribute column ("key=value" pairs separated by
// semicolons; blanks around a pair are dropped), or empty.
std::string gff_attribute(const std::string &attrs, std::string_view key);

// A plain or gzip file's whole text.
std::string read_whole_file(const char *path);

#endif
