// Progress on standard error. On a terminal: what the run is doing while it
// reads the genome and loads the model, then one bar over the whole genome
// (bases decoded of all bases, rate, time left) redrawn at most four times a
// second and fitted to the terminal's width, with a line per finished record
// above it. Elsewhere only the record lines, so logs stay clean; nothing
// when quiet but warnings. Every call may come from any thread.
#ifndef QUORVANE_PREDICT_PROGRESS_H
#define QUORVANE_PREDICT_PROGRESS_H

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

class progress {
 public:
  // width: columns of the terminal; 0 asks the terminal each time.
  progress(FILE *stream, bool terminal, bool quiet, int width = 0);

  // What the run is doing before decoding starts (terminal only).
  void stage(const std::string &text);
  // Decoding starts: the genome holds total_bases.
  void start(long long total_bases);
  // A piece of this many new bases is decoded (or this share of its work done).
  void advance(long long bases);
  // Bases counted as done since start.
  long long counted() const;
  // written: of the genes, those written (a filter left the others out), or
  // -1 without a filter.
  void record_done(const std::string &name, long long length, size_t genes, long long written = -1);
  // A message line; on a terminal it goes above the bar. Not shown when quiet.
  void note(const std::string &text);
  // Shown even when quiet.
  void warn(const std::string &text);
  // Decoding is done: the full bar stays on its own line, or with keep false
  // (one of several passes, as self-training's rounds) goes.
  void finish(bool keep = true);
  // Blanks the status line (before an error message).
  void clear();

  // The bar's line for a share of the work, fitted to width columns.
  static std::string bar_line(long long done, long long total, double seconds, int width);

 private:
  FILE *out;
  bool terminal, quiet;
  int fixed_width;
  long long total = 0, done = 0;
  std::chrono::steady_clock::time_point start_time, last_draw;
  std::string shown;   // what the status line shows now
  bool decoding = false;
  mutable std::mutex lock;  // over everything above

  // Unlocked: the caller holds lock.
  void blank();
  int width() const;
  void show(const std::string &line);
  void draw();
  void line(const std::string &text);
};

#endif
