/*
 * Turns predicted genes into protein FASTA text. protein_records walks the genes of a record,
 * translate_gene joins the exons and reverse-complements them where needed, and translate_codon
 * looks up each codon, expanding ambiguous letters as sets of bases held in bits.
 */
#include "proteins.h"

#include <cstring>

#include "gff3.h"

namespace {

// Bits A=1 C=2 G=4 T=8 of the bases an IUPAC letter stands for.
int base_set(char c) {
  switch (c) {
    case 'A': return 1;
    case 'C': return 2;
    case 'G': return 4;
    case 'T': return 8;
    case 'R': return 1 | 4;
    case 'Y': return 2 | 8;
    case 'S': return 2 | 4;
    case 'W': return 1 | 8;
    case 'K': return 4 | 8;
    case 'M': return 1 | 2;
    case 'B': return 2 | 4 | 8;
    case 'D': return 1 | 4 | 8;
    case 'H': return 1 | 2 | 8;
    case 'V': return 1 | 2 | 4;
    default: return 15;  // N, '*'
  }
}

char complement(char c) {
  static const char from[] = "ACGTRYSWKMBDHVN*";
  static const char to[] = "TGCAYRSWMKVHDBN*";
  const char *p = strchr(from, c);
  return p ? to[p - from] : 'N';
}

// Standard code, codons in TCAG order of the first, second and third base.
const char *const CODE = "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG";

int tcag_index(int bit) {
  switch (bit) {
    case 8: return 0;  // T
    case 2: return 1;  // C
    case 1: return 2;  // A
    default: return 3; // G
  }
}

}  // namespace

char translate_codon(const char *codon) {
  char shared = 0;
  const int s0 = base_set(codon[0]), s1 = base_set(codon[1]), s2 = base_set(codon[2]);
  for (int a = 1; a <= 8; a <<= 1) {
    if (!(s0 & a)) continue;
    for (int b = 1; b <= 8; b <<= 1) {
      if (!(s1 & b)) continue;
      for (int c = 1; c <= 8; c <<= 1) {
        if (!(s2 & c)) continue;
        // ATG gives 2 * 16 + 0 * 4 + 3 = 35, the M of the table.
        const char aa = CODE[tcag_index(a) * 16 + tcag_index(b) * 4 + tcag_index(c)];
        if (shared == 0)
          shared = aa;
        else if (shared != aa)
          return 'X';
      }
    }
  }
  // Set by now, since base_set returns at least one bit for each letter.
  return shared;
}

std::string translate_gene(const gene_record &g, const char *bases) {
  std::string coding;
  for (const element &x : g.exons) coding.append(bases + x.from - 1, bases + x.to);
  // Complementing the joined string in reverse also puts the exons in transcription order.
  if (g.reverse) {
    std::string rc(coding.rbegin(), coding.rend());
    for (char &c : rc) c = complement(c);
    coding.swap(rc);
  }
  size_t start = static_cast<size_t>(g.five_prime().frame());
  size_t end = coding.size();
  if (g.has_stop && end >= start + 3) end -= 3;
  std::string protein;
  // With 14 bases, start 2 and a stop, end is 11 and codons begin at 2, 5 and 8; bases short of a
  // codon at the end are left out.
  for (size_t i = start; i + 3 <= end; i += 3) protein += translate_codon(coding.data() + i);
  return protein;
}

std::string protein_records(const std::string &record, const std::vector<gene_record> &genes, const char *bases,
                            const std::vector<char> *keep) {
  std::string out;
  for (size_t k = 0; k < genes.size(); k++) {
    if (keep && !(*keep)[k]) continue;
    const std::string protein = translate_gene(genes[k], bases);
    // k counts filtered genes too, so an ID does not depend on the filter.
    out += ">" + transcript_id(record, k) + "\n";
    for (size_t i = 0; i < protein.size(); i += 60) out += protein.substr(i, 60) + "\n";
  }
  return out;
}
