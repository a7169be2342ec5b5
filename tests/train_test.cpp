// End-to-end tests of quorvane-train on a tiny annotated fixture whose
// counts are worked out by hand below.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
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

// Raw counts: order 0 everywhere, no pseudocounts, no smoothing, small
// windows, not aligned to codons (one intron track per phase).
const std::vector<std::string> RAW = {
    "--inner-stops",  "1",   "--pseudo",           "0",   "--smooth",      "0",   "--coding-order", "0",
    "--intron-order", "0",   "--intergenic-order", "0",   "--start-flank", "0,0", "--stop-flank",   "0",
    "--donor-flank",  "1,1", "--acceptor-flank",   "1,1", "--intron-m",    "3",   "--exon-m",       "2,2,2,2"};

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

// The weight of the HMM file's statement that begins with HEAD: its
// frequency's value; -1 without such a statement.
double statement_weight(const trained &t, const std::string &head) {
  size_t p = t.hmm.find("\n" + head + " ");
  if (p == std::string::npos) return -1;
  p += head.size() + 2;
  std::string freq = t.hmm.substr(p, t.hmm.find('\n', p) - p);
  size_t q = t.tab.find("frequency: " + freq + " ");
  return q == std::string::npos ? -2 : std::stod(t.tab.substr(q + 12 + freq.size()));
}

double edge_weight(const trained &t, const std::string &from, const std::string &to) {
  return statement_weight(t, "transition " + from + " " + to);
}

double end_weight(const trained &t, const std::string &state) { return statement_weight(t, "end " + state); }

