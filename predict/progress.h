// Progress on standard error: on a terminal one bar (bases done of the
// expected total, rate, time left) redrawn at most four times a second;
// otherwise one line per finished record; nothing when quiet.
#ifndef QUORVANE_PREDICT_PROGRESS_H
#define QUORVANE_PREDICT_PROGRESS_H

#include <chrono>
#include <cstdio>
#include <string>

class progress {
 public:
  // total_bytes: size of the input file when known, else 0.
  progress(FILE *stream, bool terminal, bool quiet, long long total_bytes);

  // A piece of this many new bases is done; bases_read and bytes_read tell
  // how far the reader is, from which the genome's total is extrapolated.
  void advance(long long bases, long long bases_read, long long bytes_read);
  void record_done(const std::string &name, long long length, size_t genes);
  // A warning line; on a terminal it replaces the bar, which is redrawn later.
  void note(const std::string &text);
  void finish();

 private:
  FILE *out;
  bool terminal, quiet;
  long long total_bytes, bases = 0, bases_read = 0, bytes = 0;
  std::chrono::steady_clock::time_point start, last_draw;
  bool drawn = false;

  void draw();
  void clear_bar();
};

#endif
