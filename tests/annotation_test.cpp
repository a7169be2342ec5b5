// Reading training annotations: GTF and GFF3, plain and gzip, one
// transcript per gene, and the reasons genes are skipped.
#include "annotation.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "error_of.h"
#include "run_helper.h"

namespace {

std::string describe(const std::vector<annotated_gene> &genes) {
  std::string s;
  for (const auto &g : genes) {
    s += g.seq + ":" + g.id + ":" + g.strand;
    for (const auto &e : g.exons) s += " " + std::to_string(e.first) + "-" + std::to_string(e.second);
    s += "\n";
  }
  return s;
}

std::vector<annotated_gene> read_text(const std::string &text, const char *name = "in.gff") {
  std::string path = temp_dir() + "/" + name;
  write_file(path, text);
  return read_annotation(path.c_str());
}

void write_gzip(const std::string &path, const std::string &text) {
  gzFile f = gzopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(gzwrite(f, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
  gzclose(f);
}

// Gene g1 on s1 with two transcripts: t1 codes 1-30 and 41-60, t2 (longer)
// 1-30 and 41-90; gene g2 on the minus strand. The same annotation in both formats.
const char *GTF =
    "s1\tx\tCDS\t1\t30\t.\t+\t0\tgene_id \"g1\"; transcript_id \"t1\";\n"
    "s1\tx\tCDS\t41\t60\t.\t+\t0\tgene_id \"g1\"; transcript_id \"t1\";\n"
    "s1\tx\tCDS\t1\t30\t.\t+\t0\tgene_id \"g1\"; transcript_id \"t2\";\n"
    "s1\tx\tCDS\t41\t87\t.\t+\t0\tgene_id \"g1\"; transcript_id \"t2\";\n"
    "s1\tx\tstop_codon\t88\t90\t.\t+\t0\tgene_id \"g1\"; transcript_id \"t2\";\n"
    "s1\tx\tCDS\t200\t250\t.\t-\t0\tgene_id \"g2\"; transcript_id \"t3\";\n";

const char *GFF3 =
    "##gff-version 3\n"
    "s1\tx\tgene\t1\t90\t.\t+\t.\tID=g1\n"
    "s1\tx\tCDS\t1\t30\t.\t+\t0\tID=c1;Parent=t1,t2\n"
    "s1\tx\tCDS\t41\t60\t.\t+\t0\tID=c2;Parent=t1\n"
    "s1\tx\tCDS\t41\t90\t.\t+\t0\tID=c3;Parent=t2\n"
    "s1\tx\tmRNA\t1\t90\t.\t+\t.\tID=t1;Parent=g1\n"
    "s1\tx\tmRNA\t1\t90\t.\t+\t.\tID=t2;Parent=g1\n"
    "s1\tx\tmRNA\t200\t250\t.\t-\t.\tID=t3;Parent=g2\n"
    "s1\tx\tCDS\t200\t250\t.\t-\t0\tID=c4;Parent=t3\r\n";

TEST(AnnotationTest, LongestCodingTranscriptOfEveryGene) {
  // Alternative transcripts were taken for overlapping genes and all dropped.
  EXPECT_EQ(describe(read_text(GTF, "in.gtf")), "s1:t2:+ 1-30 41-90\ns1:t3:- 200-250\n");
  // Equal coding lengths: the first transcript in the file.
  EXPECT_EQ(describe(read_text("s1\tx\tCDS\t5\t10\t.\t+\t0\tgene_id \"g\"; transcript_id \"b\";\n"
                               "s1\tx\tCDS\t1\t6\t.\t+\t0\tgene_id \"g\"; transcript_id \"a\";\n",
                               "in.gtf")),
            "s1:b:+ 5-10\n");
}

TEST(AnnotationTest, Gff3ThroughParentReadsLikeGtf) {
  EXPECT_EQ(describe(read_text(GFF3)), describe(read_text(GTF, "in.gtf")));
  // Without mRNA lines every CDS parent is a gene of its own.
  EXPECT_EQ(describe(read_text("s1\tx\tCDS\t1\t9\t.\t+\t0\tParent=m1\ns1\tx\tCDS\t20\t28\t.\t+\t0\tParent=m2\n")),
            "s1:m1:+ 1-9\ns1:m2:+ 20-28\n");
}

TEST(AnnotationTest, GzipFilesReadLikePlainOnes) {
  std::string dir = temp_dir();
  write_gzip(dir + "/in.gff.gz", GFF3);
  EXPECT_EQ(describe(read_annotation((dir + "/in.gff.gz").c_str())), describe(read_text(GFF3)));
  write_gzip(dir + "/in.fa.gz", ">s1 first\nACGTN\nacg\n>s2\n\nTT\n");
  auto seqs = read_fasta((dir + "/in.fa.gz").c_str());
  ASSERT_EQ(seqs.size(), 2u);
  EXPECT_EQ(seqs[0].name, "s1");
  EXPECT_EQ(seqs[0].code, (std::vector<int8_t>{0, 1, 2, 3, 4, 0, 1, 2}));
  EXPECT_EQ(seqs[1].code, (std::vector<int8_t>{3, 3}));
}

// Training sequences come through the front end's reader: records of any
// length (longer than the engine's reader takes), its messages with the
// file, the line and the reason, and a truncated gzip file is an error.
TEST(AnnotationTest, SequencesOfAnyLengthAndFaultsNamed) {
  std::string dir = temp_dir();
  const size_t long_record = 10000001;
  write_file(dir + "/long.fa", ">long\n" + std::string(long_record - 1, 'a') + "C\n");
  auto seqs = read_fasta((dir + "/long.fa").c_str());
  ASSERT_EQ(seqs.size(), 1u);
  ASSERT_EQ(seqs[0].code.size(), long_record);
  EXPECT_EQ(seqs[0].code.front(), 0);
  EXPECT_EQ(seqs[0].code.back(), 1);

  write_file(dir + "/bad.fa", ">s1\nACGT\nACXT\n");
  EXPECT_EQ(error_of([&] { read_fasta((dir + "/bad.fa").c_str()); }),
            dir + "/bad.fa: line 3: record s1: unknown character 'X'");
  EXPECT_EQ(error_of([] { read_fasta("/nonexistent/in.fa"); }), "/nonexistent/in.fa: No such file or directory");
  // A gzip annotation cut short.
  write_gzip(dir + "/whole.gtf.gz", std::string(GTF) + GTF + GTF);
  std::string gz = read_file(dir + "/whole.gtf.gz");
  write_file(dir + "/cut.gtf.gz", gz.substr(0, gz.size() / 2));
  EXPECT_EQ(error_of([&] { read_annotation((dir + "/cut.gtf.gz").c_str()); }),
            dir + "/cut.gtf.gz: unexpected end of the compressed data");
}

TEST(AnnotationTest, ReaderErrors) {
  struct bad {
    const char *text, *message;
  } cases[] = {
      {"s1\tx\tCDS\t1\t9\n", "line 1: fewer than 9 tab-separated columns"},
      {"#c\ns1\tx\tCDS\t1\t9\t.\t+\t0\tID=c1\n", "line 2: CDS without Parent"},
      {"s1\tx\tCDS\t1\t9\t.\t+\t0\tname \"x\";\n", "line 1: no transcript_id or gene_id"},
      {"s1\tx\tCDS\t9\t1\t.\t+\t0\tgene_id \"g\";\n",
       "line 1: start and end must be whole numbers, start not after end"},
      {"s1\tx\tCDS\t1x\t9\t.\t+\t0\tgene_id \"g\";\n",
       "line 1: start and end must be whole numbers, start not after end"},
  };
  for (const auto &c : cases) {
    std::string msg = error_of([&] { read_text(c.text); });
    EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
  }
  EXPECT_EQ(error_of([] { read_annotation("/nonexistent/in.gtf"); }), "/nonexistent/in.gtf: No such file or directory");
}

TEST(AnnotationTest, EverySkippedGeneIsNamedWithItsReason) {
  sequence_record s1{"s1", std::vector<int8_t>(100, 0), std::vector<int8_t>(100, 0)};
  std::vector<annotated_gene> genes = {
      {"s1", "short", '+', {{1, 8}}},        {"s1", "outside", '+', {{90, 110}}},
      {"nosuch", "lost", '+', {{1, 9}}},     {"s1", "mixed", '?', {{20, 28}}},
      {"s1", "noatg", '+', {{40, 48}}},
      // Genes that share a single base overlap, whatever their strands;
      // a gene that only touches the next one does not.
      {"s1", "touch1", '+', {{58, 69}}},     {"s1", "touch2", '-', {{69, 77}}},
      {"s1", "beside", '+', {{78, 86}}},
  };
  std::vector<skipped_gene> skipped;
  EXPECT_TRUE(check_genes({s1}, genes, window_sizes(), skipped).empty());
  std::string got;
  for (const auto &s : skipped) got += s.id + " on " + s.seq + ": " + s.reason + "\n";
  EXPECT_EQ(got,
            "short on s1: CDS not a multiple of three\n"
            "outside on s1: coordinates outside the sequence\n"
            "lost on nosuch: sequence not in the FASTA file\n"
            "mixed on s1: no single strand\n"
            "noatg on s1: no ATG start codon\n"
            "touch1 on s1: overlapping genes\n"
            "touch2 on s1: overlapping genes\n"
            "beside on s1: no ATG start codon\n");
}

}  // namespace
