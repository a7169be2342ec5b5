// Output files: each is written to a temporary name beside its target and
// renamed when the run succeeds, so a failed run leaves none behind; "-" is
// standard output, written as it goes. Devices and pipes are written in
// place. No output may be one of the input files (same device and inode).
#ifndef QUORVANE_COMMON_OUTPUTS_H
#define QUORVANE_COMMON_OUTPUTS_H

#include <cstdio>
#include <string>
#include <vector>

class output_file {
 public:
  // Opens path for writing (its temporary beside it); errors name path.
  explicit output_file(const std::string &path);
  // Removes the temporary unless commit() succeeded.
  ~output_file();
  output_file(const output_file &) = delete;
  output_file &operator=(const output_file &) = delete;

  void write(const std::string &text);
  // Flushes and closes, reporting any write error.
  void close();
  // Renames the closed file into place.
  void commit();

  std::string path;

 private:
  FILE *f = nullptr;
  std::string temp;  // empty when written in place
  int slot = -1;     // its place among the temporaries a signal removes
  bool committed = false;

  [[noreturn]] void fail(int err);
};

// Closes every output given (null entries are skipped), then renames them
// all with SIGINT, SIGTERM and SIGHUP held back, so an interrupt leaves
// either every output new or, before the first rename, every one old.
void commit_outputs(const std::vector<output_file *> &outputs);

// On SIGINT, SIGTERM, SIGHUP and SIGPIPE: removes every temporary not yet
// renamed and dies of the signal. Signals ignored at start stay ignored.
void remove_temporaries_on_signals();

// A file or folder of the caller's own that those signals also remove (a
// folder once its files are gone), from construction until destruction.
class removed_on_signals {
 public:
  explicit removed_on_signals(const std::string &path);
  ~removed_on_signals();
  removed_on_signals(const removed_on_signals &) = delete;
  removed_on_signals &operator=(const removed_on_signals &) = delete;

 private:
  int slot;
};

// Raises an error when an output path names the same file as an input or
// another output, by identity where the file exists and by folder and name
// where it does not yet; or when standard output ("-") is named twice, or is
// the file another output names. A terminal counts as a file; other
// character devices (such as /dev/null) may be named twice.
void check_outputs_distinct(const std::vector<std::string> &inputs, const std::vector<std::string> &outputs);

#endif