TEST(TrainTest, CountsOfTheFixture) {
  trained t = train(RAW);
  ASSERT_EQ(t.run.status, 0) << t.run.err;
  // Every skipped gene by name, then one summary line per reason; the
  // shorter transcript g5.2 of g5 is not taken for an overlapping gene.
  EXPECT_NE(t.run.err.find("quorvane-train: skipped gene g2.1 on s2: CDS not a multiple of three\n"
                           "quorvane-train: skipped gene g3.1 on s3: coordinates outside the sequence\n"
                           "quorvane-train: skipped gene g4.1 on nosuch: sequence not in the FASTA file\n"),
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

// Every counted edge gets the pseudocount on both strands; the other strand
// walks the edge backwards with the same weight. An edge no gene took has
// the pseudocount alone.
TEST(TrainTest, EdgeWeightsAddThePseudocountOnBothStrands) {
  std::vector<std::string> options = RAW;
  options.insert(options.end(), {"--pseudo", "0.25"});
  trained t = train(options);
  ASSERT_EQ(t.run.status, 0) << t.run.err;
  const struct {
    const char *from, *to;
    double count;
  } edges[] = {
      {"startcodon", "initial0", 1}, {"initial2", "don1", 1},  {"intr1", "acc1", 1},
      {"ps1_2", "stopcodon", 1},     {"acc1", "internal2", 0}, {"don1", "intl1", 0},
  };
  for (const auto &e : edges) {
    EXPECT_EQ(edge_weight(t, e.from, e.to), e.count + 0.25) << e.from << " " << e.to;
    EXPECT_EQ(edge_weight(t, std::string("r") + e.to, std::string("r") + e.from), e.count + 0.25)
        << "r" << e.to << " r" << e.from;
  }
}

// With --end-partial every state is named once: outside genes (intergenic,
// flank stretches, a stop codon window, a reverse start codon window) with
// weight 1, inside genes with the option's weight; composites stand for
// their substates. Without it there are no end statements.
TEST(TrainTest, EndWeightsInsideAndOutsideGenes) {
  trained plain = train(RAW);
  ASSERT_EQ(plain.run.status, 0) << plain.run.err;
  EXPECT_EQ(plain.hmm.find("\nend "), std::string::npos);
  std::vector<std::string> options = RAW;
  options.insert(options.end(), {"--end-partial", "0.001", "--upstream", "5"});
  trained t = train(options);
  ASSERT_EQ(t.run.status, 0) << t.run.err;
  for (const char *outside : {"x", "begin", "up", "rup", "stopcodon", "rstartcodon"})
    EXPECT_EQ(end_weight(t, outside), 1) << outside;
  for (const char *inside : {"startcodon", "rstopcodon", "initial", "rterminal", "don1", "racc0", "intl2", "intron0"})
    EXPECT_EQ(end_weight(t, inside), 0.001) << inside;
  EXPECT_EQ(end_weight(t, "initial0"), -1);  // a substate: its composite's weight
  // One statement per state line that is not a substate.
  size_t states = 0, subs = 0, ends = 0;
  std::istringstream lines(t.hmm);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("state ", 0) == 0) states++;
    if (line.rfind("state ", 0) == 0 && line.find(" C ") != std::string::npos)
      subs += std::count(line.begin(), line.end(), ' ') - 3;
    if (line.rfind("end ", 0) == 0) ends++;
  }
  EXPECT_EQ(ends, states - subs);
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

TEST(TrainTest, CodingPriorWeighsOnlyTheCodingTables) {
  std::vector<std::string> options = RAW;
  options.insert(options.end(), {"--coding-prior", "4"});
  trained t = train(options);
  ASSERT_EQ(t.run.status, 0) << t.run.err;
  // Order 0: each count plus 4 times the uniform quarter.
  EXPECT_EQ(table_body(t.tab, "tab_cod0"), (std::map<std::string, double>{{"A", 4}, {"C", 3}, {"G", 2}, {"T", 1}}));
  EXPECT_EQ(table_body(t.tab, "tab_intron"), (std::map<std::string, double>{{"A", 0}, {"C", 0}, {"G", 0}, {"T", 2}}));
}

TEST(TrainTest, IntronLengthClasses) {
  // The fixture's intron interior of 2 bases, by the lengths the options
  // give the short-intron states (with or without a tail) and the two
  // self-looping ones.
  struct length_case {
    std::vector<std::string> options;
    const char *state;         // the state its interior is counted in
    const char *distribution;  // the written short-intron lengths
    bool medium;               // intm1 declared
  } cases[] = {
      {{}, "intr1", "g: 0 m: 3 minus: 0\n0 1 0\n", false},
      {{"--intron-m", "1"}, "intl1", "g: 0 m: 1 minus: 0\n1\n", false},
      // One base past the one explicit length on average: g = 1/2, and the
      // explicit length keeps 1 - g of the mass.
      {{"--intron-m", "1", "--intron-tail", "3"}, "intr1", "g: 0.5 m: 1 minus: 0\n0.5\n", false},
      {{"--intron-m", "1", "--intron-split", "2"}, "intm1", "g: 0 m: 1 minus: 0\n1\n", true},
      {{"--intron-m", "1", "--intron-split", "1000"}, "intm1", "g: 0 m: 1 minus: 0\n1\n", true},
  };
  for (const auto &c : cases) {
    std::vector<std::string> options = RAW;
    options.insert(options.end(), c.options.begin(), c.options.end());
    trained t = train(options);
    ASSERT_EQ(t.run.status, 0) << t.run.err;
    EXPECT_NE(t.tab.find(std::string("distribution: len_intron * period: 1 ") + c.distribution), std::string::npos)
        << c.state << "\n" << t.tab;
    for (std::string s : {"intr1", "intl1", "intm1"}) {
      double want = s == c.state ? 1 : s == "intm1" && !c.medium ? -1 : 0;  // -1: no such edge
      EXPECT_EQ(edge_weight(t, "don1", s), want) << c.state << " " << s;
      EXPECT_EQ(edge_weight(t, s, "acc1"), want) << c.state << " " << s;
      // Two interior bases: one step of a self-loop.
      if (s != "intr1") {
        EXPECT_EQ(edge_weight(t, s, s), want) << c.state << " " << s;
      }
    }
  }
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
            "quorvane-train: No gene to train on: 5 genes in " + t.dir + "/in.gtf, none usable; no model written\n");
  EXPECT_FALSE(file_exists(t.dir + "/m.hmm"));
  EXPECT_FALSE(file_exists(t.dir + "/m.tab"));
}

