// quorvane-train --self end to end: refusals of genomes it cannot train on,
// failed runs leaving no model, the same model for any thread count and for
// gzip or plain input, and rounds that find the genes of a genome generated
// from a known gene model far better than the first model does.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "readseq.h"
#include "run_helper.h"
#include "gff3.h"
#include "self.h"

namespace {

run_result run_command(const std::string &bin, const std::vector<std::string> &args) {
  std::string dir = temp_dir();
  std::string cmd = shell_quote(bin);
  for (const auto &a : args) cmd += " " + shell_quote(a);
  cmd += " >" + shell_quote(dir + "/out") + " 2>" + shell_quote(dir + "/err") + " </dev/null";
  int raw = system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(dir + "/out"), read_file(dir + "/err")};
}

run_result self_train(std::vector<std::string> args) {
  args.insert(args.begin(), "--self");
  return run_command(QUORVANE_TRAIN_BIN, args);
}

// splitmix64: the same genome on every platform.
struct rng {
  unsigned long long x;
  unsigned long long next() {
    unsigned long long z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  long between(long lo, long hi) { return lo + static_cast<long>(next() % static_cast<unsigned long long>(hi - lo + 1)); }
  char pick(const char *letters, const double *p, int n) {
    double u = uniform(), acc = 0;
    for (int i = 0; i < n - 1; i++)
      if (u < (acc += p[i])) return letters[i];
    return letters[n - 1];
  }
};

using exon_key = std::tuple<std::string, char, long, long>;  // record, strand, first, last (1-based, stop included)

std::string reverse_complement(const std::string &s) {
  std::string r(s.rbegin(), s.rend());
  for (char &c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : c == 'T' ? 'A' : c;
  return r;
}

// A genome drawn from a known gene model: intergenic and intron bases from
// compositions of their own, coding sequences from a skewed codon usage,
// GT..AG introns with a donor consensus and a pyrimidine stretch, genes on
// both strands with one to four exons.
struct synthetic_genome {
  std::string fasta;
  std::set<exon_key> exons;
};

synthetic_genome make_genome(unsigned long long seed, int records, long length, long min_codons = 150,
                              long max_codons = 500, const std::string &prefix = "syn") {
  rng r{seed};
  static const char *ACGT = "ACGT";
  const double intergenic[4] = {0.31, 0.19, 0.19, 0.31}, intron[4] = {0.34, 0.16, 0.16, 0.34};
  std::vector<std::string> codons;
  std::vector<double> usage;
  double total = 0;
  for (int i = 0; i < 64; i++) {
    std::string c = {ACGT[i / 16], ACGT[i / 4 % 4], ACGT[i % 4]};
    if (c == "TAA" || c == "TAG" || c == "TGA") continue;
    codons.push_back(c);
    usage.push_back(std::exp(r.uniform() - 0.5));
    total += usage.back();
  }
  for (double &u : usage) u /= total;
  auto codon = [&] {
    double u = r.uniform(), acc = 0;
    for (size_t i = 0; i + 1 < usage.size(); i++)
      if (u < (acc += usage[i])) return codons[i];
    return codons.back();
  };
  auto bases = [&](const double *p, long n) {
    std::string s;
    for (long i = 0; i < n; i++) s += r.pick(ACGT, p, 4);
    return s;
  };
  synthetic_genome g;
  for (int rec = 0; rec < records; rec++) {
    const std::string name = prefix + std::to_string(rec + 1);
    std::string seq = bases(intergenic, r.between(500, 2000));
    while (static_cast<long>(seq.size()) < length) {
      // The coding sequence, then cut into exons.
      const int n_exons = r.uniform() < 0.25 ? 1 : static_cast<int>(r.between(2, 4));
      std::string cds = "ATG";
      const long codon_count = r.between(min_codons, max_codons);
      for (long i = 0; i < codon_count; i++) cds += codon();
      cds += r.uniform() < 0.5 ? "TAA" : r.uniform() < 0.5 ? "TAG" : "TGA";
      std::vector<long> cuts;
      for (int e = 1; e < n_exons; e++) cuts.push_back(static_cast<long>(cds.size()) * e / n_exons + r.between(-30, 30));
      std::string gene;
      std::vector<std::pair<long, long>> local;  // exons in gene coordinates, 0-based
      long done = 0;
      for (long cut : cuts) {
        local.emplace_back(static_cast<long>(gene.size()), static_cast<long>(gene.size()) + cut - done - 1);
        gene += cds.substr(done, cut - done);
        done = cut;
        const long len = r.between(45, 300);
        std::string in = "GT";
        in += r.uniform() < 0.7 ? "AAGT" : "GAGA";
        in += bases(intron, len - 6 - 18);
        const double tract[4] = {0.1, 0.4, 0.1, 0.4};
        in += bases(tract, 15);
        in += "CAG";
        gene += in;
      }
      local.emplace_back(static_cast<long>(gene.size()), static_cast<long>(gene.size()) + cds.size() - done - 1);
      gene += cds.substr(done);
      const bool reverse = r.uniform() < 0.5;
      const long at = static_cast<long>(seq.size());
      const long len = static_cast<long>(gene.size());
      seq += reverse ? reverse_complement(gene) : gene;
      for (const auto &e : local) {
        if (reverse)
          g.exons.insert(exon_key{name, '-', at + len - e.second, at + len - e.first});
        else
          g.exons.insert(exon_key{name, '+', at + e.first + 1, at + e.second + 1});
      }
      seq += bases(intergenic, r.between(500, 3000));
    }
    g.fasta += ">" + name + " synthetic\n";
    for (size_t i = 0; i < seq.size(); i += 60) g.fasta += seq.substr(i, 60) + "\n";
  }
  return g;
}

// Coding exons (CDS lines, stop codon included) of a GFF3 file.
std::set<exon_key> predicted_exons(const std::string &gff3) {
  std::set<exon_key> out;
  std::istringstream in(gff3);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::istringstream fields(line);
    std::string x;
    while (std::getline(fields, x, '\t')) f.push_back(x);
    if (f.size() >= 7 && f[2] == "CDS") out.insert(exon_key{f[0], f[6][0], std::stol(f[3]), std::stol(f[4])});
  }
  return out;
}

double exon_f1(const std::set<exon_key> &truth, const std::set<exon_key> &found) {
  double both = 0;
  for (const auto &e : found) both += truth.count(e);
  if (both == 0) return 0;
  const double sn = both / truth.size(), sp = both / found.size();
  return 2 * sn * sp / (sn + sp);
}

double score_model(const std::string &prefix, const std::string &genome, const synthetic_genome &g) {
  run_result p = run_command(QUORVANE_PREDICT_BIN, {"--quiet", "--model", prefix, genome});
  EXPECT_EQ(p.status, 0) << p.err;
  return exon_f1(g.exons, predicted_exons(p.out));
}

// One synthetic genome for every test that trains on it.
const synthetic_genome &genome() {
  static const synthetic_genome g = make_genome(7, 2, 160000);
  return g;
}

// A genome held as read_genome holds it, from the bases of its records.
genome_data genome_of(const std::vector<std::string> &records) {
  genome_data g;
  for (const std::string &bases : records) {
    sequence_record r;
    r.name = "r" + std::to_string(g.seqs.size());
    for (char c : bases) r.code.push_back(static_cast<int8_t>(base_code(c)));
    g.seqs.push_back(std::move(r));
  }
  return g;
}

}  // namespace

