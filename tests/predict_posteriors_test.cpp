// End-to-end runs of quorvane-predict --posteriors, --min-posterior and
// --coding-track with the fly model on the 26 kb fixture cut into short
// pieces: the genes are those of the run without the options, the score
// column holds probabilities that agree with the decode of the whole record,
// the filter leaves out exactly the transcripts below it, and a piece of
// probability 0 writes no figure at all.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_helper.h"

namespace {

const std::string fixture = QUORVANE_EXAMPLES "/fly/chr2R_regions.fa";
const std::vector<std::string> short_pieces = {"--piece-length", "4000", "--overlap", "600"};

run_result predict(std::vector<std::string> args) {
  std::string cmd = shell_quote(QUORVANE_PREDICT_BIN);
  for (const std::string &a : args) cmd += " " + shell_quote(a);
  return sh(cmd);
}

std::vector<std::string> fields(const std::string &line) {
  std::vector<std::string> f;
  std::stringstream in(line);
  for (std::string x; std::getline(in, x, '\t');) f.push_back(x);
  return f;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The GFF3 as the run without posteriors writes it: scores '.', no intron
// lines, no posterior options in the header.
std::string without_posteriors(const std::string &gff3) {
  std::string out;
  for (const std::string &l : lines_of(gff3)) {
    std::vector<std::string> f = fields(l);
    if (f.size() == 9) {
      if (f[2] == "intron") continue;
      f[5] = ".";
      std::string joined;
      for (size_t k = 0; k < f.size(); k++) joined += (k ? "\t" : "") + f[k];
      out += joined + "\n";
    } else if (l.rfind("# options: ", 0) == 0) {
      out += l.substr(0, l.find(" --posteriors")) + "\n";  // the posterior options come last
    } else {
      out += l + "\n";
    }
  }
  return out;
}

// Score of every feature line by record, type and coordinates.
std::map<std::string, double> scores(const std::string &gff3) {
  std::map<std::string, double> s;
  for (const std::string &l : lines_of(gff3)) {
    const std::vector<std::string> f = fields(l);
    if (f.size() != 9 || f[5] == ".") continue;
    s[f[0] + " " + f[2] + " " + f[3] + " " + f[4] + " " + f[6]] = std::stod(f[5]);
  }
  return s;
}

}  // namespace

// The score column: probabilities in [0, 1] with six decimals; a transcript
// is no likelier than any of its exons and introns (its window holds theirs);
// the genes as without the option; figures of pieces as the whole record's
// where the feature lies away from the pieces' edges.
TEST(PredictPosteriors, ScoreColumnOfTheSameGenes) {
  const std::string dir = temp_dir();
  std::vector<std::string> plain = {"-m", "fly", "-q", fixture, "-o", dir + "/plain.gff3"};
  plain.insert(plain.end(), short_pieces.begin(), short_pieces.end());
  ASSERT_EQ(predict(plain).status, 0);
  std::vector<std::string> with = plain;
  with[5] = dir + "/post.gff3";
  with.push_back("--posteriors");
  const run_result r = predict(with);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string post = read_file(dir + "/post.gff3");
  EXPECT_EQ(without_posteriors(post), read_file(dir + "/plain.gff3"));

  size_t scored = 0, introns = 0, below_one = 0, unknown = 0;
  double transcript = -1, least_part = 2;
  auto close_gene = [&] {
    if (transcript >= 0) {
      EXPECT_LE(transcript, least_part + 1e-6);
    }
    transcript = -1;
    least_part = 2;
  };
  for (const std::string &l : lines_of(post)) {
    const std::vector<std::string> f = fields(l);
    if (f.size() != 9) continue;
    if (f[2] == "start_codon" || f[2] == "stop_codon") {
      EXPECT_EQ(f[5], ".");
      continue;
    }
    if (f[5] == ".") {  // a feature that no piece holds whole: here only the gene across two pieces
      unknown++;
      EXPECT_GT(std::stoi(f[4]) - std::stoi(f[3]), 600) << l;
      continue;
    }
    ASSERT_EQ(f[5].size(), 8u) << l;
    const double p = std::stod(f[5]);
    EXPECT_GE(p, 0.0);
    EXPECT_LE(p, 1.0);
    scored++;
    below_one += p < 0.99;
    if (f[2] == "gene") close_gene();
    if (f[2] == "mRNA") transcript = p;
    if (f[2] == "exon" || f[2] == "intron") least_part = std::min(least_part, p);
    introns += f[2] == "intron";
  }
  close_gene();
  EXPECT_GT(scored, 20u);
  EXPECT_LE(unknown, 2u);
  EXPECT_GT(introns, 3u);
  EXPECT_GT(below_one, 0u);

  // The whole records decoded at once, and in two pieces of 12 kb sharing
  // 4 kb: the same figures to the printed digits for the features of genes
  // that lie at least 2 kb from the edge of the piece the figures come from
  // (the later piece's edge at 8001, the earlier's at 12000).
  std::vector<std::string> whole = {"-m", "fly", "-q", fixture, "-o", dir + "/whole.gff3", "--posteriors"};
  ASSERT_EQ(predict(whole).status, 0);
  std::vector<std::string> two = whole;
  two[5] = dir + "/two.gff3";
  two.insert(two.end(), {"--piece-length", "12000", "--overlap", "4000"});
  ASSERT_EQ(predict(two).status, 0);
  const std::map<std::string, double> by_record = scores(read_file(dir + "/whole.gff3"));
  size_t compared = 0;
  int gene_from = 0, gene_to = 0;
  for (const std::string &l : lines_of(read_file(dir + "/two.gff3"))) {
    const std::vector<std::string> f = fields(l);
    if (f.size() != 9) continue;
    if (f[2] == "gene") {
      gene_from = std::stoi(f[3]);
      gene_to = std::stoi(f[4]);
    }
    auto found = by_record.find(f[0] + " " + f[2] + " " + f[3] + " " + f[4] + " " + f[6]);
    if (f[5] == "." || found == by_record.end()) continue;
    // The piece holding the feature's whole gene farthest from the edge
    // between the pieces; one piece for the shorter record.
    int margin = 0;
    if (gene_to <= 12000) margin = std::max(margin, 12000 - gene_to);
    if (gene_from >= 8001) margin = std::max(margin, gene_from - 8001);
    if (f[0] == "2R_3490001-3496000") margin = 6000;
    if (margin < 2000) continue;
    EXPECT_NEAR(std::stod(f[5]), found->second, 2e-6) << l;
    compared++;
  }
  EXPECT_GT(compared, 5u);
}

// --min-posterior leaves out the genes whose transcript lies below it, with
// their proteins; the genes kept are written line for line as without it.
TEST(PredictPosteriors, FilterLeavesOutTranscriptsBelowTheThreshold) {
  const std::string dir = temp_dir();
  std::vector<std::string> args = {"-m", "fly", "-q", fixture, "--posteriors"};
  args.insert(args.end(), short_pieces.begin(), short_pieces.end());
  std::vector<std::string> all = args, some = args;
  all.insert(all.end(), {"-o", dir + "/all.gff3", "-p", dir + "/all.faa"});
  some.insert(some.end(), {"-o", dir + "/some.gff3", "-p", dir + "/some.faa", "--min-posterior", "0.5"});
  ASSERT_EQ(predict(all).status, 0);
  ASSERT_EQ(predict(some).status, 0);
  std::string expected;
  std::set<std::string> kept;
  bool keep = true;
  size_t dropped = 0;
  for (const std::string &l : lines_of(read_file(dir + "/all.gff3"))) {
    const std::vector<std::string> f = fields(l);
    if (f.size() == 9 && f[2] == "gene") {
      keep = f[5] == "." || std::stod(f[5]) >= 0.5;
      dropped += !keep;
      if (keep) kept.insert(f[8].substr(3, f[8].find(';') - 3) + ".t1");
    }
    if (l[0] == '#') keep = true;
    if (l.rfind("# options: ", 0) == 0) expected += l + " --min-posterior 0.5\n";
    else if (keep) expected += l + "\n";
  }
  EXPECT_GT(dropped, 0u);
  EXPECT_FALSE(kept.empty());
  EXPECT_EQ(read_file(dir + "/some.gff3"), expected);
  std::string proteins;
  bool in_kept = false;
  for (const std::string &l : lines_of(read_file(dir + "/all.faa"))) {
    if (l[0] == '>') in_kept = kept.count(l.substr(1)) > 0;
    if (in_kept) proteins += l + "\n";
  }
  EXPECT_EQ(read_file(dir + "/some.faa"), proteins);
}

// The coding tracks: bedGraph with a header, runs in order that do not
// overlap, values above 0 and at most 1; a base of a CDS is coding on its
// strand at least as often as the CDS is in the parse.
TEST(PredictPosteriors, CodingTrackPerStrand) {
  const std::string dir = temp_dir();
  std::vector<std::string> args = {"-m", "fly", "-q", fixture, "--posteriors", "-o", dir + "/p.gff3",
                                   "--coding-track", dir + "/coding"};
  args.insert(args.end(), short_pieces.begin(), short_pieces.end());
  ASSERT_EQ(predict(args).status, 0);
  std::map<std::string, std::map<int, double>> value[2];  // [strand][record][end] = value of the run ending there
  std::map<std::string, std::map<int, int>> start[2];
  for (int s = 0; s < 2; s++) {
    const std::vector<std::string> lines = lines_of(read_file(dir + (s == 0 ? "/coding.plus.bedgraph" : "/coding.minus.bedgraph")));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("track type=bedGraph name=\"coding ", 0), 0u);
    std::map<std::string, int> last_end;
    for (size_t k = 1; k < lines.size(); k++) {
      const std::vector<std::string> f = fields(lines[k]);
      ASSERT_EQ(f.size(), 4u) << lines[k];
      const int from = std::stoi(f[1]), to = std::stoi(f[2]);
      const double v = std::stod(f[3]);
      EXPECT_LT(from, to);
      EXPECT_GE(from, last_end[f[0]]);
      last_end[f[0]] = to;
      EXPECT_GT(v, 0.0);
      EXPECT_LE(v, 1.0);
      value[s][f[0]][to] = v;
      start[s][f[0]][to] = from;
    }
  }
  size_t checked = 0;
  for (const std::string &l : lines_of(read_file(dir + "/p.gff3"))) {
    const std::vector<std::string> f = fields(l);
    if (f.size() != 9 || f[2] != "CDS" || f[5] == ".") continue;
    const int s = f[6] == "+" ? 0 : 1, mid = (std::stoi(f[3]) + std::stoi(f[4])) / 2;  // 1-based base
    const std::map<int, double> &runs = value[s][f[0]];
    auto run = runs.lower_bound(mid);  // the first run ending at or after the base
    ASSERT_NE(run, runs.end()) << l;
    EXPECT_LT(start[s][f[0]][run->first], mid) << l;
    EXPECT_GE(run->second, std::stod(f[5]) - 0.0006) << l;
    checked++;
  }
  EXPECT_GT(checked, 10u);
}