// The two files are written under temporary names and renamed together:
// when the table file cannot be written (it cannot be opened, or the disk is
// full), the old model stays whole (it used to get a new HMM file beside the
// old table) and nothing is left over.
TEST(TrainTest, AFailedWriteKeepsTheOldModel) {
  const struct {
    const char *spoil;  // how m.tab is made unwritable
    const char *reason;
  } cases[] = {
      {"mkdir", "Is a directory"},
      {"ln -s /dev/full", "No space left on device"},
  };
  for (const auto &c : cases) {
    std::string dir = temp_dir();
    write_file(dir + "/in.fa", FASTA);
    write_file(dir + "/in.gtf", GTF);
    write_file(dir + "/m.hmm", "old model\n");
    ASSERT_EQ(system((std::string(c.spoil) + " " + shell_quote(dir + "/m.tab")).c_str()), 0) << c.spoil;
    std::vector<std::string> args = RAW;
    args.insert(args.end(), {dir + "/in.fa", dir + "/in.gtf", dir + "/m"});
    run_result r = run_trainer(args);
    EXPECT_EQ(r.status, 2) << c.spoil;
    EXPECT_EQ(r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1), "quorvane-train: " + dir + "/m.tab: " + c.reason + "\n") << r.err;
    EXPECT_EQ(read_file(dir + "/m.hmm"), "old model\n") << c.spoil;
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.fa", "in.gtf", "m.hmm", "m.tab"})) << c.spoil;
  }
}

// A run ended by a signal while writing the model leaves no temporary file
// and dies of the signal. It is held with its HMM file's temporary open: the
// table file is a FIFO that nobody reads.
TEST(TrainTest, SignalsRemoveTheTemporaries) {
  for (int sig : {SIGINT, SIGTERM}) {
    const temp_folder dir;
    write_file(dir / "in.fa", FASTA);
    write_file(dir / "in.gtf", GTF);
    ASSERT_EQ(mkfifo((dir / "m.tab").c_str(), 0600), 0);
    std::vector<std::string> args = {QUORVANE_TRAIN_BIN};
    args.insert(args.end(), RAW.begin(), RAW.end());
    args.insert(args.end(), {dir / "in.fa", dir / "in.gtf", dir / "m"});
    const pid_t pid = spawn_silent(args);
    ASSERT_GT(pid, 0);
    auto temporaries = [&] { return sh("ls -A " + shell_quote(dir.path) + " | grep -c tmp-").out; };
    EXPECT_TRUE(wait_until([&] { return temporaries() == "1\n"; }, 30)) << sig;
    const int raw = kill_and_reap(pid, sig);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == sig) << sig << " ended with " << raw;
    EXPECT_EQ(sh("ls -A " + shell_quote(dir.path)).out, "in.fa\nin.gtf\nm.tab\n") << sig;
  }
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

// The FASTA records of a file as name -> upper-case bases.
std::map<std::string, std::string> fasta_records(const std::string &text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line, name;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line[0] == '>') {
      name = line.substr(1, line.find_first_of(" \t") - 1);
      continue;
    }
    for (char c : line) out[name] += static_cast<char>(toupper(c));
  }
  return out;
}

// Proteins of a GTF prediction that hold a stop codon before their last codon,
// as "transcript:codon". Each transcript is read from its first whole codon,
// given by the frame of its first coding exon, so 5'-partial genes are read
// in their own frame.
std::vector<std::string> inner_stops(const std::map<std::string, std::string> &seqs, const std::string &gtf,
                                     int *proteins = nullptr) {
  struct piece {
    long from, to;
    int frame;
  };
  std::map<std::pair<std::string, std::string>, std::vector<piece>> tx;
  std::map<std::pair<std::string, std::string>, char> strand;
  std::istringstream in(gtf);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> col;
    std::istringstream ss(line);
    std::string c;
    while (std::getline(ss, c, '\t')) col.push_back(c);
    if (col.size() < 9 || (col[2] != "CDS" && col[2] != "stop_codon")) continue;
    size_t p = col[8].find("transcript_id \"") + 15;
    auto key = std::make_pair(col[0], col[8].substr(p, col[8].find('"', p) - p));
    tx[key].push_back({std::stol(col[3]), std::stol(col[4]), col[2] == "CDS" ? col[7][0] - '0' : 0});
    strand[key] = col[6][0];
  }
  std::vector<std::string> out;
  for (auto &kv : tx) {
    auto &parts = kv.second;
    bool rev = strand[kv.first] == '-';
    std::sort(parts.begin(), parts.end(),
              [&](const piece &a, const piece &b) { return rev ? a.from > b.from : a.from < b.from; });
    const std::string &seq = seqs.at(kv.first.first);
    std::string cds;
    for (const auto &p : parts) {
      std::string bases = seq.substr(p.from - 1, p.to - p.from + 1);
      if (rev) {
        std::reverse(bases.begin(), bases.end());
        for (char &b : bases) b = b == 'A' ? 'T' : b == 'C' ? 'G' : b == 'G' ? 'C' : b == 'T' ? 'A' : b;
      }
      cds += bases;
    }
    cds = cds.substr(std::min<size_t>(cds.size(), parts.front().frame));
    for (size_t i = 0; i + 6 <= cds.size(); i += 3) {
      std::string codon = cds.substr(i, 3);
      if (codon == "TAA" || codon == "TAG" || codon == "TGA") {
        out.push_back(kv.first.second + ":" + std::to_string(i / 3 + 1));
        break;
      }
    }
  }
  if (proteins) *proteins = static_cast<int>(tx.size());
  return out;
}