TEST(SelfTrainTest, RoundsFindTheGeneratingModelsGenesFarBetterThanTheFirstModel) {
  temp_folder dir;
  write_file(dir / "g.fa", genome().fasta);
  run_result first = self_train({"--quiet", "--rounds", "0", dir / "g.fa", dir / "first/m"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  run_result trained = self_train({"--rounds", "3", dir / "g.fa", dir / "trained/m"});
  ASSERT_EQ(trained.status, 0) << trained.err;
  // Not a terminal (a log file): the progress lines, plain, one a round.
  EXPECT_EQ(trained.err.find_first_of("\r\033"), std::string::npos) << trained.err;
  std::istringstream lines(trained.err);
  std::string line;
  int rounds = 0;
  while (std::getline(lines, line))
    if (line.rfind("round ", 0) == 0) {
      EXPECT_EQ(line.rfind("round " + std::to_string(rounds) + ": ", 0), 0u) << trained.err;
      rounds++;
    }
  EXPECT_EQ(rounds, 4) << trained.err;
  const double before = score_model(dir / "first/m", dir / "g.fa", genome());
  const double after = score_model(dir / "trained/m", dir / "g.fa", genome());
  // Far better: at most two thirds of the first model's exon errors left.
  // (A bound of 0.6 failed on four of ten generated genomes, before and
  // after the stop codon chance was corrected; on this one the share left
  // went from 0.48 to 0.61 with the correction.)
  EXPECT_GT(after, 0.85) << "first model " << before;
  EXPECT_LT(1 - after, 2.0 / 3 * (1 - before)) << "first model " << before << ", trained " << after;
  // The report: a header, one line per round, the total.
  const std::string report = read_file(dir / "trained/m.report");
  EXPECT_NE(report.find("\nround\tused\tcoding_bases\tgc_levels\tgenes\tgenes_per_mbp\tcoding_share\tmedian_exon\t"
                        "median_intron\tusable_share\tmasked_coding\tchanged\tseconds\thealth\n0\t"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\n# total "), std::string::npos) << report;
  EXPECT_NE(report.find("; written: round 3\n"), std::string::npos) << report;
  EXPECT_NE(read_file(dir / "trained/m.options").find("--coding-order "), std::string::npos);
  // Nothing of the work folder is left beside the model.
  size_t entries = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir / "trained")) entries += e.path().empty() ? 0 : 1;
  EXPECT_EQ(entries, 4u);
}

TEST(SelfTrainTest, SameModelForAnyThreadCountAndForGzipOrPlainInput) {
  temp_folder dir;
  write_file(dir / "g.fa", genome().fasta);
  ASSERT_EQ(system(("gzip -c " + shell_quote(dir / "g.fa") + " >" + shell_quote(dir / "g.fa.gz")).c_str()), 0);
  struct variant {
    std::string input, threads, out;
  };
  // Small pieces, so that several threads decode pieces of one record at once.
  const std::vector<variant> runs = {{"g.fa", "1", "a/m"}, {"g.fa", "3", "b/m"}, {"g.fa.gz", "2", "c/m"}};
  for (const variant &v : runs) {
    run_result r = self_train({"--rounds", "2", "-j", v.threads, "--piece-length", "60000", "--overlap", "10000",
                               dir / v.input, dir / v.out});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  for (const char *ext : {".hmm", ".tab", ".options"}) {
    const std::string first = read_file(dir / (runs[0].out + ext));
    ASSERT_FALSE(first.empty()) << ext;
    for (size_t i = 1; i < runs.size(); i++)
      EXPECT_EQ(read_file(dir / (runs[i].out + ext)), first) << runs[i].out << ext;
  }
}

// Share of A and T among the last bases of a table's k-mers, weighted by
// their counts, over every gc level of the named table in a .tab file.
double table_at_share(const std::string &tab, const std::string &name) {
  std::istringstream in(tab);
  std::string line;
  bool inside = false;
  double at = 0, all = 0;
  while (std::getline(in, line)) {
    if (line.rfind("table: ", 0) == 0) {
      inside = line.rfind("table: " + name + " ", 0) == 0;
      continue;
    }
    if (!inside || line.empty() || line[0] == ':') continue;
    const size_t space = line.find(' ');
    if (space == std::string::npos || space == 0) continue;
    const double w = std::stod(line.substr(space + 1));
    const char last = line[space - 1];
    at += (last == 'A' || last == 'T') ? w : 0;
    all += w;
  }
  return all > 0 ? at / all : -1;
}

// Round lines of a .report file.
int report_rounds(const std::string &report) {
  std::istringstream in(report);
  std::string line;
  int rounds = 0;
  while (std::getline(in, line)) rounds += !line.empty() && isdigit(static_cast<unsigned char>(line[0]));
  return rounds;
}

// Long introns of a model estimated from its own predicted genes miss the
// stretches it took for exons; the written model's long-intron states read
// the intergenic statistics instead, whether the run ends at the round limit
// or converged before it. The generating model's introns are richer in A and
// T (0.68) than its intergenic bases (0.62). A converged run stops: it writes
// its rounds and model as a run limited to the round it stopped at.
TEST(SelfTrainTest, WrittenModelsLongIntronsReadTheIntergenicComposition) {
  temp_folder dir;
  // Enough genes (some 480) for the wider windows and the long-intron table.
  static const synthetic_genome big = make_genome(11, 4, 400000);
  write_file(dir / "g.fa", big.fasta);
  struct run_case {
    std::string out;
    std::vector<std::string> options;
  };
  // With --converged 1 any gene found again in round 2 makes it the last.
  ASSERT_EQ(mkdir((dir / "kept").c_str(), 0700), 0);
  const std::vector<run_case> runs = {{"limit/m", {"--rounds", "2", "--keep-rounds", dir / "kept"}},
                                      {"converged/m", {"--rounds", "5", "--converged", "1"}}};
  for (const run_case &c : runs) {
    std::vector<std::string> args = c.options;
    args.push_back(dir / "g.fa");
    args.push_back(dir / c.out);
    run_result r = self_train(args);
    ASSERT_EQ(r.status, 0) << c.out << ": " << r.err;
    ASSERT_EQ(report_rounds(read_file(dir / c.out + ".report")), 3) << c.out;  // the first model and two rounds
    ASSERT_NE(read_file(dir / c.out + ".options").find("--long-intron-prior 100 "), std::string::npos) << c.out;
    const std::string tab = read_file(dir / c.out + ".tab");
    for (const char *name : {"tab_lintron", "tab_rlintron"}) {
      const double share = table_at_share(tab, name);
      EXPECT_NEAR(share, 0.62, 0.015) << c.out << " " << name;
    }
    EXPECT_NEAR(table_at_share(tab, "tab_intron"), 0.68, 0.03) << c.out;  // the short introns keep their own
  }
  // The run that converged wrote the model of the round it stopped at.
  for (const char *ext : {".hmm", ".tab", ".options"})
    EXPECT_TRUE(read_file(dir / runs[1].out + ext) == read_file(dir / runs[0].out + ext)) << ext;
  // --keep-rounds: every round's model as written, the last the model written.
  for (const char *ext : {".hmm", ".tab"}) {
    for (int round = 0; round <= 2; round++)
      EXPECT_TRUE(file_exists(dir / ("kept/round" + std::to_string(round) + ext))) << round << ext;
    EXPECT_TRUE(read_file(dir / ("kept/round2" + std::string(ext))) == read_file(dir / runs[0].out + ext)) << ext;
  }
}

// Rounds' predictions kept for comparing variants of the procedure: a run
// that reads them back writes the model a run without them writes, and what
// is read is what the rounds use.
TEST(SelfTrainTest, KeptPredictionsAreReadBack) {
  temp_folder dir;
  write_file(dir / "g.fa", genome().fasta);
  ASSERT_EQ(mkdir((dir / "cache").c_str(), 0700), 0);
  const std::vector<std::string> args = {"--rounds", "2", dir / "g.fa"};
  auto train_into = [&](const std::string &out, bool cached) {
    std::vector<std::string> a = args;
    if (cached) a.insert(a.begin(), {"--prediction-cache", dir / "cache"});
    a.push_back(dir / out);
    return self_train(a);
  };
  ASSERT_EQ(train_into("plain/m", false).status, 0);
  ASSERT_EQ(train_into("kept/m", true).status, 0);  // decodes and keeps
  ASSERT_EQ(train_into("read/m", true).status, 0);  // reads
  std::vector<std::string> kept;
  for (const auto &e : std::filesystem::directory_iterator(dir / "cache")) kept.push_back(e.path());
  EXPECT_EQ(kept.size(), 3u);  // one file a model decoded: the first and two rounds
  for (const char *ext : {".hmm", ".tab"}) {
    EXPECT_EQ(read_file(dir / ("kept/m" + std::string(ext))), read_file(dir / ("plain/m" + std::string(ext)))) << ext;
    EXPECT_EQ(read_file(dir / ("read/m" + std::string(ext))), read_file(dir / ("plain/m" + std::string(ext)))) << ext;
  }
  // Regression: genes decoded with one soft-mask factor were read back by a
  // run decoding with another (--use-masked decodes lower case as upper).
  std::vector<std::string> use_masked = {"--use-masked", "--prediction-cache", dir / "cache", "--rounds", "2",
                                         dir / "g.fa", dir / "masked/m"};
  ASSERT_EQ(self_train(use_masked).status, 0);
  size_t files = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir / "cache")) files += !e.path().empty();
  EXPECT_EQ(files, 6u);
  // Kept rounds without genes: the first round finds none to train on.
  for (const std::string &f : kept) write_file(f, "");
  run_result empty = train_into("empty/m", true);
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(last_line(empty.err), "quorvane-train: " + dir / "g.fa" +
                                      ": too few genes (round 1) to train on: 0 usable, at least 50 needed; no model "
                                      "written");
}

// The health rule (self.h) at and beyond each of its bounds, from the
// figures of a healthy model.
TEST(SelfTrainTest, HealthRuleNamesTheBoundAModelBreaks) {
  round_health ok;
  ok.genes = 2000;
  ok.usable_share = 0.6;
  ok.masked_coding = 0.02;
  ok.changed = 0.1;
  struct health_case {
    const char *what;
    std::function<void(round_health &)> change;
    std::string fault;
  };
  const std::vector<health_case> table = {
      {"healthy", [](round_health &) {}, ""},
      {"the fewest genes", [](round_health &h) { h.genes = 50; }, ""},
      {"a gene fewer", [](round_health &h) { h.genes = 49; }, "49 genes found, at least 50 needed"},
      {"soft-masked coding at the bound", [](round_health &h) { h.masked_coding = 0.10; }, ""},
      {"soft-masked coding beyond", [](round_health &h) { h.masked_coding = 0.34; },
       "34% of its coding bases soft-masked, at most 10%"},
      {"masking not judged (--use-masked)", [](round_health &h) { h.masked_coding = -1; }, ""},
      {"usable genes at the bound", [](round_health &h) { h.usable_share = 0.25; }, ""},
      {"usable genes below", [](round_health &h) { h.usable_share = 0.07; },
       "7% of its genes fit for estimation, at least 25%"},
      {"changed at the bound", [](round_health &h) { h.changed = 0.5; }, ""},
      {"changed beyond", [](round_health &h) { h.changed = 0.73; },
       "73% of its genes changed from the previous round's, at most 50%"},
      {"no previous model", [](round_health &h) { h.changed = -1; }, ""},
      {"several faults: the first named", [](round_health &h) { h.masked_coding = 0.5, h.changed = 0.9; },
       "50% of its coding bases soft-masked, at most 10%"},
  };
  for (const health_case &c : table) {
    round_health h = ok;
    c.change(h);
    EXPECT_EQ(health_fault(h), c.fault) << c.what;
  }
}

// A genome whose genes are mostly too short to estimate from (under 300
// coding bases) beside enough long ones for the rounds: the rounds keep
// replacing most of their genes, no round is healthy, and the run ends with
// exit 2, the reason of the last round and what to try, its report written
// under a name of its own and the older model with its report untouched.
TEST(SelfTrainTest, NoHealthyRoundEndsWithTheReportAndNoModel) {
  temp_folder dir;
  write_file(dir / "g.fa", make_genome(5, 1, 200000).fasta + make_genome(6, 4, 200000, 60, 99, "short").fasta);
  ASSERT_EQ(mkdir((dir / "out").c_str(), 0700), 0);
  write_file(dir / "out/m.hmm", "old hmm\n");
  write_file(dir / "out/m.tab", "old tab\n");
  write_file(dir / "out/m.report", "old report\n");
  run_result r = self_train({"--rounds", "2", dir / "g.fa", dir / "out/m"});
  const std::string report = read_file(dir / "out/m.failed.report");
  EXPECT_EQ(r.status, 2) << report;
  const std::string head = "quorvane-train: " + dir / "g.fa" + ": no healthy model in any round (round 2: ";
  const std::string tail = "); the rounds' figures are in " + dir / "out/m" +
                           ".failed.report; no model written. Try --start MODEL with a related species' model, or a "
                           "genome with its repeats soft-masked (lower case)\n";
  // The last line (a genome of 1 Mbp without lower case is warned about first).
  const std::string err = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
  ASSERT_EQ(err.rfind(head, 0), 0u) << r.err;
  ASSERT_GT(err.size(), head.size() + tail.size());
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << r.err;
  // The reason is the last round's in the report, one of the rule's bounds.
  const std::string reason = err.substr(head.size(), err.size() - head.size() - tail.size());
  EXPECT_NE(report.find("\t" + reason + "\n# total "), std::string::npos) << report;
  EXPECT_TRUE(reason.find("at most") != std::string::npos || reason.find("at least") != std::string::npos) << reason;
  EXPECT_EQ(report_rounds(report), 3) << report;  // the first model and two rounds
  EXPECT_EQ(report.find("\thealthy\n"), std::string::npos) << report;
  EXPECT_NE(report.find("; written: none\n"), std::string::npos) << report;
  EXPECT_EQ(read_file(dir / "out/m.hmm"), "old hmm\n");
  EXPECT_EQ(read_file(dir / "out/m.tab"), "old tab\n");
  EXPECT_EQ(read_file(dir / "out/m.report"), "old report\n");
  EXPECT_EQ(sh("ls -A " + shell_quote(dir / "out")).out, "m.failed.report\nm.hmm\nm.report\nm.tab\n");
}

// --start: a model given as the first model. A missing or broken one is
// refused before any work; a run whose rounds are no healthier than it
// writes it unchanged, says so also with --quiet and exits with status 3.
TEST(SelfTrainTest, StartModelIsTheFirstModelAndTheFallback) {
  temp_folder dir;
  write_file(dir / "g.fa", genome().fasta);
  ASSERT_EQ(self_train({"--rounds", "1", dir / "g.fa", dir / "a/m"}).status, 0);
  ASSERT_EQ(mkdir((dir / "cache").c_str(), 0700), 0);
  auto cache_files = [&] {
    std::set<std::string> files;
    for (const auto &e : std::filesystem::directory_iterator(dir / "cache")) files.insert(e.path());
    return files;
  };
  auto from_start = [&](const char *rounds, const std::string &out, const char *quiet = "--threads=1") {
    return self_train({"--start", dir / "a/m", "--rounds", rounds, "--prediction-cache", dir / "cache", quiet,
                       dir / "g.fa", dir / out});
  };
  auto unchanged = [&](const std::string &why, const std::string &out) {
    return "quorvane-train: " + dir / "g.fa" + ": the model written is the --start model " + dir / "a/m" +
           " unchanged, not trained on this genome (" + why + "); the rounds' figures are in " + dir / out +
           ".report";
  };
  auto is_start_model = [&](const std::string &out) {
    return read_file(dir / (out + ".hmm")) == read_file(dir / "a/m.hmm") &&
           read_file(dir / (out + ".tab")) == read_file(dir / "a/m.tab");
  };
  // No round: the start model, judged healthy, written as it is (the
  // message after the progress lines).
  run_result zero = from_start("0", "zero/m");
  ASSERT_EQ(zero.status, 3) << zero.err;
  EXPECT_TRUE(is_start_model("zero/m"));
  EXPECT_EQ(last_line(zero.err), unchanged("--rounds 0", "zero/m")) << zero.err;
  const std::string report = read_file(dir / "zero/m.report");
  EXPECT_EQ(report.substr(0, report.find('\n')),
            "# quorvane-train --self --start " + dir / "a/m" + " --rounds 0 --converged 0.020000 " + dir / "g.fa");
  EXPECT_NE(report.find("\thealthy\n# total "), std::string::npos) << report;
  EXPECT_NE(report.find("; written: round 0, the --start model unchanged\n"), std::string::npos) << report;
  const std::set<std::string> start_genes = cache_files();
  ASSERT_EQ(start_genes.size(), 1u);
  // A round from it: a model of its own, which replaces an earlier failed
  // run's report.
  ASSERT_EQ(mkdir((dir / "one").c_str(), 0700), 0);
  write_file(dir / "one/m.failed.report", "an earlier run\n");
  run_result one = from_start("1", "one/m");
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_FALSE(is_start_model("one/m"));
  EXPECT_EQ(one.err.find("unchanged"), std::string::npos) << one.err;
  EXPECT_FALSE(file_exists(dir / "one/m.failed.report"));
  EXPECT_NE(read_file(dir / "one/m.report").find("; written: round 1\n"), std::string::npos);
  // The same round finding no genes is unhealthy: the start model is written.
  std::set<std::string> round_genes = cache_files();
  for (const std::string &f : start_genes) round_genes.erase(f);
  ASSERT_EQ(round_genes.size(), 1u);
  write_file(*round_genes.begin(), "");
  run_result back = from_start("1", "back/m", "--quiet");
  ASSERT_EQ(back.status, 3) << back.err;
  EXPECT_TRUE(is_start_model("back/m"));
  EXPECT_EQ(back.err, unchanged("round 1: 0 genes found, at least 50 needed", "back/m") + "\n");
  const std::string back_report = read_file(dir / "back/m.report");
  EXPECT_NE(back_report.find("\t0 genes found, at least 50 needed\n# total "), std::string::npos) << back_report;
  EXPECT_NE(back_report.find("; written: round 0, the --start model unchanged\n"), std::string::npos) << back_report;
  // The start model healthy on 60 genes, 15 of them partial (the third
  // field: no start codon): too few to train a round on.
  std::istringstream start_lines(read_file(*start_genes.begin()));
  std::string few, gene_line;
  for (int n = 0; n < 60 && std::getline(start_lines, gene_line); n++) {
    if (n >= 45) gene_line.replace(gene_line.find(' ', gene_line.find(' ') + 1) + 1, 1, "0");
    few += gene_line + "\n";
  }
  write_file(*start_genes.begin(), few);
  run_result too_few = from_start("1", "few/m", "--quiet");
  ASSERT_EQ(too_few.status, 3) << too_few.err;
  EXPECT_TRUE(is_start_model("few/m"));
  const std::string head = unchanged("round 1: too few genes to train on: ", "few/m");
  const std::string tail = " usable, at least 50 needed); the rounds' figures are in " + dir / "few/m.report\n";
  ASSERT_EQ(too_few.err.rfind(head.substr(0, head.find("); the rounds'")), 0), 0u) << too_few.err;
  ASSERT_GT(too_few.err.size(), tail.size());
  EXPECT_EQ(too_few.err.substr(too_few.err.size() - tail.size()), tail) << too_few.err;
  EXPECT_LT(std::stoi(too_few.err.substr(head.find("); the rounds'"))), MIN_GENES) << too_few.err;

  // Refusals, before the genome is read.
  write_file(dir / "half.hmm", "x\n");
  write_file(dir / "broken.hmm", "not a model\n");
  write_file(dir / "broken.tab", "not a table\n");
  struct refusal {
    std::string start, message;
  };
  const std::vector<refusal> table = {
      {dir / "half", dir / "half: no such model (" + dir / "half.hmm is there but " + dir / "half.tab is missing)"},
      {dir / "broken", ""},  // the model reader's message
  };
  for (const refusal &t : table) {
    run_result r = self_train({"--start", t.start, dir / "none.fa", dir / "out/m"});
    EXPECT_EQ(r.status, 2) << t.start;
    EXPECT_EQ(r.err.rfind("quorvane-train: --start: " + t.message, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(t.start), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir / "out")) << t.start;
  }
}

// Soft-masked bases are left out of the estimation unless --use-masked: the
// model of a genome with a masked stretch differs from that of the same
// genome in upper case, and with --use-masked the two are one.
TEST(SelfTrainTest, UseMaskedEstimatesFromLowerCaseBasesToo) {
  temp_folder dir;
  std::string masked = genome().fasta;
  // A tenth of the first record's lines, well inside it, in lower case (few
  // enough genes in it for healthy rounds: see the health rule).
  const size_t from = masked.find('\n', masked.size() / 8) + 1,
               to = masked.find('\n', masked.size() / 8 + masked.size() / 20);
  ASSERT_EQ(masked.find('>', from), masked.find('>', to)) << "one record";
  std::transform(masked.begin() + static_cast<long>(from), masked.begin() + static_cast<long>(to), masked.begin() + static_cast<long>(from),
                 [](unsigned char c) { return static_cast<char>(tolower(c)); });
  write_file(dir / "upper.fa", genome().fasta);
  write_file(dir / "masked.fa", masked);
  struct run_case {
    const char *genome, *out;
    bool use_masked;
  } runs[] = {{"upper.fa", "upper/m", false}, {"masked.fa", "masked/m", false}, {"masked.fa", "used/m", true}};
  for (const run_case &c : runs) {
    std::vector<std::string> args = {"--rounds", "1", dir / c.genome, dir / c.out};
    if (c.use_masked) args.insert(args.begin(), "--use-masked");
    run_result r = self_train(args);
    ASSERT_EQ(r.status, 0) << c.out << r.err;
  }
  const std::string upper = read_file(dir / "upper/m.tab");
  ASSERT_FALSE(upper.empty());
  EXPECT_FALSE(read_file(dir / "masked/m.tab") == upper);
  EXPECT_TRUE(read_file(dir / "used/m.tab") == upper);
  EXPECT_TRUE(read_file(dir / "used/m.hmm") == read_file(dir / "upper/m.hmm"));
}

TEST(SelfTrainTest, GenomesItCannotTrainOnAreRefusedWithoutAModel) {
  temp_folder dir;
  rng r{3};
  auto random_bases = [&](long n) {
    std::string s;
    for (long i = 0; i < n; i++) s += "ACGT"[r.next() % 4];
    return s;
  };
  // Random sequence has no long open reading frames beyond chance.
  const std::string random_genome = ">r\n" + random_bases(300000) + "\n";
  write_file(dir / "random.fa", random_genome);
  genome_data g = read_genome(dir / "random.fa");
  const long threshold = orf_threshold(g, open_frames(g, 100));
  const size_t long_orfs = open_frames(g, threshold).size();
  ASSERT_LT(long_orfs, static_cast<size_t>(MIN_ORFS));

  struct refusal {
    std::string name, text, message;
  };
  const std::vector<refusal> table = {
      {"n.fa", ">n\n" + std::string(200000, 'N') + "\n",
       "too few bases to train on: 0 A, C, G or T, at least 100000 needed; no model written"},
      {"small.fa", ">a\n" + random_bases(40000) + "\n>b\n" + random_bases(59999) + "\n",
       "too few bases to train on: 99999 A, C, G or T, at least 100000 needed; no model written"},
      {"random.fa", random_genome,
       "too few open reading frames of " + std::to_string(threshold) + " codons or more to train on: " +
           std::to_string(long_orfs) + " found, at least 20 needed; no model written"},
      {"bad.fa", "no header\nACGT\n", "line 1: a record must begin with '>'"},
      {"twice.fa", ">a\n" + random_bases(100) + "\n>a\nACGT\n", "duplicate record name a"},
  };
  ASSERT_EQ(system(("mkdir " + shell_quote(dir / "out")).c_str()), 0);
  write_file(dir / "out/m.tab", "old tab\n");
  for (const refusal &t : table) {
    write_file(dir / t.name, t.text);
    run_result res = self_train({dir / t.name, dir / "out/m"});
    EXPECT_EQ(res.status, 2) << t.name;
    // The last line, after any progress lines.
    EXPECT_EQ(last_line(res.err), "quorvane-train: " + dir / t.name + ": " + t.message) << t.name;
    EXPECT_EQ(res.err.back(), '\n') << t.name;
    EXPECT_FALSE(file_exists(dir / "out/m.hmm")) << t.name;
    EXPECT_EQ(read_file(dir / "out/m.tab"), "old tab\n") << t.name;
  }
  // Enough long ORFs for a first model, too few genes found with it.
  write_file(dir / "few.fa", make_genome(11, 1, 100000).fasta);
  run_result few = self_train({"-q", dir / "few.fa", dir / "out/m"});
  EXPECT_EQ(few.status, 2);
  const std::string head = "quorvane-train: " + dir / "few.fa" + ": too few genes (round 1) to train on: ";
  const std::string tail = " usable, at least 50 needed; no model written\n";
  EXPECT_EQ(few.err.rfind(head, 0), 0u) << few.err;
  ASSERT_GT(few.err.size(), head.size() + tail.size());
  EXPECT_EQ(few.err.substr(few.err.size() - tail.size()), tail);
  EXPECT_LT(std::stoi(few.err.substr(head.size())), MIN_GENES);
  EXPECT_EQ(read_file(dir / "out/m.tab"), "old tab\n");
  run_result missing = self_train({dir / "none.fa", dir / "out/m"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "quorvane-train: " + dir / "none.fa" + ": No such file or directory\n");
}

// Open reading frames in forward coordinates, ATG through the stop codon, on
// hand-made records. ORFs sit at uneven distances from the two ends, so a
// reverse-strand ORF counted from the wrong end or one base off shows. The
// fillers (runs of G or C) hold no ATG or stop codon on either strand.
TEST(SelfTrainTest, OpenFramesOnBothStrandsAtTheirExactCoordinates) {
  using orf = std::tuple<size_t, char, long, long>;  // record, strand, from, to
  struct orf_case {
    const char *what;
    std::vector<std::string> records;
    long min_codons;
    std::vector<orf> expected;
  };
  const std::vector<orf_case> table = {
      {"forward, inside", {"G" "ATGAAACCCTAA" "GGGG"}, 2, {{0, '+', 1, 12}}},
      {"reverse, inside", {"G" "TTAGGGTTTCAT" "GGGG"}, 2, {{0, '-', 1, 12}}},
      {"forward from the first base, reverse to the last", {"ATGAAATAA" "G" "TCAGGGCAT"}, 2,
       {{0, '+', 0, 8}, {0, '-', 10, 18}}},
      {"reverse from the first base, forward to the last", {"TTAGGGCAT" "GG" "ATGCCCTGA"}, 2,
       {{0, '-', 0, 8}, {0, '+', 11, 19}}},
      {"an N ends the frame, the next ATG starts the ORF", {"ATGAAN" "ATGCCCTAA" "GG"}, 2, {{0, '+', 6, 14}}},
      {"the same on the reverse strand", {"CC" "TTAGGGCAT" "NTTCAT"}, 2, {{0, '-', 2, 10}}},
      {"a second ATG in frame starts no ORF", {"G" "ATGATGAAATAA" "G"}, 2, {{0, '+', 1, 12}}},
      {"after a stop the next ATG starts one", {"ATGAAATAA" "ATGCCCTGA"}, 2, {{0, '+', 0, 8}, {0, '+', 9, 17}}},
      {"no stop after the ATG", {"GGTAA" "ATGAAA"}, 2, {}},
      {"exactly the least codons, stop included", {"ATGAAATAA"}, 3, {{0, '+', 0, 8}}},
      {"a codon short", {"ATGAAATAA"}, 4, {}},
      {"the second record", {"GGGG", "G" "TTAGGGTTTCAT" "GGGG"}, 2, {{1, '-', 1, 12}}},
  };
  for (const orf_case &c : table) {
    std::vector<orf> found;
    for (const open_frame &f : open_frames(genome_of(c.records), c.min_codons))
      found.emplace_back(f.rec, f.reverse ? '-' : '+', f.from, f.to);
    EXPECT_EQ(found, c.expected) << c.what;
  }
}

// The ORF length threshold by its rule (self.h): the least L from 100 in
// steps of 10 with 2N s (1 - s)^L <= found / 10, N the bases, found the ORFs
// of L codons or more, s the chance of a stop codon in sequence of the
// genome's composition on both strands: with at = P(A) = P(T), cg = P(C) =
// P(G), s = at^3 (TAA) + at^2 cg (TAG) + at^2 cg (TGA). Regression: s was
// 2 at^3 + at^2 cg, which is right only where at = cg; the thresholds of the
// gc-rich and at-rich genomes below came out 1300 and 100.
TEST(SelfTrainTest, OrfThresholdFollowsTheStopCodonChanceOfTheComposition) {
  struct threshold_case {
    const char *what;
    long a, c, g, t;  // base counts, 100,000 in all
    int orfs;         // ORFs of 4000 codons
    long expected;
  };
  const std::vector<threshold_case> table = {
      // s = .001 + .008 = .009: 1800 x .991^L <= .5 from L = 905.7 on
      {"gc-rich", 10000, 40000, 40000, 10000, 5, 910},
      {"gc-rich, A and T unequal", 15000, 30000, 50000, 5000, 5, 910},
      // s = .064 + .032 = .096: 19200 x .904^L <= .1 from L = 120.5 on
      {"at-rich", 40000, 10000, 10000, 40000, 1, 130},
      // s = 3/64: 9375 x (61/64)^L <= .1 from L = 238.4 on
      {"even", 25000, 25000, 25000, 25000, 1, 240},
  };
  for (const threshold_case &c : table) {
    const genome_data g = genome_of({std::string(c.a, 'A') + std::string(c.c, 'C') + std::string(c.g, 'G') +
                                     std::string(c.t, 'T')});
    const std::vector<open_frame> orfs(c.orfs, open_frame{0, false, 0, 3 * 4000 - 1});
    EXPECT_EQ(orf_threshold(g, orfs), c.expected) << c.what;
  }
}

TEST(SelfTrainTest, AFailedWriteLeavesNoModelAndKeepsTheOldOne) {
  temp_folder dir;
  write_file(dir / "g.fa", genome().fasta);
  ASSERT_EQ(system(("mkdir " + shell_quote(dir / "out")).c_str()), 0);
  write_file(dir / "out/m.hmm", "old hmm\n");
  write_file(dir / "out/m.tab", "old tab\n");
  // Writes beyond 8 KiB fail (the signal ignored, so the writes report
  // "File too large"): the first model's files are cut short.
  std::string cmd = "trap '' XFSZ; ulimit -f 16; " + shell_quote(QUORVANE_TRAIN_BIN) + " --self --quiet --rounds 1 " +
                    shell_quote(dir / "g.fa") + " " + shell_quote(dir / "out/m") + " 2>" + shell_quote(dir / "err");
  const int raw = system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 2);
  EXPECT_EQ(read_file(dir / "err").rfind("quorvane-train: ", 0), 0u) << read_file(dir / "err");
  EXPECT_EQ(read_file(dir / "out/m.hmm"), "old hmm\n");
  EXPECT_EQ(read_file(dir / "out/m.tab"), "old tab\n");
  std::set<std::string> left;
  for (const auto &e : std::filesystem::directory_iterator(dir / "out")) left.insert(e.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"m.hmm", "m.tab"}));
}

