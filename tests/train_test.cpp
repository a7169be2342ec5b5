// End-to-end tests of quorvane-train on a tiny annotated fixture whose
// counts are worked out by hand below.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run_helper.h"

namespace {

run_result run_trainer(const std::vector<std::string> &args) {
  std::string dir = temp_dir();
  std::string cmd = shell_quote(QUORVANE_TRAIN_BIN);
  for (const auto &a : args) cmd += " " + shell_quote(a);
  cmd += " >" + shell_quote(dir + "/out") + " 2>" + shell_quote(dir + "/err") + " </dev/null";
  int raw = system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(dir + "/out"), read_file(dir + "/err")};
}

// s1: a single-exon gene ATG GCA TAA between CC and CC.
// s5: a two-exon gene on the minus strand; read on its own strand it is
//     T | ATGAAAC GTT TT TAG GGCCCTGA | T (exon 1, intron with a 2-base
//     interior between the windows, exon 2 ending in TGA).
// s2 to s4 and the gene on a missing sequence are faulty.
const char *FASTA =
    ">s1 single exon\nCCATGGCATAACC\n"
    ">s2\nATGGCATA\n"
    ">s3\nACGT\n"
    ">s5\nTTCAGGGCCCTAAAAACGTTTCATT\n";

const char *GTF =
    "s1\tt\tCDS\t3\t8\t.\t+\t0\tgene_id \"g1\"; transcript_id \"g1.1\";\n"
    "s1\tt\tstop_codon\t9\t11\t.\t+\t0\tgene_id \"g1\"; transcript_id \"g1.1\";\n"
    "s2\tt\tCDS\t1\t8\t.\t+\t0\tgene_id \"g2\"; transcript_id \"g2.1\";\n"
    "s3\tt\tCDS\t1\t9\t.\t+\t0\tgene_id \"g3\"; transcript_id \"g3.1\";\n"
    "nosuch\tt\tCDS\t1\t9\t.\t+\t0\tgene_id \"g4\"; transcript_id \"g4.1\";\n"
    "s5\tt\tstop_codon\t2\t4\t.\t-\t0\tgene_id \"g5\"; transcript_id \"g5.1\";\n"
    "s5\tt\tCDS\t5\t9\t.\t-\t2\tgene_id \"g5\"; transcript_id \"g5.1\";\n"
    "s5\tt\tCDS\t18\t24\t.\t-\t0\tgene_id \"g5\"; transcript_id \"g5.1\";\n"
    "s5\tt\tCDS\t18\t24\t.\t-\t0\tgene_id \"g5\"; transcript_id \"g5.2\";\n";

// Raw counts: order 0 everywhere, no pseudocounts, no smoothing, small windows.
const std::vector<std::string> RAW = {"--pseudo",       "0",     "--smooth",          "0",   "--coding-order",
                                      "0",              "--intron-order", "0",        "--intergenic-order", "0",
                                      "--start-flank",  "0,0",   "--stop-flank",      "0",   "--donor-flank",
                                      "1,1",            "--acceptor-flank", "1,1",    "--intron-m", "3",
                                      "--exon-m",       "2,2,2,2"};

struct trained {
  run_result run;
  std::string hmm, tab, dir;
};

trained train(std::vector<std::string> options) {
  std::string dir = temp_dir();
  write_file(dir + "/in.fa", FASTA);
  write_file(dir + "/in.gtf", GTF);
  options.insert(options.end(), {dir + "/in.fa", dir + "/in.gtf", dir + "/m"});
  trained t{run_trainer(options), "", "", dir};
  t.hmm = read_file(dir + "/m.hmm");
  t.tab = read_file(dir + "/m.tab");
  return t;
}

// The body of "table: NAME ..." up to its ":end", as string -> value.
std::map<std::string, double> table_body(const std::string &tab, const std::string &name) {
  std::map<std::string, double> out;
  size_t p = tab.find("table: " + name + " ");
  if (p == std::string::npos) return out;
  std::istringstream in(tab.substr(tab.find('\n', p) + 1));
  std::string key;
  double v;
  while (in >> key && key != ":end" && in >> v) out[key] = v;
  return out;
}

// The weight of the edge FROM -> TO: its frequency's value.
double edge_weight(const trained &t, const std::string &from, const std::string &to) {
  std::string line = "transition " + from + " " + to + " ";
  size_t p = t.hmm.find(line);
  if (p == std::string::npos) return -1;
  std::string freq = t.hmm.substr(p + line.size(), t.hmm.find('\n', p) - p - line.size());
  size_t q = t.tab.find("frequency: " + freq + " ");
  if (q == std::string::npos) return -2;
  return std::stod(t.tab.substr(q + 12 + freq.size()));
}