// Training genes whose phase-1 intron follows T with TT after it, or C with
// AG after it: the donor learns T before GT, the acceptor AG after AG. A
// model with independent windows then splices T|AG into a stop codon.
struct splice_trap {
  std::string train_fa, train_gtf, trap_fa;
  splice_trap() {
    std::mt19937 rng(7);
    const std::string bases = "ACGT";
    auto random = [&](int n, const std::string &from) {
      std::string s;
      for (int i = 0; i < n; i++) s += from[rng() % from.size()];
      return s;
    };
    auto codons = [&](int n) {
      std::string s;
      while (static_cast<int>(s.size()) < 3 * n) {
        std::string c = random(3, bases);
        if (c != "TAA" && c != "TAG" && c != "TGA") s += c;
      }
      return s;
    };
    auto gene = [&](const std::string &before, const std::string &after) {
      return std::vector<std::string>{"ATG" + codons(30) + before, "GTAAGT" + random(50, "AATTTC") + "TTTTCTTTCCAG",
                                      after + codons(30) + "TAA"};
    };
    for (int i = 0; i < 40; i++) {
      auto g = i % 2 ? gene("T", "TT") : gene("C", "AG");
      std::string left = random(100, "AATTGC"), name = "t" + std::to_string(i);
      long a = 101, b = a + g[0].size() - 1, c = b + g[1].size() + 1, d = c + g[2].size() - 1;
      train_fa += ">" + name + "\n" + left + g[0] + g[1] + g[2] + random(100, "AATTGC") + "\n";
      std::string tag = "\t.\t+\t0\tgene_id \"" + name + "\"; transcript_id \"" + name + ".1\";\n";
      train_gtf += name + "\tx\tCDS\t" + std::to_string(a) + "\t" + std::to_string(b) + tag;
      train_gtf += name + "\tx\tCDS\t" + std::to_string(c) + "\t" + std::to_string(d) + tag;
    }
    auto g = gene("T", "AG");
    trap_fa = ">trap\n" + random(100, "AATTGC") + g[0] + g[1] + g[2] + random(100, "AATTGC") + "\n";
  }
};

TEST(TrainTest, PredictionsNeverSpliceIntoAStopCodon) {
  splice_trap f;
  std::string dir = temp_dir();
  write_file(dir + "/train.fa", f.train_fa);
  write_file(dir + "/train.gtf", f.train_gtf);
  write_file(dir + "/trap.fa", f.trap_fa);
  auto seqs = fasta_records(f.trap_fa);
  // Also with the signal windows scored by chains of order 1 and 2.
  const struct {
    std::string inner, orders;
  } models[] = {{"1", "0,0,0"}, {"0", "0,0,0"}, {"0", "1,1,1"}, {"0", "2,2,2"}};
  for (const auto &model : models) {
    const std::string &inner = model.inner;
    std::string m = dir + "/m" + inner + "_" + model.orders;
    run_result t = run_trainer({"--inner-stops", inner, "--signal-order", model.orders, dir + "/train.fa",
                                dir + "/train.gtf", m});
    ASSERT_EQ(t.status, 0) << t.err;
    run_result r = run_engine({"-t", m + ".hmm", m + ".tab", dir + "/trap.fa", m});
    ASSERT_EQ(r.status, 0) << r.err;
    auto stops = inner_stops(seqs, read_file(m + ".gtf"));
    EXPECT_EQ(read_file(m + ".tab").find("wam: ") != std::string::npos, model.orders != "0,0,0");
    if (inner == "1")
      EXPECT_EQ(stops, std::vector<std::string>{"trap.0.1:32"}) << "the fixture no longer sets the trap";
    else
      EXPECT_TRUE(stops.empty()) << stops.front();
  }
}

