// Self-training's files beside its outputs: the work folder of a run, and
// the development aids for comparing variants of the procedure
// (--prediction-cache, --keep-rounds).
#ifndef QUORVANE_SELFTRAIN_DEVELOPMENT_AIDS_H
#define QUORVANE_SELFTRAIN_DEVELOPMENT_AIDS_H

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assemble.h"
#include "outputs.h"
#include "self.h"
#include "shared.h"

// A folder beside the outputs for the run's files: removes what it was given
// and itself when it goes, also when a signal ends the run.
class work_folder {
 public:
  explicit work_folder(const std::string &output) {
    std::string pattern = output + ".selftrain-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (mkdtemp(buf.data()) == nullptr) throw error("%s: %s", pattern.c_str(), strerror(errno));
    path = buf.data();
    guard.reset(new removed_on_signals(path));
  }
  ~work_folder() {
    for (auto &f : files) unlink(f.first.c_str());
    files.clear();
    rmdir(path.c_str());
  }
  std::string file(const std::string &name) {
    const std::string p = path + "/" + name;
    files[p].reset(new removed_on_signals(p));
    return p;
  }
  // A file no longer needed (the signal table has room for a few only).
  void drop(const std::string &p) {
    unlink(p.c_str());
    files.erase(p);
  }
  std::string path;

 private:
  std::unique_ptr<removed_on_signals> guard;
  std::map<std::string, std::unique_ptr<removed_on_signals>> files;
};

// path holds text, written under a temporary name and renamed.
void write_text(const std::string &path, const std::string &text);
// A copy of a file's text at to.
void copy_file(const std::string &from, const std::string &to);

// A round's predicted genes kept under a key of the decoding model's bytes,
// the genome, the pieces and the soft-mask factor, read back instead of
// decoding again, so variants share the rounds before they differ. Empty
// without --prediction-cache.
std::string cache_path(const std::string &model, const genome_data &g, const self_options &o);
// One line a gene: record, strand, start and stop codon present, exons, and
// each exon's ends. False when the file is missing or not whole.
bool read_predictions(const std::string &path, std::vector<std::vector<gene_record>> &out, size_t records);
void write_predictions(const std::string &path, const std::vector<std::vector<gene_record>> &genes);

#endif