// A record of probability 0: the decoder's message and exit status 1, its
// genes none, no figure written for it, and no value other than a
// probability anywhere.
TEST(PredictPosteriors, ProbabilityZeroPiece) {
  const std::string dir = temp_dir();
  write_tiny_model(dir);
  const run_result r = predict({"--model", dir + "/tiny", dir + "/in.fa", "-o", dir + "/out.gff3", "--posteriors",
                                "--min-posterior", "0.5", "--coding-track", dir + "/t"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("quorvane-predict: bad: probability 0, no genes there\n"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir + "/out.gff3"), "##gff-version 3\n# quorvane-predict " + std::string(QUORVANE_VERSION_TEXT) +
                                              ", model " + dir + "/tiny\n# options: --soft-mask 0.9 --piece-length 1000000 "
                                              "--overlap 100000 --posteriors --posterior-temperature 1 --min-posterior 0.5\n"
                                              "##sequence-region good 1 5\n##sequence-region bad 1 5\n");
  for (const char *strand : {"plus", "minus"}) {
    const std::vector<std::string> lines = lines_of(read_file(dir + "/t." + strand + ".bedgraph"));
    ASSERT_EQ(lines.size(), 1u);  // the header only: no base of either record is coding
  }
}

TEST(PredictPosteriors, OptionErrors) {
  struct option_case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<option_case> cases = {
      {{"--min-posterior", "1.5"}, "quorvane-predict: --min-posterior needs a number from 0 to 1, not '1.5'\n"},
      {{"--min-posterior", "x"}, "quorvane-predict: --min-posterior needs a number from 0 to 1, not 'x'\n"},
      {{"--coding-track"}, "quorvane-predict: --coding-track: missing argument\n"},
  };
  for (const option_case &c : cases) {
    std::vector<std::string> args = {"-m", "fly", fixture};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const run_result r = predict(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.message);
  }
}