TEST(TrainTest, ShippedFlyModelPredictsNoInnerStop) {
  // 300 kb of fly chromosome arm 2R (bases 6,500,001 to 6,800,000), where the
  // model with independent signal windows put a stop codon inside 6 of 51 proteins.
  std::string dir = temp_dir(), fa = dir + "/fly.fa";
  std::string unzip = "gzip -dc " + shell_quote(std::string(QUORVANE_TEST_DATA) + "/fly_chr2R_6500001-6800000.fa.gz") +
                      " >" + shell_quote(fa);
  ASSERT_EQ(system(unzip.c_str()), 0);
  std::string model = std::string(QUORVANE_TEST_DATA) + "/../../models/fly/fly";
  run_result r = run_engine({"-t", model + ".hmm", model + ".tab", fa, dir + "/out"});
  ASSERT_EQ(r.status, 0) << r.err;
  int proteins = 0;
  auto stops = inner_stops(fasta_records(read_file(fa)), read_file(dir + "/out.gtf"), &proteins);
  EXPECT_GE(proteins, 30);  // the shipped model predicts 36 genes here
  EXPECT_TRUE(stops.empty()) << stops.size() << " proteins with an inner stop, the first " << stops.front();
}

// With --splice-evidence every donor and acceptor window also reads the
// evidence at its site's own base (the G of GT, the G of AG), mirrored on the
// reverse strand, at a weight that the engine's normalization brings back to
// the value given; without it no window reads evidence.
TEST(TrainTest, SpliceEvidenceItemsReadTheSiteBase) {
  trained plain = train(RAW);
  ASSERT_EQ(plain.run.status, 0) << plain.run.err;
  EXPECT_EQ(plain.tab.find("external:"), std::string::npos);
  trained t = train([] {
    std::vector<std::string> o = RAW;
    o.insert(o.end(), {"--splice-evidence", "1e-9"});
    return o;
  }());
  ASSERT_EQ(t.run.status, 0) << t.run.err;
  // RAW windows: one exon base, GT, one intron base; one intron base, AG, one exon base.
  const struct {
    const char *profile, *site;
  } want[] = {{"prof_donor ", " d 1\n"}, {"prof_rdonor ", " D 2\n"}, {"prof_acceptor ", " a 2\n"},
              {"prof_racceptor ", " A 1\n"}};
  int externals = 0;
  for (size_t at = 0; (at = t.tab.find("external:", at)) != std::string::npos; at++) externals++;
  EXPECT_EQ(externals, 4);
  for (const auto &w : want) {
    const size_t begin = t.tab.find("profile: " + std::string(w.profile));
    ASSERT_NE(begin, std::string::npos) << w.profile;
    const size_t end = t.tab.find("\n:end\n", begin);
    const std::string profile = t.tab.substr(begin, end - begin + 1);
    const size_t ext = profile.find("  external: ");
    ASSERT_NE(ext, std::string::npos) << profile;
    EXPECT_EQ(profile.substr(profile.size() - strlen(w.site)), w.site) << profile;
    // The item weights: the matrix items' sum s and the external one e with e / (s + e) = 1e-9.
    double sum = 0;
    for (size_t at = 0; (at = profile.find("  pwm: ", at)) != std::string::npos; at++) sum += atof(profile.c_str() + at + 7);
    const double e = atof(profile.c_str() + ext + 12);
    EXPECT_NEAR(e / (sum + e), 1e-9, 1e-14) << profile;
  }
}

