// The genome's long open reading frames and the length from which they
// cannot be chance: what the first model is estimated from.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "self.h"

namespace {

bool is_stop_codon(int8_t a, int8_t b, int8_t c) {
  // TAA, TAG, TGA
  return a == 3 && ((b == 0 && (c == 0 || c == 2)) || (b == 2 && c == 0));
}

}  // namespace

std::vector<open_frame> open_frames(const genome_data &g, long min_codons) {
  std::vector<open_frame> out;
  for (size_t rec = 0; rec < g.seqs.size(); rec++) {
    const std::vector<int8_t> &fw = g.seqs[rec].code;
    const long n = static_cast<long>(fw.size());
    for (int strand = 0; strand < 2; strand++) {
      std::vector<int8_t> rc;
      if (strand == 1) rc = reverse_complement(fw);
      const std::vector<int8_t> &s = strand == 0 ? fw : rc;
      for (int frame = 0; frame < 3; frame++) {
        long atg = -1;  // first ATG since the last stop or N
        for (long p = frame; p + 2 < n; p += 3) {
          const int8_t a = s[p], b = s[p + 1], c = s[p + 2];
          if (a > 3 || b > 3 || c > 3) {
            atg = -1;
            continue;
          }
          if (is_stop_codon(a, b, c)) {
            if (atg >= 0 && (p + 3 - atg) / 3 >= min_codons) {
              open_frame f{rec, strand == 1, atg, p + 2};
              if (f.reverse) f = open_frame{rec, true, n - 1 - (p + 2), n - 1 - atg};
              out.push_back(f);
            }
            atg = -1;
          } else if (atg < 0 && a == 0 && b == 3 && c == 2) {
            atg = p;
          }
        }
      }
    }
  }
  std::sort(out.begin(), out.end(), [](const open_frame &a, const open_frame &b) {
    return std::tie(a.rec, a.from, a.to, a.reverse) < std::tie(b.rec, b.from, b.to, b.reverse);
  });
  return out;
}

long orf_threshold(const genome_data &g, const std::vector<open_frame> &orfs) {
  double count[4] = {0, 0, 0, 0};
  for (const auto &s : g.seqs)
    for (int8_t c : s.code)
      if (c < 4) count[c]++;
  const double total = count[0] + count[1] + count[2] + count[3];
  if (total == 0) return 0;
  // Both strands: A and T alike, C and G alike.
  const double at = (count[0] + count[3]) / (2 * total), cg = (count[1] + count[2]) / (2 * total);
  const double stop = at * at * at + 2 * at * at * cg;  // TAA; TAG and TGA
  const double codons = 2 * total;                        // codon starts on both strands, all frames
  std::vector<long> lengths;
  for (const auto &f : orfs) lengths.push_back(f.codons());
  std::sort(lengths.begin(), lengths.end());
  for (long L = 100; L <= 100000; L += 10) {
    const double expected = codons * stop * std::pow(1 - stop, static_cast<double>(L));
    const double found =
        static_cast<double>(lengths.end() - std::lower_bound(lengths.begin(), lengths.end(), L));
    if (expected <= 0.1 * found) return L;
    if (found == 0) return L;
  }
  return 100000;
}