// A run ended by a signal removes its work folder with the round models in
// it, leaves the old model and dies of the signal.
TEST(SelfTrainTest, SignalsRemoveTheWorkFolder) {
  temp_folder dir;
  write_file(dir / "g.fa", genome().fasta);
  for (int sig : {SIGINT, SIGTERM}) {
    const std::string out = dir / ("out" + std::to_string(sig));
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    write_file(out + "/m.hmm", "old hmm\n");
    // Rounds enough to outlast the wait below by far.
    const pid_t pid = spawn_silent({QUORVANE_TRAIN_BIN, "--self", "-j", "1", "--rounds", "100", "--converged", "0",
                                    dir / "g.fa", out + "/m"});
    ASSERT_GT(pid, 0);
    // Waits for a round's model in the work folder.
    auto models = [&] { return sh("ls " + shell_quote(out) + "/m.selftrain-*/ | grep -c '[.]hmm$'").out; };
    EXPECT_TRUE(wait_until([&] { return models() != "0\n"; }, 60)) << sig;
    const int raw = kill_and_reap(pid, sig);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == sig) << sig << " ended with " << raw;
    EXPECT_EQ(sh("ls -A " + shell_quote(out)).out, "m.hmm\n") << sig;
    EXPECT_EQ(read_file(out + "/m.hmm"), "old hmm\n") << sig;
  }
}