// A GC-AG intron is non-canonical unless --gc-donors 1: then its gene is
// trained on, and every donor window becomes two items, GT and GC, weighted
// by their counts (here one donor each), on both strands.
TEST(TrainTest, GcDonorsTrainBesideGtDonors) {
  // s5: the fixture's reverse-strand GT-AG gene; s6: ATGAAAC GCTTTTAG GGCCCTGA
  // on the forward strand, a GC donor.
  const std::string fasta = ">s5\nTTCAGGGCCCTAAAAACGTTTCATT\n>s6\nTTATGAAACGCTTTTAGGGCCCTGATT\n";
  const std::string gtf =
      "s5\tt\tstop_codon\t2\t4\t.\t-\t0\tgene_id \"g5\"; transcript_id \"g5.1\";\n"
      "s5\tt\tCDS\t5\t9\t.\t-\t2\tgene_id \"g5\"; transcript_id \"g5.1\";\n"
      "s5\tt\tCDS\t18\t24\t.\t-\t0\tgene_id \"g5\"; transcript_id \"g5.1\";\n"
      "s6\tt\tCDS\t3\t9\t.\t+\t0\tgene_id \"g6\"; transcript_id \"g6.1\";\n"
      "s6\tt\tCDS\t18\t22\t.\t+\t2\tgene_id \"g6\"; transcript_id \"g6.1\";\n"
      "s6\tt\tstop_codon\t23\t25\t.\t+\t0\tgene_id \"g6\"; transcript_id \"g6.1\";\n";
  const struct {
    const char *gc_donors;
    const char *trained;
    // The donor profile's items on each strand: weight, then its bases at the
    // window's four positions (exon base, G, T or C, intron base).
    std::vector<std::string> forward, reverse;
  } cases[] = {
      {"0", "trained on 1 of 2 genes", {"1 C G T T"}, {"1 A A C G"}},
      {"1", "trained on 2 of 2 genes", {"0.5 C G T T", "0.5 C G C T"}, {"0.5 A A C G", "0.5 A G C G"}},
  };
  for (const auto &c : cases) {
    const std::string dir = temp_dir();
    write_file(dir + "/in.fa", fasta);
    write_file(dir + "/in.gtf", gtf);
    std::vector<std::string> args = RAW;
    args.insert(args.end(), {"--gc-donors", c.gc_donors, dir + "/in.fa", dir + "/in.gtf", dir + "/m"});
    run_result r = run_trainer(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(c.trained), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("skipped gene g6.1 on s6: non-canonical splice site") != std::string::npos,
              std::string(c.gc_donors) == "0")
        << r.err;
    const std::string tab = read_file(dir + "/m.tab");
    for (const bool rev : {false, true}) {
      const std::string head = std::string("profile: prof_") + (rev ? "r" : "") + "donor * length: 4\n";
      const size_t begin = tab.find(head);
      ASSERT_NE(begin, std::string::npos) << tab;
      std::istringstream in(tab.substr(begin + head.size(), tab.find("\n:end\n", begin) - begin - head.size()));
      // Each item as "weight b0 b1 b2 b3": the bases with a count at each position.
      std::vector<std::string> items;
      std::map<int, std::string> bases;
      std::string word, weight;
      auto close = [&] {
        std::string item = weight;
        for (const auto &kv : bases) item += " " + kv.second;
        items.push_back(item);
        bases.clear();
      };
      while (in >> word) {
        if (word == "pwm:") {
          in >> weight;
        } else if (word == ":end") {
          close();
        } else {
          int pos;
          double count;
          in >> pos >> count;
          bases[pos] += word;
        }
      }
      EXPECT_EQ(items, rev ? c.reverse : c.forward) << c.gc_donors << (rev ? " reverse" : " forward");
    }
  }
}

