// An input stream over an in-memory text, for tests of the stream readers.
#ifndef QUORVANE_TESTS_TEXT_STREAM_H
#define QUORVANE_TESTS_TEXT_STREAM_H

#include <cstdio>
#include <memory>
#include <string>

struct file_closer {
  void operator()(FILE *f) const { fclose(f); }
};
using stream_ptr = std::unique_ptr<FILE, file_closer>;

// A temporary file holding text, positioned at its start.
inline stream_ptr text_stream(const std::string &text) {
  FILE *f = tmpfile();
  if (f != nullptr) {
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
  }
  return stream_ptr(f);
}

// Everything left in f.
inline std::string rest_of(FILE *f) {
  std::string r;
  for (int c = getc(f); c != EOF; c = getc(f)) r += static_cast<char>(c);
  return r;
}

#endif