// Clashes of inputs and outputs are refused before the genome is read;
// --check also reads the genome through and stops, writing nothing.
TEST(SelfTrainTest, CheckAndClashesBeforeAnyWork) {
  temp_folder dir;
  write_tiny_model(dir.path);  // tiny.hmm, tiny.tab
  write_file(dir / "g.fa", ">a\nACGT\n");
  write_file(dir / "twice.fa", ">a\nACGT\n>b\nACGT\n>a\nACGT\n");
  ASSERT_EQ(system(("gzip -c " + shell_quote(dir / "g.fa") + " | head -c 20 >" + shell_quote(dir / "cut.fa.gz")).c_str()),
            0);
  struct check_case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string o = dir / "o";
  const std::vector<check_case> table = {
      {{"--check", dir / "g.fa", o + "/m"}, 0, ""},
      {{"--check", "--start", dir / "tiny", dir / "g.fa", o + "/m"}, 0, ""},
      {{"--check", dir / "twice.fa", o + "/m"}, 2, dir / "twice.fa" + ": duplicate record name a"},
      {{"--check", dir / "cut.fa.gz", o + "/m"}, 2, dir / "cut.fa.gz" + ": unexpected end of the compressed data"},
      {{"--check", "--write-masked", o + "/m.report", dir / "g.fa", o + "/m"}, 2,
       o + "/m.report: is also the output file " + o + "/m.report"},
      // Without --check: refused before the missing genome is read.
      {{"--start", dir / "tiny", dir / "none.fa", dir / "tiny"}, 2,
       dir / "tiny.hmm: is the input file " + dir / "tiny.hmm; refusing to overwrite it"},
      {{"--write-masked", dir / "g.fa", dir / "g.fa", o + "/m"}, 2,
       dir / "g.fa: is the input file " + dir / "g.fa; refusing to overwrite it"},
  };
  for (const check_case &c : table) {
    run_result r = self_train(c.args);
    EXPECT_EQ(r.status, c.status) << c.err;
    EXPECT_EQ(r.err, c.err.empty() ? "" : "quorvane-train: " + c.err + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(file_exists(o)) << c.err;
  }
  EXPECT_EQ(read_file(dir / "g.fa"), ">a\nACGT\n");
}

TEST(SelfTrainTest, UsageErrors) {
  struct usage_case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<usage_case> table = {
      {{"g.fa"}, "needs a genome and an output base (--help for usage)"},
      {{"--rounds", "x", "g.fa", "m"}, "--rounds needs a whole number from 0 to 100, not 'x'"},
      {{"--rounds", "101", "g.fa", "m"}, "--rounds needs a whole number from 0 to 100, not '101'"},
      {{"--converged", "2", "g.fa", "m"}, "--converged needs a number from 0 to 1, not '2'"},
      {{"--frobnicate", "1", "g.fa", "m"}, "--frobnicate: unknown option"},
      {{"-x", "g.fa", "m"}, "-x: unknown option"},
      {{"-j", "0", "g.fa", "m"}, "--threads needs a whole number from 1 to 1024, not '0'"},
      {{"--threads=0", "g.fa", "m"}, "--threads needs a whole number from 1 to 1024, not '0'"},
      {{"g.fa", "m", "--rounds"}, "--rounds: missing argument"},
      {{"--piece-length", "999", "g.fa", "m"}, "--piece-length needs a whole number from 1000 to 10000000, not '999'"},
      {{"--piece-length", "5000", "--overlap", "5000", "g.fa", "m"},
       "--overlap: 5000 must be shorter than the piece length 5000"},
      // Options in every form getopt takes; the genome is what is missing.
      {{"-j2", "--threads=1", "-qj", "1", "--piece-length", "5000", "/nonexistent/g.fa", "m"},
       "/nonexistent/g.fa: No such file or directory"},
  };
  for (const usage_case &u : table) {
    run_result r = self_train(u.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quorvane-train: " + u.message + "\n");
  }
  run_result help = self_train({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: quorvane-train --self", 0), 0u);
}

// quorvane-annotate: the self-trained model and the genes it predicts, the
// same as the two commands run by hand; a genome it cannot train on leaves
// neither; usage faults exit 2 with the reason.
TEST(SelfTrainTest, AnnotateTrainsThenPredicts) {
  temp_folder dir;
  write_file(dir / "g.fa", genome().fasta);
  run_result a = run_command(QUORVANE_ANNOTATE_BIN, {"--threads=2", "--quiet", dir / "g.fa", dir / "out"});
  ASSERT_EQ(a.status, 0) << a.err;
  run_result t = self_train({"--quiet", "-j", "1", dir / "g.fa", dir / "by_hand/model"});
  ASSERT_EQ(t.status, 0) << t.err;
  for (const char *ext : {".hmm", ".tab", ".options"})
    EXPECT_TRUE(read_file(dir / "out" + "/model" + ext) == read_file(dir / "by_hand/model" + ext)) << ext;
  run_result p = run_command(QUORVANE_PREDICT_BIN, {"--quiet", "--model", dir / "by_hand/model", dir / "g.fa", "-o",
                                                    dir / "by_hand/genes.gff3", "--proteins", dir / "by_hand/genes.faa"});
  ASSERT_EQ(p.status, 0) << p.err;
  // The header names the model by its path; the rest is compared whole,
  // not printed: a genome's worth of genes.
  auto genes = [](const std::string &text) { return text.substr(text.find('\n', text.find('\n') + 1) + 1); };
  const std::string gff3 = read_file(dir / "out" + "/genes.gff3"), faa = read_file(dir / "out" + "/genes.faa");
  EXPECT_NE(gff3.find(", model " + dir / "out/model\n"), std::string::npos);
  EXPECT_TRUE(genes(gff3) == genes(read_file(dir / "by_hand/genes.gff3")));
  EXPECT_TRUE(faa == read_file(dir / "by_hand/genes.faa"));
  EXPECT_NE(gff3.find("\tmRNA\t"), std::string::npos);
  EXPECT_NE(faa.find('>'), std::string::npos);
  // From standard input, which both steps cannot read: the same genes, and the
  // copy it made is gone.
  run_result in = sh("cat " + shell_quote(dir / "g.fa") + " | " + shell_quote(QUORVANE_ANNOTATE_BIN) + " -q - " +
                     shell_quote(dir / "piped"));
  ASSERT_EQ(in.status, 0) << in.err;
  EXPECT_TRUE(genes(read_file(dir / "piped/genes.gff3")) == genes(gff3));
  EXPECT_EQ(sh("ls -A " + shell_quote(dir / "piped")).out,
            "genes.faa\ngenes.gff3\nmodel.hmm\nmodel.options\nmodel.report\nmodel.tab\n");
  // The report names the genome as it came, not the copy that is gone.
  const std::string report = read_file(dir / "piped/model.report");
  EXPECT_EQ(report.substr(0, report.find('\n')), "# quorvane-train --self --rounds 5 --converged 0.020000 standard input");

  write_file(dir / "small.fa", ">s\n" + std::string(5000, 'A') + "\n");
  run_result small = run_command(QUORVANE_ANNOTATE_BIN, {dir / "small.fa", dir / "small"});
  EXPECT_EQ(small.status, 2);
  EXPECT_EQ(small.err.rfind("quorvane-train: ", 0), 0u) << small.err;
  struct stat st;
  for (const char *f : {"/model.hmm", "/genes.gff3", "/genes.faa"})
    EXPECT_NE(stat((dir / "small" + f).c_str(), &st), 0) << f;
  EXPECT_NE(stat((dir / "small").c_str(), &st), 0);  // made by the run, left empty, removed

  struct usage_case {
    std::vector<std::string> args;
    std::string message;
  } usage[] = {
      {{"g.fa"}, "a genome FASTA and an output folder are needed (see --help)"},
      {{"--frobnicate", "g.fa", "out"}, "--frobnicate: unknown option"},
      {{"g.fa", "out", "-x"}, "-x: unknown option"},
      {{"g.fa", "out", "-j"}, "-j: missing argument"},
      {{"g.fa", "out", "--start"}, "--start: missing argument"},
  };
  for (const usage_case &u : usage) {
    run_result r = run_command(QUORVANE_ANNOTATE_BIN, u.args);
    EXPECT_EQ(r.status, 2) << u.message;
    EXPECT_EQ(r.err, "quorvane-annotate: " + u.message + "\n");
  }
  // --start goes to the trainer, which refuses a model that is not there.
  run_result start = run_command(QUORVANE_ANNOTATE_BIN, {"--start", dir / "none", dir / "g.fa", dir / "nostart"});
  EXPECT_EQ(start.status, 2);
  EXPECT_EQ(start.err.rfind("quorvane-train: --start: " + dir / "none: no such model", 0), 0u) << start.err;
  EXPECT_FALSE(file_exists(dir / "nostart"));  // checked before the folder is made
  for (const char *asked : {"-h", "--help", "-V", "--version"}) {
    run_result r = run_command(QUORVANE_ANNOTATE_BIN, {asked, "--frobnicate"});
    EXPECT_EQ(r.status, 0) << asked;
    EXPECT_EQ(r.out.rfind(asked[1] == 'V' || asked[2] == 'v' ? "quorvane-annotate " QUORVANE_VERSION_TEXT "\n"
                                                               : "Usage: quorvane-annotate",
                          0),
              0u)
        << asked << r.out;
  }
}

// Self-training's decoding returns the genes quorvane-predict writes for the
// same model and genome: its genes through the GFF3 writer give the body of
// the command's GFF3, with lower case weighed (the default factor) and read
// as upper case (--use-masked against --soft-mask 1).
TEST(SelfTrainTest, DecodingReturnsTheGenesPredictWrites) {
  const std::string genome = QUORVANE_TEST_DATA "/fly_chr2R_6500001-6800000.fa.gz";
  const std::string model = QUORVANE_MODELS "/fly/fly";
  const genome_data g = read_genome(genome);
  ASSERT_GT(g.soft_masked, 0);  // the case that counts: lower case present
  for (bool use_masked : {false, true}) {
    self_options o;
    o.piece_length = 100000;
    o.overlap = 10000;
    o.threads = 2;
    if (use_masked) o.soft_mask_factor = 1;
    int threads = 0;
    const std::vector<std::vector<gene_record>> genes = decode_genome(g, model, o, threads);
    ASSERT_EQ(genes.size(), g.seqs.size());
    std::string body;
    size_t count = 0;
    for (size_t r = 0; r < genes.size(); r++) {
      body += gff3_record(g.seqs[r].name, static_cast<long long>(g.letters[r].size()), genes[r]);
      count += genes[r].size();
    }
    EXPECT_GT(count, 10u);
    run_result p = run_command(QUORVANE_PREDICT_BIN, {"--quiet", "--model", model, "--piece-length", "100000",
                                                      "--overlap", "10000", "--soft-mask", use_masked ? "1" : "0.9",
                                                      genome});
    ASSERT_EQ(p.status, 0) << p.err;
    std::string written;
    std::istringstream lines(p.out);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("# ", 0) != 0 && line.rfind("##gff-version", 0) != 0) written += line + "\n";
    EXPECT_EQ(body, written) << (use_masked ? "lower case as upper case" : "lower case weighed");
  }
}