TEST(TrainTest, UsageErrors) {
  struct bad {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"a.fa", "b.gtf"}, "needs sequences, genes and an output base (--help for usage)"},
      {{"--coding-order", "x", "a", "b", "c"}, "--coding-order needs a whole number from 0 to 8, not 'x'"},
      {{"--exon-m", "1,2", "a", "b", "c"}, "--exon-m needs 4 comma-separated numbers, not '1,2'"},
      {{"--frobnicate", "1", "a", "b", "c"}, "--frobnicate: unknown option"},
      // Unknown before missing, also as the last argument.
      {{"--bogus"}, "--bogus: unknown option"},
      {{"a", "b", "c", "--coding-order"}, "--coding-order: missing argument"},
      {{"-x", "a", "b", "c"}, "-x: unknown option"},
      {{"--self", "--version=1", "g.fa", "m"}, "--version=1: unknown option"},
      {{"--intron-m", "30", "--intron-tail", "30", "a", "b", "c"}, "--intron-tail needs 0 or a length above --intron-m"},
      {{"--intron-tail", "60", "--intron-split", "60", "a", "b", "c"},
       "--intron-split needs 0 or a length above the short introns"},
      {{"--signal-order", "1,4,0", "a", "b", "c"}, "--signal-order needs a whole number from 0 to 3, not '4'"},
      {{"--upstream", "1e30", "a", "b", "c"}, "--upstream needs a whole number from 0 to 100000000, not '1e30'"},
      {{"/nonexistent.fa", "b.gtf", "c"}, "/nonexistent.fa: No such file or directory"},
      {{"--splice-evidence", "1", "a", "b", "c"}, "--splice-evidence: 1 is not below 1"},
      {{"--gc-donors", "2", "a", "b", "c"}, "--gc-donors needs a whole number from 0 to 1, not '2'"},
  };
  for (const auto &c : cases) {
    run_result r = run_trainer(c.args);
    EXPECT_EQ(r.status, 2);
    // One line naming the command.
    EXPECT_EQ(r.err, std::string("quorvane-train: ") + c.message + "\n");
  }
  // The rule of every command: -h, --help the usage; -V, --version the
  // version; both on standard output with status 0, the first of them
  // winning, with or without --self.
  const std::string usage = "Usage: quorvane-train [options]", self_usage = "Usage: quorvane-train --self";
  const std::string version = "quorvane-train " QUORVANE_VERSION_TEXT "\n";
  struct asked {
    std::vector<std::string> args;
    std::string out;  // the whole output, or the first line of a usage text
  } forms[] = {
      {{"--help"}, usage},
      {{"-h"}, usage},
      {{"--version"}, version},
      {{"-V"}, version},
      {{"-V", "--help"}, version},
      {{"a", "-h", "-V"}, usage},
      {{"--self", "--help"}, self_usage},
      {{"--self", "-h"}, self_usage},
      {{"--self", "--version"}, version},
      {{"-V", "--self"}, version},
      {{"--self", "g.fa", "m", "-V", "-h"}, version},
      {{"--self", "-h", "--version"}, self_usage},
  };
  for (const asked &f : forms) {
    run_result r = run_trainer(f.args);
    EXPECT_EQ(r.status, 0) << f.args[0];
    EXPECT_EQ(r.err, "") << f.args[0];
    if (f.out == version)
      EXPECT_EQ(r.out, version) << f.args[0];
    else
      EXPECT_EQ(r.out.rfind(f.out, 0), 0u) << r.out;
  }
  EXPECT_NE(run_trainer({"--help"}).out.find("--gc-levels N"), std::string::npos);
}

// Fewer genes than self-training needs are trained on with a warning: at
// 49 genes and not at 50. Each record holds the single-exon gene of s1.
TEST(TrainTest, WarnsBelowTheFewestGenes) {
  for (int n : {49, 50}) {
    temp_folder dir;
    std::string fasta, gtf;
    for (int i = 1; i <= n; i++) {
      const std::string rec = "r" + std::to_string(i);
      fasta += ">" + rec + "\nCCATGGCATAACC\n";
      const std::string ids = "\tgene_id \"g" + std::to_string(i) + "\"; transcript_id \"t" + std::to_string(i) + "\";\n";
      gtf += rec + "\tt\tCDS\t3\t8\t.\t+\t0" + ids + rec + "\tt\tstop_codon\t9\t11\t.\t+\t0" + ids;
    }
    write_file(dir / "in.fa", fasta);
    write_file(dir / "in.gtf", gtf);
    std::vector<std::string> args = RAW;
    args.insert(args.end(), {dir / "in.fa", dir / "in.gtf", dir / "m"});
    run_result r = run_trainer(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string trained = "quorvane-train: trained on " + std::to_string(n) + " of " + std::to_string(n) +
                                " genes (" + std::to_string(n) + " single-exon, 0 introns) in " + std::to_string(n) +
                                " sequences\n";
    const std::string warning = "quorvane-train: " + dir / "in.gtf" + ": warning: trained on only 49 genes; from "
                                "fewer than 50 the splice-site, length and transition estimates are noise (see "
                                "docs/TRAINING.md)\n";
    EXPECT_EQ(r.err, n < 50 ? trained + warning : trained);
    EXPECT_TRUE(file_exists(dir / "m.hmm"));
  }
}

}  // namespace
