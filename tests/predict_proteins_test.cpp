/*
 * Checks translation from single codons up to FASTA protein text. Genes are not built by hand: a
 * string with one label per base is parsed into gene records, which are then translated against a
 * base string of the same length.
 */
#include "proteins.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Positions count from 1, so the range 1..size covers the whole string and label i belongs to
// bases[i - 1].
std::vector<gene_record> genes_of(const std::string &labels) {
  label_parser L;
  L.parse_labels(labels.c_str(), 1, static_cast<int>(labels.size()));
  return L.genes(stderr);
}

std::string reverse_complement(const std::string &s) {
  std::string r(s.rbegin(), s.rend());
  for (char &c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : c == 'T' ? 'A' : c;
  return r;
}

}  // namespace

// An ambiguous codon is resolved only if its expansions agree: MGR gives AGA, AGG, CGA and CGG,
// all R, while GAN mixes D and E and so gives X.
TEST(Proteins, Codons) {
  struct codon_case {
    const char *codon;
    char aa;
  };
  const std::vector<codon_case> cases = {
      {"ATG", 'M'}, {"TGG", 'W'}, {"TTT", 'F'}, {"GGG", 'G'}, {"AGA", 'R'}, {"TAA", '*'}, {"TAG", '*'}, {"TGA", '*'},
      // ambiguous: the amino acid every expansion shares, else X
      {"GCN", 'A'}, {"CTN", 'L'}, {"YTA", 'L'}, {"MGR", 'R'}, {"ATH", 'I'}, {"GAY", 'D'}, {"TRA", '*'},
      {"TAR", '*'}, {"GAN", 'X'}, {"NNN", 'X'}, {"AT*", 'X'}, {"GG*", 'G'}, {"TAN", 'X'}};
  for (const codon_case &c : cases) EXPECT_EQ(translate_codon(c.codon), c.aa) << c.codon;
}

TEST(Proteins, GenesOnBothStrandsWithPhasesAndStops) {
  struct gene_case {
    const char *what;
    std::string labels, bases, protein;
  };
  const std::string fwd = "ATGAAATTTTAA", inner_stop = "ATGTAATTTTAA";
  // In the reverse case with its 5' end cut, substr drops the last T, the complement of the A in
  // ATG. The gene then reads TG AAA TTT TAA, and the partial TG is skipped, leaving KF.
  const std::vector<gene_case> cases = {
      {"forward, final stop not written", "xxb12012012" "01exx", "CC" + fwd + "CC", "MKF"},
      {"internal stop as *", "xxb12012012" "01exx", "CC" + inner_stop + "CC", "M*F"},
      {"reverse, complete", "xxE4354354354Bxx", "CC" + reverse_complement(fwd) + "CC", "MKF"},
      {"reverse, 5' end cut", "xxE4354354354", "CC" + reverse_complement(fwd).substr(0, 11), "KF"},
      // 5' end cut: the first base is a codon's last, so translation starts one base later.
      {"forward from its phase", "2012012" "01exx", "GAAATTTTAACC", "KF"},
      // 3' end cut: an incomplete last codon is dropped, no stop removed.
      {"forward cut at its 3' end", "xxb120120120", "CCATGAAATTTT", "MKF"},
      {"intron spliced out", "xb12ddiiaa01201e", "AATGGTAAAGAAATAA", "MK"},
  };
  for (const gene_case &c : cases) {
    ASSERT_EQ(c.labels.size(), c.bases.size()) << c.what;
    std::vector<gene_record> g = genes_of(c.labels);
    // Must stop the test here, since g[0] is read next.
    ASSERT_EQ(g.size(), 1u) << c.what;
    EXPECT_EQ(translate_gene(g[0], c.bases.data()), c.protein) << c.what;
  }
}

TEST(Proteins, RecordsSixtyResiduesALine) {
  // 65 codons of GCT and a stop.
  std::string bases = "ATG";
  for (int i = 0; i < 64; i++) bases += "GCT";
  bases += "TAA";
  std::string labels = "b12";
  for (int i = 0; i < 64; i++) labels += "012";
  labels += "01e";
  std::vector<gene_record> g = genes_of(labels);
  ASSERT_EQ(g.size(), 1u);
  // ATG and 64 GCT give 65 residues, so the first line holds M and 59 A, the second the other 5.
  EXPECT_EQ(protein_records("r", g, bases.data()), ">r.g1.t1\nM" + std::string(59, 'A') + "\n" + std::string(5, 'A') + "\n");
}
