/*
 * Turns the genes of each decoded piece into label windows, has the forward-backward give each
 * window a probability, and later picks one figure per feature for the genes of the whole record.
 * Text keys tie the two halves together: piece_posteriors_of stores a figure under its key, and
 * gene_posteriors_of looks it up by building the same key from the joined gene. The keys are in
 * record coordinates, so that a feature has the same key in each piece that holds it.
 */
#include "posteriors.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "shared.h"

std::string exon_key(const element &x) {
  return "E" + std::to_string(x.from) + ":" + std::to_string(x.to) + ":" + std::to_string(x.first_phase);
}

std::string intron_key(int from, int to, bool reverse) {
  return std::string(reverse ? "I-" : "I+") + std::to_string(from) + ":" + std::to_string(to);
}

std::string transcript_key(const gene_record &g) {
  std::string key = g.reverse ? "T-" : "T+";
  for (const element &x : g.exons) key += std::to_string(x.from) + ":" + std::to_string(x.to) + ",";
  return key;
}

namespace {

const char *const CODING[2] = {"b012e", "B345E"};

// The genes of one piece's labels, in record coordinates.
std::vector<gene_record> genes_of(const std::string &labels, const piece &p) {
  label_parser parser;
  // The parser's messages are discarded here; both its diagnostics and the call to genes get this
  // stream, which must stay open until genes returns.
  FILE *quiet = fopen("/dev/null", "w");
  if (quiet == nullptr) throw error("/dev/null: cannot open");
  parser.diagnostics = quiet;
  parser.init();
  parser.parse_labels(labels.c_str(), p.from, p.to);
  std::vector<gene_record> genes = parser.genes(quiet);
  fclose(quiet);
  return genes;
}

}  // namespace

void feature_windows(const piece &p, const std::string &labels, std::vector<label_window> &windows,
                     std::vector<std::string> &keys) {
  const int n = static_cast<int>(labels.size());
  windows.clear();
  keys.clear();
  // Record positions from..to as piece positions, each with its own label or
  // with every coding label of the strand at the ends named.
  auto add = [&](const std::string &key, int from, int to, uint64_t ends) {
    label_window w;
    // Clipping example: in piece 101-200 an exon 101-150 asks for 100-151, which is 0-51 in the
    // piece and becomes 1-51, so the missing flank is not constrained.
    w.from = std::max(1, from - p.from + 1);
    w.to = std::min(n, to - p.from + 1);
    if (w.from > w.to) return;
    for (int q = w.from; q <= w.to; q++) {
      // The ends are compared before clipping, so an end that was cut off does not widen the label
      // of the base now at the window's edge.
      const bool end = ends != 0 && (q == from - p.from + 1 || q == to - p.from + 1);
      w.allowed.push_back(end ? ends : label_bit(labels[q - 1]));
    }
    windows.push_back(std::move(w));
    keys.push_back(key);
  };
  for (const gene_record &g : genes_of(labels, p)) {
    add(transcript_key(g), g.left() - 1, g.right() + 1, 0);
    // Introns accept any coding label of the strand at both ends, so their figure sums over
    // reading frames; exons keep the decoded label.
    const uint64_t coding = label_mask(CODING[g.reverse ? 1 : 0]);
    for (size_t e = 0; e < g.exons.size(); e++) {
      add(exon_key(g.exons[e]), g.exons[e].from - 1, g.exons[e].to + 1, 0);
      if (e + 1 < g.exons.size())
        add(intron_key(g.exons[e].to + 1, g.exons[e + 1].from - 1, g.reverse), g.exons[e].to, g.exons[e + 1].from,
            coding);
    }
  }
}

void piece_posteriors_of(posterior &fb, const piece &p, const decoded_piece &d, bool track, piece_posteriors &out) {
  out.where = p;
  std::vector<label_window> windows;
  std::vector<std::string> keys;
  feature_windows(p, d.labels, windows, keys);
  std::vector<uint64_t> classes;
  if (track) classes = {label_mask(CODING[0]), label_mask(CODING[1])};
  posterior_result r;
  fb.run(d.n, d.seq, d.gc, d.primary, d.other, windows, classes, r);
  // Windows and keys were filled in step, so index w names the same feature in both.
  for (size_t w = 0; w < windows.size(); w++) out.features[keys[w]] = r.window[w];
  for (size_t s = 0; s < classes.size(); s++) out.coding[s].assign(r.track[s].begin(), r.track[s].end());
}

std::vector<gene_posteriors> gene_posteriors_of(const std::vector<gene_record> &genes,
                                                const std::vector<piece_posteriors> &pieces) {
  // Of the pieces that hold the feature's whole gene and whose own genes
  // have the feature, the one where the feature lies farthest from an edge;
  // a piece that cuts the gene weighs parses the rest of the record may rule out.
  auto figure = [&](const gene_record &g, const std::string &key, int from, int to) {
    double p = -1;
    long long margin = -1;
    for (const piece_posteriors &pp : pieces) {
      if (pp.where.from > g.left() || pp.where.to < g.right()) continue;
      auto found = pp.features.find(key);
      if (found == pp.features.end()) continue;
      // For feature 920-960, piece 1-1000 gives min(919, 40) = 40 and piece 901-1900 gives min(19,
      // 940) = 19, so the first wins; on a tie the earlier piece stays, as m must be greater.
      const long long m = std::min(from - pp.where.from, pp.where.to - to);
      if (m > margin) {
        margin = m;
        p = found->second;
      }
    }
    return p;
  };
  std::vector<gene_posteriors> result(genes.size());
  for (size_t k = 0; k < genes.size(); k++) {
    const gene_record &g = genes[k];
    gene_posteriors &r = result[k];
    r.transcript = figure(g, transcript_key(g), g.left(), g.right());
    for (size_t e = 0; e < g.exons.size(); e++) {
      r.exons.push_back(figure(g, exon_key(g.exons[e]), g.exons[e].from, g.exons[e].to));
      if (e + 1 < g.exons.size())
        r.introns.push_back(
            figure(g, intron_key(g.exons[e].to + 1, g.exons[e + 1].from - 1, g.reverse), g.exons[e].to + 1,
                   g.exons[e + 1].from - 1));
    }
  }
  return result;
}