TEST(TrainTest, CountsOfTheFixture) {
  trained t = train(RAW);
  ASSERT_EQ(t.run.status, 0) << t.run.err;
  // Every skipped gene by name, then one summary line per reason; the
  // shorter transcript g5.2 of g5 is not taken for an overlapping gene.
  EXPECT_NE(t.run.err.find("skipped gene g2.1 on s2: CDS not a multiple of three\n"
                           "skipped gene g3.1 on s3: coordinates outside the sequence\n"
                           "skipped gene g4.1 on nosuch: sequence not in the FASTA file\n"),
            std::string::npos)
      << t.run.err;
  EXPECT_NE(t.run.err.find("skipped 1 gene: CDS not a multiple of three\n"), std::string::npos) << t.run.err;
  EXPECT_NE(t.run.err.find("skipped 1 gene: coordinates outside the sequence\n"), std::string::npos);
  EXPECT_NE(t.run.err.find("skipped 1 gene: sequence not in the FASTA file\n"), std::string::npos);
  EXPECT_NE(t.run.err.find("trained on 2 of 5 genes (1 single-exon, 1 introns) in 4 sequences"), std::string::npos);

  // Coding bases without stop codons: ATGGCA and ATGAAACGGCCC, codon positions 0 1 2 0 1 2 ...
  struct row {
    const char *table;
    double a, c, g, t;
  } rows[] = {
      {"tab_cod0", 3, 2, 1, 0},  {"tab_cod1", 1, 2, 1, 2},  {"tab_cod2", 2, 1, 3, 0},
      {"tab_rcod0", 0, 1, 2, 3}, {"tab_rcod1", 2, 1, 2, 1}, {"tab_rcod2", 0, 3, 1, 2},
      // Intron interior TT, read on the gene's strand and mirrored.
      {"tab_intron", 0, 0, 0, 2}, {"tab_rintron", 2, 0, 0, 0},
      // Outside every annotated gene: CC, CC of s1 and T, T of s5, on both strands.
      {"tab_ig", 2, 4, 4, 2},
  };
  for (const auto &r : rows) {
    auto body = table_body(t.tab, r.table);
    std::map<std::string, double> want = {{"A", r.a}, {"C", r.c}, {"G", r.g}, {"T", r.t}};
    EXPECT_EQ(body, want) << r.table;
  }

  // Exon 1 of g5 keeps AAA for its coding segment (initial, entered at codon
  // position 0, left at 2, straight into the donor of a phase-1 intron);
  // exon 2 keeps GCCC: one codon from position 2 and one pad base.
  EXPECT_EQ(edge_weight(t, "startcodon", "single0"), 1);
  EXPECT_EQ(edge_weight(t, "startcodon", "initial0"), 1);
  EXPECT_EQ(edge_weight(t, "initial2", "don1"), 1);
  EXPECT_EQ(edge_weight(t, "don1", "intr1"), 1);
  EXPECT_EQ(edge_weight(t, "intr1", "acc1"), 1);
  EXPECT_EQ(edge_weight(t, "acc1", "terminal2"), 1);
  EXPECT_EQ(edge_weight(t, "terminal1", "ps1_2"), 1);
  EXPECT_EQ(edge_weight(t, "ps1_2", "stopcodon"), 1);
  EXPECT_EQ(edge_weight(t, "single2", "stopcodon"), 1);
  EXPECT_EQ(edge_weight(t, "acc1", "internal2"), 0);
  // The other strand walks the same edges backwards.
  EXPECT_EQ(edge_weight(t, "racc1", "rintr1"), 1);
  EXPECT_EQ(edge_weight(t, "rstopcodon", "rps1_2"), 1);

  // Lengths: one short intron interior of 2 bases; one codon in each exon.
  EXPECT_NE(t.tab.find("distribution: len_intron * period: 1 g: 0 m: 3 minus: 0\n0 1 0\n"), std::string::npos)
      << t.tab;
  EXPECT_NE(t.tab.find("distribution: len_single * period: 3 g: 0 m: 2 minus: 0\n1 0\n"), std::string::npos);

  // Signal labels of a phase-1 intron on both strands.
  EXPECT_NE(t.hmm.find("state don1 B 0ddd prof_donor\n"), std::string::npos) << t.hmm;
  EXPECT_NE(t.hmm.find("state acc1 B aaa1 prof_acceptor\n"), std::string::npos);
  EXPECT_NE(t.hmm.find("state rdon1 B DDD3 prof_rdonor\n"), std::string::npos);
  EXPECT_NE(t.hmm.find("state racc1 B 4AAA prof_racceptor\n"), std::string::npos);
  EXPECT_NE(t.hmm.find("state rsingle C len_single rsingle2 rsingle1 rsingle0\n"), std::string::npos);
}

