/*
 * Stores a round's predicted genes as text under a name hashed from what the decoding depends on,
 * and reads them back so that a rerun can skip the decoding. A caller asks cache_path for the
 * name, tries read_predictions, and on false decodes and calls write_predictions. Writing goes
 * through write_text, which commits a finished file.
 */
#include "development_aids.h"

#include <cstdio>
#include <cstring>

#include "shared.h"
#include "text_input.h"

void write_text(const std::string &path, const std::string &text) {
  output_file f(path);
  f.write(text);
  commit_outputs({&f});
}

void copy_file(const std::string &from, const std::string &to) {
  write_text(to, read_whole_file(from.c_str()));
}

namespace {

// FNV-1a, with the multiplication wrapping at 64 bits. Passing the previous result as h chains
// several buffers into one hash; the cast keeps bytes above 127 from being sign-extended.
unsigned long long fnv(unsigned long long h, const char *p, size_t n) {
  for (size_t i = 0; i < n; i++) h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ULL;
  return h;
}

}  // namespace

std::string cache_path(const std::string &model, const genome_data &g, const self_options &o) {
  if (o.prediction_cache.empty()) return "";
  unsigned long long h = 14695981039346656037ULL;
  for (const char *ext : {".hmm", ".tab"}) {
    const std::string text = read_whole_file((model + ext).c_str());
    h = fnv(h, text.data(), text.size());
  }
  for (const auto &l : g.letters) h = fnv(h, l.data(), l.size());
  // Everything else the decoding depends on.
  char settings[64];
  // 17 significant digits tell any two different doubles apart, so a slightly changed factor gets
  // its own key.
  snprintf(settings, sizeof settings, "%d/%d/%.17g", o.piece_length, o.overlap, o.soft_mask_factor);
  h = fnv(h, settings, strlen(settings));
  char name[32];
  snprintf(name, sizeof name, "/%016llx.genes", h);
  return o.prediction_cache + name;
}

// On false, out may be partly filled and must be replaced, as predict does by decoding.
bool read_predictions(const std::string &path, std::vector<std::vector<gene_record>> &out, size_t records) {
  std::unique_ptr<FILE, int (*)(FILE *)> f(fopen(path.c_str(), "r"), fclose);
  if (!f) return false;
  out.assign(records, {});
  size_t rec, n;
  int rev, start, stop;
  int got;
  while ((got = fscanf(f.get(), "%zu %d %d %d %zu", &rec, &rev, &start, &stop, &n)) == 5) {
    // Checked before rec is used as an index into out.
    if (rec >= records) return false;
    gene_record gm;
    gm.reverse = rev, gm.has_start = start, gm.has_stop = stop;
    for (size_t k = 0; k < n; k++) {
      element e;
      if (fscanf(f.get(), "%d %d", &e.from, &e.to) != 2) return false;
      e.reverse = gm.reverse;
      gm.exons.push_back(e);
    }
    if (gm.exons.empty()) return false;
    out[rec].push_back(std::move(gm));
  }
  // A clean end gives EOF; a line cut after, say, three fields gives 3 and the file is refused.
  return got == EOF;
}

void write_predictions(const std::string &path, const std::vector<std::vector<gene_record>> &genes) {
  std::string text;
  for (size_t rec = 0; rec < genes.size(); rec++)
    for (const gene_record &gm : genes[rec]) {
      text += std::to_string(rec) + " " + std::to_string(gm.reverse) + " " + std::to_string(gm.has_start) + " " +
              std::to_string(gm.has_stop) + " " + std::to_string(gm.exons.size());
      for (const element &e : gm.exons) text += " " + std::to_string(e.from) + " " + std::to_string(e.to);
      text += "\n";
    }
  write_text(path, text);
}

