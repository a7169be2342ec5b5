#include "gff3.h"

#include <gtest/gtest.h>

#include <string>


namespace {

// Genes of one record from its engine labels.
std::vector<gene_record> genes_of(const std::string &labels) {
  label_parser L;
  L.parse_labels(labels.c_str(), 1, static_cast<int>(labels.size()));
  return L.genes(stderr);
}

}  // namespace

TEST(Gff3, Escaping) {
  EXPECT_EQ(gff3_escape_seqid("chr2R_1.5:a|b"), "chr2R_1.5:a|b");
  EXPECT_EQ(gff3_escape_seqid(">x#y"), "%3Ex%23y");
  EXPECT_EQ(gff3_escape_attribute("a;b=c&d,e%f g"), "a%3Bb%3Dc%26d%2Ce%25f g");
  EXPECT_EQ(gff3_escape_attribute(std::string("t\tn\x7f")), "t%09n%7F");
}

TEST(Gff3, HeaderHasNoPathsOrTimes) {
  EXPECT_EQ(gff3_header("fly", "1.2.3"), "##gff-version 3\n# quorvane-predict 1.2.3, model fly\n");
  EXPECT_EQ(gff3_header("fly", "1.2.3", {"options: --soft-mask 1", "evidence: --hints h.gff"}),
            "##gff-version 3\n# quorvane-predict 1.2.3, model fly\n# options: --soft-mask 1\n# evidence: --hints h.gff\n");
}

// A complete forward gene, a complete reverse gene (each with an intron) and
// a reverse gene cut by the record's right end (no start codon): CDS with the
// stop codon and phases, codons on both strands, partial marks, IDs from the
// record name and gene order.
TEST(Gff3, RecordByteForByte) {
  //                         gene 1: 3..26, exons 3..10 and 17..26
  const std::string labels = "xxb12012" "01" "ddiiaa" "2012012" "01e" "xx"
  //                         gene 2: 29..52, exons 29..38 and 45..52, start codon at 50..52
                             "E43" "5435435" "AAIIDD" "43" "54354B" "xx"
  //                         gene 3: 55..66, open right end
                             "E43543543543";
  ASSERT_EQ(labels.size(), 66u);
  const std::vector<gene_record> genes = genes_of(labels);
  ASSERT_EQ(genes.size(), 3u);
  const std::string expected =
      "##sequence-region r%3B1 1 66\n"
      "r%3B1\tquorvane\tgene\t3\t26\t.\t+\t.\tID=r%3B1.g1\n"
      "r%3B1\tquorvane\tmRNA\t3\t26\t.\t+\t.\tID=r%3B1.g1.t1;Parent=r%3B1.g1\n"
      "r%3B1\tquorvane\texon\t3\t10\t.\t+\t.\tID=r%3B1.g1.t1.exon1;Parent=r%3B1.g1.t1\n"
      "r%3B1\tquorvane\tCDS\t3\t10\t.\t+\t0\tID=r%3B1.g1.t1.cds;Parent=r%3B1.g1.t1\n"
      "r%3B1\tquorvane\texon\t17\t26\t.\t+\t.\tID=r%3B1.g1.t1.exon2;Parent=r%3B1.g1.t1\n"
      "r%3B1\tquorvane\tCDS\t17\t26\t.\t+\t1\tID=r%3B1.g1.t1.cds;Parent=r%3B1.g1.t1\n"
      "r%3B1\tquorvane\tstart_codon\t3\t5\t.\t+\t0\tParent=r%3B1.g1.t1\n"
      "r%3B1\tquorvane\tstop_codon\t24\t26\t.\t+\t0\tParent=r%3B1.g1.t1\n"
      "r%3B1\tquorvane\tgene\t29\t52\t.\t-\t.\tID=r%3B1.g2\n"
      "r%3B1\tquorvane\tmRNA\t29\t52\t.\t-\t.\tID=r%3B1.g2.t1;Parent=r%3B1.g2\n"
      "r%3B1\tquorvane\texon\t29\t38\t.\t-\t.\tID=r%3B1.g2.t1.exon1;Parent=r%3B1.g2.t1\n"
      "r%3B1\tquorvane\tCDS\t29\t38\t.\t-\t1\tID=r%3B1.g2.t1.cds;Parent=r%3B1.g2.t1\n"
      "r%3B1\tquorvane\texon\t45\t52\t.\t-\t.\tID=r%3B1.g2.t1.exon2;Parent=r%3B1.g2.t1\n"
      "r%3B1\tquorvane\tCDS\t45\t52\t.\t-\t0\tID=r%3B1.g2.t1.cds;Parent=r%3B1.g2.t1\n"
      "r%3B1\tquorvane\tstart_codon\t50\t52\t.\t-\t0\tParent=r%3B1.g2.t1\n"
      "r%3B1\tquorvane\tstop_codon\t29\t31\t.\t-\t0\tParent=r%3B1.g2.t1\n"
      "r%3B1\tquorvane\tgene\t55\t66\t.\t-\t.\tID=r%3B1.g3;partial=true;end_range=66,.\n"
      "r%3B1\tquorvane\tmRNA\t55\t66\t.\t-\t.\tID=r%3B1.g3.t1;Parent=r%3B1.g3;partial=true;end_range=66,.\n"
      "r%3B1\tquorvane\texon\t55\t66\t.\t-\t.\tID=r%3B1.g3.t1.exon1;Parent=r%3B1.g3.t1\n"
      "r%3B1\tquorvane\tCDS\t55\t66\t.\t-\t0\tID=r%3B1.g3.t1.cds;Parent=r%3B1.g3.t1\n"
      "r%3B1\tquorvane\tstop_codon\t55\t57\t.\t-\t0\tParent=r%3B1.g3.t1\n";
  EXPECT_EQ(gff3_record("r;1", 66, genes), expected);
}

TEST(Gff3, CompletenessOfEnds) {
  struct ends_case {
    const char *labels;
    bool reverse, has_start, has_stop;
  };
  const std::vector<ends_case> cases = {
      {"xb1201201ex", false, true, true},  // whole
      {"201201ex", false, false, true},    // cut at its 5' end
      {"xb12012012", false, true, false},  // cut at its 3' end
      {"xE4354354Bx", true, true, true},
      {"54354354Bx", true, true, false},   // its stop codon (left end) cut off
      {"xE43543543", true, false, true},   // its start codon (right end) cut off
  };
  for (const ends_case &c : cases) {
    std::vector<gene_record> g = genes_of(c.labels);
    ASSERT_EQ(g.size(), 1u) << c.labels;
    EXPECT_EQ(g[0].reverse, c.reverse) << c.labels;
    EXPECT_EQ(g[0].has_start, c.has_start) << c.labels;
    EXPECT_EQ(g[0].has_stop, c.has_stop) << c.labels;
  }
}

// IDs depend only on the record and the gene's order in it.
TEST(Gff3, Ids) {
  EXPECT_EQ(gene_id("chr2R", 0), "chr2R.g1");
  EXPECT_EQ(transcript_id("chr2R", 11), "chr2R.g12.t1");
}