TEST(TrainTest, CodingTablesForbidStopCodonsInFrame) {
  std::vector<std::string> options = RAW;
  options.insert(options.end(), {"--coding-order", "2", "--pseudo", "1"});
  trained t = train(options);
  ASSERT_EQ(t.run.status, 0) << t.run.err;
  auto fwd = table_body(t.tab, "tab_cod2"), rev = table_body(t.tab, "tab_rcod0");
  for (const char *stop : {"TAA", "TAG", "TGA"}) EXPECT_EQ(fwd.at(stop), 0) << stop;
  for (const char *stop : {"TTA", "CTA", "TCA"}) EXPECT_EQ(rev.at(stop), 0) << stop;
  EXPECT_GT(fwd.at("TAC"), 0);
  EXPECT_GT(rev.at("TTC"), 0);
  EXPECT_GT(table_body(t.tab, "tab_cod1").at("TAA"), 0);
}

TEST(TrainTest, EngineDecodesWithTheTrainedModel) {
  std::string dir = temp_dir();
  write_file(dir + "/in.fa", FASTA);
  write_file(dir + "/in.gtf", GTF);
  std::vector<std::string> args = RAW;
  args.insert(args.end(), {"--pseudo", "1", dir + "/in.fa", dir + "/in.gtf", dir + "/m"});
  ASSERT_EQ(run_trainer(args).status, 0);
  run_result r = run_engine({"-t", "-l", dir + "/m.hmm", dir + "/m.tab", dir + "/in.fa", dir + "/out"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(file_exists(dir + "/out.gtf"));
}

TEST(TrainTest, NoUsableGeneIsAnErrorAndWritesNoModel) {
  // With the default windows no gene of the fixture fits; a model trained on
  // nothing used to be written.
  trained t = train({});
  EXPECT_EQ(t.run.status, 2);
  EXPECT_NE(t.run.err.find("skipped gene g1.1 on s1: signal window outside the sequence\n"), std::string::npos)
      << t.run.err;
  EXPECT_EQ(t.run.err.substr(t.run.err.rfind('\n', t.run.err.size() - 2) + 1),
            "No gene to train on: 5 genes in " + t.dir + "/in.gtf, none usable; no model written\n");
  EXPECT_FALSE(file_exists(t.dir + "/m.hmm"));
  EXPECT_FALSE(file_exists(t.dir + "/m.tab"));
}

TEST(TrainTest, Gff3AndGzipInputsTrainTheSameModel) {
  // The fixture's genes as gene, mRNA and CDS lines, stop codons inside the CDS.
  const char *gff3 =
      "##gff-version 3\n"
      "s1\tt\tgene\t3\t11\t.\t+\t.\tID=g1\n"
      "s1\tt\tmRNA\t3\t11\t.\t+\t.\tID=g1.1;Parent=g1\n"
      "s1\tt\tCDS\t3\t11\t.\t+\t0\tID=c1;Parent=g1.1\n"
      "s2\tt\tCDS\t1\t8\t.\t+\t0\tID=c2;Parent=g2.1\n"
      "s3\tt\tCDS\t1\t9\t.\t+\t0\tID=c3;Parent=g3.1\n"
      "nosuch\tt\tCDS\t1\t9\t.\t+\t0\tID=c4;Parent=g4.1\n"
      "s5\tt\tmRNA\t2\t24\t.\t-\t.\tID=g5.1;Parent=g5\n"
      "s5\tt\tmRNA\t18\t24\t.\t-\t.\tID=g5.2;Parent=g5\n"
      "s5\tt\tCDS\t2\t9\t.\t-\t2\tID=c5;Parent=g5.1\n"
      "s5\tt\tCDS\t18\t24\t.\t-\t0\tID=c6;Parent=g5.1,g5.2\n";
  trained gtf = train(RAW);
  ASSERT_EQ(gtf.run.status, 0) << gtf.run.err;
  std::string dir = temp_dir();
  std::string cmd = "printf '%s' " + shell_quote(FASTA) + " | gzip >" + shell_quote(dir + "/in.fa.gz") +
                    " && printf '%s' " + shell_quote(gff3) + " | gzip >" + shell_quote(dir + "/in.gff3.gz");
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::vector<std::string> args = RAW;
  args.insert(args.end(), {dir + "/in.fa.gz", dir + "/in.gff3.gz", dir + "/m"});
  run_result r = run_trainer(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir + "/m.hmm"), gtf.hmm);
  EXPECT_EQ(read_file(dir + "/m.tab"), gtf.tab);
}

TEST(TrainTest, UsageErrors) {
  struct bad {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"a.fa", "b.gtf"}, "Usage: quorvane-train"},
      {{"--coding-order", "x", "a", "b", "c"}, "--coding-order needs a whole number from 0 to 8, not 'x'"},
      {{"--exon-m", "1,2", "a", "b", "c"}, "--exon-m needs 4 comma-separated numbers, not '1,2'"},
      {{"--frobnicate", "1", "a", "b", "c"}, "unknown option --frobnicate"},
      {{"/nonexistent.fa", "b.gtf", "c"}, "Cannot open /nonexistent.fa"},
  };
  for (const auto &c : cases) {
    run_result r = run_trainer(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
