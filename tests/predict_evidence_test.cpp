// Evidence readers (hint GFF, protein GFF3), the weights, and the conversion
// of items into a piece's primary advisor and its advisor file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "advisor.h"
#include "error_of.h"
#include "evidence.h"
#include "hints.h"
#include "readseq.h"
#include "run_helper.h"
#include "set_profile.h"

namespace {

std::string temp_file(const std::string &text) {
  const std::string path = temp_dir() + "/in.gff";
  write_file(path, text);
  return path;
}

struct read_result {
  hint_set set;
  std::string warnings, path;
};

read_result read_text(const std::string &text, bool protein = false) {
  read_result r;
  const std::string path = r.path = temp_file(text);
  char *buf = nullptr;
  size_t size = 0;
  FILE *w = open_memstream(&buf, &size);
  if (protein)
    read_protein_gff3(path, "P", r.set, w);
  else
    read_hints(path, "E", r.set, w);
  fclose(w);
  r.warnings = std::string(buf, size);
  free(buf);
  r.set.finish();
  return r;
}

std::string describe(const hint_set &s, const hint &h) {
  char buf[200];
  snprintf(buf, sizeof buf, "%s %d-%d %c %s x%g", hint_kind_name(h.kind), h.from, h.to, h.strand,
           s.sources[h.source].c_str(), h.mult);
  return buf;
}

std::vector<std::string> items_of(const hint_set &s, const std::string &record) {
  std::vector<std::string> r;
  auto it = s.by_record.find(record);
  if (it != s.by_record.end())
    for (const hint &h : it->second) r.push_back(describe(s, h));
  return r;
}

}  // namespace

TEST(HintReader, KindsAttributesAndSkippedTypes) {
  const read_result r = read_text(
      "##gff-version 3\n"
      "# a comment, then a blank line\n"
      "\n"
      "chr1\tb2h\tintron\t100\t200\t0\t.\t.\tgrp=x;mult=3;src=R\n"
      "chr1\tb2h\tintron\t100\t200\t0\t.\t.\tsrc=R; mult=2\n"
      "chr1\tb2h\tintron\t100\t200\t0\t.\t.\tsrc=P\n"
      "chr1\tb2h\tep\t50\t99\t.\t+\t.\tsrc=E\n"
      "chr1\tb2h\texonpart\t50\t99\t.\t+\t.\n"
      "chr1\tx\tCDSpart\t300\t350\t.\t-\t.\tsrc=P\n"
      "chr1\tx\tstart\t10\t12\t.\t+\t0\n"
      "chr1\tx\tstop\t400\t402\t.\t-\t0\n"
      "chr1\tx\tgene\t1\t500\t.\t+\t.\tID=g\n"
      "chr1\tx\tgene\t1\t500\t.\t+\t.\tID=h\n"
      "chr1\tx\tintron\t900\t800\t.\t+\t.\n"
      "chr2\tx\texon\t5\t9\t.\t+\t.\n"
      "##FASTA\n"
      "not a hint\n");
  // Equal items of one source merge, summing their multiplicity; another
  // source's equal item stays its own, so each source keeps its weight; an
  // intron without a strand waits for its motif ('?').
  EXPECT_EQ(items_of(r.set, "chr1"),
            (std::vector<std::string>{"start 10-12 + E x1", "exonpart 50-99 + E x2", "intron 100-200 ? R x5",
                                      "intron 100-200 ? P x1",
                                      "CDSpart 300-350 - P x1", "stop 400-402 - E x1"}));
  EXPECT_EQ(items_of(r.set, "chr2"), (std::vector<std::string>{"exon 5-9 + E x1"}));
  EXPECT_EQ(r.warnings, "quorvane-predict: " + r.path + ": warning: 2 lines of type 'gene' skipped (not a hint type)\n");
  // The impossible range is counted, never stored.
  const int e = static_cast<int>(std::find(r.set.sources.begin(), r.set.sources.end(), "E") - r.set.sources.begin());
  ASSERT_EQ(r.set.sources.size(), 3u);
  EXPECT_EQ(r.set.per_source[e].bad_range, 1);
  EXPECT_EQ(r.set.per_source[e].read, 8);
  EXPECT_EQ(r.set.per_source[e].unknown_type, 2);
  EXPECT_EQ(r.set.per_source[e].merged, 1);
  EXPECT_EQ(r.set.per_source[0].merged, 1);  // R's intron
}

TEST(HintReader, MalformedLinesNameFileAndLine) {
  struct fault {
    const char *line;
    const char *reason;
    bool hints_only;  // protein alignments have no multiplicity
  } faults[] = {
      {"chr1\tx\tintron\t1\t9\t.\t+\n", "expected 9 tab-separated columns, found 7", false},
      {"chr1\tx\tintron\tabc\t9\t.\t+\t.\t\n", "start 'abc' is not a number", false},
      {"chr1\tx\tintron\t1\t9e3\t.\t+\t.\t\n", "end '9e3' is not a number", false},
      {"chr1\tx\tintron\t-5\t9\t.\t+\t.\t\n", "start -5 is not a position: GFF positions count from 1", false},
      {"chr1\tx\tintron\t0\t9\t.\t+\t.\t\n", "start 0 is not a position: GFF positions count from 1", false},
      {"chr1\tx\tintron\t-\t9\t.\t+\t.\t\n", "start '-' is not a number", false},
      {"chr1\tx\tintron\t1\t99999999999\t.\t+\t.\t\n", "end 99999999999 is too large", false},
      {"chr1\tx\tintron\t1\t9\t.\tforward\t.\t\n", "strand 'forward' is not +, - or .", false},
      {"chr1\tx\tintron\t1\t9\t.\t+\t.\tmult=many\n", "mult 'many' is not a number from 1 to 1e9", true},
      {"chr1\tx\tintron\t1\t9\t.\t+\t.\tmult=0\n", "mult '0' is not a number from 1 to 1e9", true},
  };
  for (const fault &f : faults) {
    const std::string path = temp_file("# first line\n" + std::string(f.line));
    hint_set s;
    EXPECT_EQ(error_of([&] { read_hints(path, "E", s, nullptr); }), path + ": line 2: " + f.reason) << f.line;
    hint_set p;
    if (!f.hints_only) {
      EXPECT_EQ(error_of([&] { read_protein_gff3(path, "P", p, nullptr); }), path + ": line 2: " + f.reason) << f.line;
    }
  }
  hint_set s;
  EXPECT_EQ(error_of([&] { read_hints("/nonexistent/hints.gff", "E", s, nullptr); }),
            "/nonexistent/hints.gff: No such file or directory");
}

// Faults of a gzip evidence file name the file once.
TEST(HintReader, GzipFaultsNameTheFileOnce) {
  const std::string dir = temp_dir(), text = shell_quote(dir + "/in.gff");
  write_file(dir + "/in.gff", "chr1\tx\tintron\t100\t200\t.\t+\t.\t\n");
  ASSERT_EQ(sh("gzip -c " + text + " >" + shell_quote(dir + "/whole.gz")).status, 0);
  const std::string whole = read_file(dir + "/whole.gz");
  write_file(dir + "/cut.gz", whole.substr(0, whole.size() - 3));
  write_file(dir + "/junk.gz", whole + "JUNK");
  const std::pair<std::string, std::string> faults[] = {
      {"cut.gz", "unexpected end of the compressed data"},
      {"junk.gz", "data after the end of the compressed data (from byte " + std::to_string(whole.size() + 1) +
                      ") is not gzip"},
  };
  for (const auto &f : faults) {
    const std::string path = dir + "/" + f.first, message = f.second;
    hint_set s, p;
    EXPECT_EQ(error_of([&] { read_hints(path, "E", s, nullptr); }), path + ": " + message);
    EXPECT_EQ(error_of([&] { read_protein_gff3(path, "P", p, nullptr); }), path + ": " + message);
  }
}

TEST(ProteinReader, PartsIntronsAndFrameshifts) {
  // Two alignments as a spliced aligner writes them: exons under a gene, one
  // intron given, one to be taken from the gap; a 10-base gap is a frameshift.
  const read_result r = read_text(
      "##gff-version 3\n"
      "chr1\tgth\tgene\t100\t1000\t.\t+\t.\tID=gene1\n"
      "chr1\tgth\tmRNA\t100\t1000\t.\t+\t.\tID=m1;Parent=gene1;Target=prot1 1 180 +\n"
      "chr1\tgth\texon\t100\t200\t0.9\t+\t.\tParent=m1\n"
      "chr1\tgth\tintron\t201\t399\t.\t+\t.\tParent=m1\n"
      "chr1\tgth\texon\t400\t500\t0.9\t+\t.\tParent=m1\n"
      "chr1\tgth\texon\t801\t1000\t0.9\t+\t.\tParent=m1\n"
      "chr1\tgth\texon\t511\t700\t0.9\t+\t.\tParent=m1\n"
      "chr1\tspaln\tmRNA\t2000\t3000\t.\t-\t.\tID=m2\n"
      "chr1\tspaln\texon\t2000\t2100\t.\t-\t.\tParent=m2\n"
      "chr1\tspaln\tCDS\t2050\t2100\t.\t-\t0\tParent=m2\n"
      "chr1\tspaln\tCDS\t2900\t3000\t.\t-\t0\tParent=m2\n"
      "chr1\tspaln\tsimilarity\t1\t2\t.\t-\t.\tParent=m2\n",
      true);
  // The alignment that begins with its protein's first residue gives a start
  // codon; each gives stop codons at and after its 3' end, kept later only
  // where the bases hold a stop.
  EXPECT_EQ(items_of(r.set, "chr1"),
            (std::vector<std::string>{"start 100-102 + P x1", "CDSpart 100-200 + P x1", "intron 201-399 + P x1",
                                      "CDSpart 400-500 + P x1", "CDSpart 511-700 + P x1", "intron 701-800 + P x1",
                                      "CDSpart 801-1000 + P x1", "stop 998-1000 + P x1", "stop 1001-1003 + P x1",
                                      "stop 2047-2049 - P x1", "stop 2050-2052 - P x1", "CDSpart 2050-2100 - P x1",
                                      "intron 2101-2899 - P x1", "CDSpart 2900-3000 - P x1"}));
  // Lines read: the parts, the given intron and the unknown type; not the
  // reader's own gap introns and codons, nor an exon line beside CDS lines.
  EXPECT_EQ(r.set.per_source[0].read, 8);
  EXPECT_EQ(r.set.per_source[0].unknown_type, 1);
  EXPECT_NE(r.warnings.find("1 line of type 'similarity' skipped"), std::string::npos) << r.warnings;
}

TEST(ProteinReader, OneAlignmentOfALocusSteers) {
  // Isoforms a and b share coding bases; b has more introns and steers alone.
  // c sits in b's intron on the same strand and d overlaps b on the other
  // strand: loci of their own. e ties with f on introns and has more coding
  // bases; f's items are read but not used.
  const read_result r = read_text(
      "chr1\tgth\tCDS\t100\t300\t.\t+\t0\tParent=a\n"
      "chr1\tgth\tCDS\t400\t600\t.\t+\t0\tParent=a\n"
      "chr1\tgth\tCDS\t100\t300\t.\t+\t0\tParent=b\n"
      "chr1\tgth\tCDS\t400\t500\t.\t+\t0\tParent=b\n"
      "chr1\tgth\tCDS\t2000\t2100\t.\t+\t0\tParent=b\n"
      "chr1\tgth\tCDS\t1000\t1200\t.\t+\t0\tParent=c\n"
      "chr1\tgth\tCDS\t250\t350\t.\t-\t0\tParent=d\n"
      "chr2\tgth\tCDS\t100\t200\t.\t+\t0\tParent=f\n"
      "chr2\tgth\tCDS\t150\t400\t.\t+\t0\tParent=e\n",
      true);
  auto no_codons = [](std::vector<std::string> v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](const std::string &x) { return x.compare(0, 4, "stop") == 0; }),
            v.end());
    return v;
  };
  EXPECT_EQ(no_codons(items_of(r.set, "chr1")),
            (std::vector<std::string>{"CDSpart 100-300 + P x1", "CDSpart 250-350 - P x1", "intron 301-399 + P x1",
                                      "CDSpart 400-500 + P x1", "intron 501-1999 + P x1", "CDSpart 1000-1200 + P x1",
                                      "CDSpart 2000-2100 + P x1"}));
  EXPECT_EQ(no_codons(items_of(r.set, "chr2")), (std::vector<std::string>{"CDSpart 150-400 + P x1"}));
  EXPECT_EQ(r.set.per_source[0].read, 9);  // every part of every alignment
  EXPECT_EQ(r.set.per_source[0].overridden, 3);  // a's and f's
}

TEST(EvidenceConfig, ShippedParsesAndFaultsNameTheLine) {
  const evidence_config c = parse_evidence_config(DEFAULT_EVIDENCE_CONFIG, "shipped");
  // A source without lines of its own takes the '*' lines.
  EXPECT_GT(c.weight("anything", HINT_INTRON).bonus, 1);
  EXPECT_EQ(c.weight("E", HINT_INTRON).factor(1), c.weight("E", HINT_INTRON).bonus);
  // One read must count less than many.
  EXPECT_LT(c.weight("E", HINT_INTRON).factor(1), c.weight("E", HINT_INTRON).factor(10000));
  const evidence_config own = parse_evidence_config("* intron bonus=10\nP intron bonus=5 max=20 grow=1\n", "own");
  EXPECT_EQ(own.weight("E", HINT_INTRON).factor(100), 10);  // max defaults to bonus
  EXPECT_EQ(own.weight("P", HINT_INTRON).factor(3), 15);
  EXPECT_EQ(own.weight("P", HINT_INTRON).factor(100), 20);
  EXPECT_EQ(own.weight("P", HINT_EXONPART).factor(100), 1);  // no line: no effect
  struct fault {
    const char *text, *message;
  } faults[] = {
      {"# fine\n*\n", "cfg: line 2: a source needs a kind of item after it"},
      {"* gene bonus=2\n", "cfg: line 1: 'gene' is not a kind of item"},
      {"* intron weight=2\n", "cfg: line 1: 'weight=2' is not bonus=, max=, grow=, malus=, reach=, malus_mult=, intergenic=, inside= or signal="},
      {"* intron bonus\n", "cfg: line 1: 'bonus' is not bonus=, max=, grow=, malus=, reach=, malus_mult=, intergenic=, inside= or signal="},
      {"* intron bonus=-1\n", "cfg: line 1: 'bonus=-1': the value must be a positive number"},
      {"* intron bonus=0\n", "cfg: line 1: 'bonus=0': the value must be a positive number"},
      {"* intron malus=x\n", "cfg: line 1: 'malus=x': the value must be a positive number"},
  };
  for (const fault &f : faults) EXPECT_EQ(error_of([&] { parse_evidence_config(f.text, "cfg"); }), f.message);
}

namespace {

// An evidence set over one record "r" of n bases of the given sequence.
struct small_evidence {
  std::unique_ptr<evidence> ev;
  const std::vector<hint> *items = nullptr;
  small_evidence(const std::string &hints, const std::string &config, const std::string &bases,
                 bool drop_noncanonical = false) {
    hint_set s;
    read_hints(temp_file(hints), "E", s, nullptr);
    s.finish();
    ev.reset(new evidence(std::move(s), parse_evidence_config(config, "cfg")));
    ev->drop_noncanonical = drop_noncanonical;
    items = ev->record("r", std::vector<char>(bases.begin(), bases.end()));
  }
};

double value(const advisor &a, int col, char label) { return a.get_number(col, label).value(); }

// n bases of C with a forward GT...AG intron at from..to (1-based).
std::string intron_bases(size_t n, int from, int to) {
  std::string bases(n, 'C');
  bases.replace(static_cast<size_t>(from) - 1, 2, "GT");
  bases.replace(static_cast<size_t>(to) - 2, 2, "AG");
  return bases;
}

}  // namespace

TEST(PieceAdvisor, IntronsRangesAndPointsOnBothStrands) {
  // 60 bases: a forward intron 11..20 (GT...AG), a reverse one 31..40
  // (CT...AC), a reverse CDS part and a forward start codon.
  std::string bases(60, 'A');
  bases.replace(10, 2, "GT");
  bases.replace(18, 2, "AG");
  bases.replace(30, 2, "CT");
  bases.replace(38, 2, "AC");
  small_evidence e(
      "r\tx\tintron\t11\t20\t.\t.\t.\t\n"
      "r\tx\tintron\t31\t40\t.\t.\t.\t\n"
      "r\tx\tCDSpart\t45\t47\t.\t-\t.\t\n"
      "r\tx\tstart\t2\t4\t.\t+\t.\t\n",
      "* intron bonus=10\n* CDSpart bonus=2 malus=0.5\n* start bonus=3\n", bases);
  ASSERT_NE(e.items, nullptr);
  // The whole record as one piece: columns 1..60 are its positions.
  std::unique_ptr<advisor> a = e.ev->piece_advisor(*e.items, 1, 60);
  ASSERT_EQ(a->n, 61);
  struct cell {
    int col;
    const char *labels;
    double factor;
  } cells[] = {
      {10, "012", 10}, {11, "d", 10}, {20, "a", 10}, {21, "012", 10},  // forward intron
      {30, "345", 10}, {31, "A", 10}, {40, "D", 10}, {41, "345", 10},  // reverse intron
      {45, "345BE", 2}, {46, "345BE", 2}, {47, "345BE", 2},           // reverse CDS part
      {45, "IAD", 0.5}, {46, "IAD", 0.5}, {47, "IAD", 0.5},
      {2, "b", 3},                                                     // forward start
  };
  std::set<std::pair<int, char>> listed;
  for (const cell &c : cells)
    for (const char *l = c.labels; *l; l++) {
      EXPECT_NEAR(value(*a, c.col, *l), c.factor, 1e-9 * c.factor) << c.col << " " << *l;
      listed.insert({c.col, *l});
    }
  // Every other cell, and the strand not named, carries no evidence.
  for (int col = 0; col <= 60; col++)
    for (int r = 0; r < TRUE_LAB_NUM; r++)
      if (!listed.count({col, label2char[r]})) {
        EXPECT_EQ(value(*a, col, label2char[r]), 1) << col << label2char[r];
      }
  // Columns are held once: no more distinct columns than positions with evidence.
  EXPECT_LE(a->A.size(), 13);

  // A piece from 21 on sees the forward intron's last cell at its column 1.
  std::unique_ptr<advisor> b = e.ev->piece_advisor(*e.items, 21, 60);
  EXPECT_NEAR(value(*b, 1, '1'), 10, 1e-8);
  EXPECT_EQ(value(*b, 1, 'd'), 1);
  EXPECT_NEAR(value(*b, 11, 'A'), 10, 1e-8);
}

TEST(PieceAdvisor, IntronMalusAndNonCanonicalMotifs) {
  const std::string bases = intron_bases(40, 11, 20);
  const std::string hints =
      "r\tx\tintron\t11\t20\t.\t.\t.\tmult=2\n"
      "r\tx\tintron\t25\t35\t.\t.\t.\tmult=9\n";  // CC...CC: no motif, dropped
  small_evidence e(hints, "* intron bonus=10 malus=0.5 reach=6 malus_mult=2\n", bases, true);
  ASSERT_NE(e.items, nullptr);
  std::unique_ptr<advisor> a = e.ev->piece_advisor(*e.items, 1, 40);
  // Donor labels pay the malus within reach of the intron; its own donor
  // gets the bonus too.
  for (int col : {5, 26}) {
    EXPECT_NEAR(value(*a, col, 'd'), 0.5, 1e-9) << col;
    EXPECT_NEAR(value(*a, col, 'D'), 0.5, 1e-9) << col;
  }
  for (int col : {4, 27}) EXPECT_EQ(value(*a, col, 'd'), 1) << col;
  EXPECT_NEAR(value(*a, 11, 'd'), 5, 1e-9);
  EXPECT_NEAR(value(*a, 20, 'a'), 10, 1e-9);
  EXPECT_EQ(value(*a, 35, 'a'), 1);
  // Below malus_mult an intron brings its bonus only.
  small_evidence weak(hints, "* intron bonus=10 malus=0.5 reach=6 malus_mult=3\n", bases, true);
  std::unique_ptr<advisor> w = weak.ev->piece_advisor(*weak.items, 1, 40);
  EXPECT_EQ(value(*w, 5, 'd'), 1);
  EXPECT_NEAR(value(*w, 11, 'd'), 10, 1e-9);
}

// An exon inside an intron the evidence holds pays inside= on each base, on
// the intron's strand only; the intron's own ends keep their bonus, and the
// source's own exon-like items on that strand (a nested gene) are spared.
TEST(PieceAdvisor, InsideFactorOnTheIntronsOwnStrand) {
  const std::string bases = intron_bases(40, 11, 30);
  small_evidence e("r\tx\tintron\t11\t30\t.\t+\t.\t\n"
                   "r\tx\tCDSpart\t16\t18\t.\t+\t.\t\n"
                   "r\tx\tCDSpart\t24\t26\t.\t-\t.\t\n",
                   "* intron bonus=10 inside=0.1\n", bases);
  ASSERT_NE(e.items, nullptr);
  std::unique_ptr<advisor> a = e.ev->piece_advisor(*e.items, 1, 40);
  const std::string forward = "012be", reverse = "345BE";
  for (size_t k = 0; k < forward.size(); k++) {
    for (int col : {12, 15, 19, 25, 29}) EXPECT_NEAR(value(*a, col, forward[k]), 0.1, 1e-9) << col << forward[k];
    for (int col : {16, 17, 18}) EXPECT_EQ(value(*a, col, forward[k]), 1) << col << forward[k];
    EXPECT_EQ(value(*a, 20, reverse[k]), 1) << reverse[k];
    EXPECT_NEAR(value(*a, 31, forward[k]), k < 3 ? 10 : 1, 1e-9) << forward[k];  // the exon base after it
  }
  EXPECT_NEAR(value(*a, 10, '0'), 10, 1e-9);
  EXPECT_NEAR(value(*a, 11, 'd'), 10, 1e-9);
  EXPECT_NEAR(value(*a, 30, 'a'), 10, 1e-9);
  EXPECT_EQ(value(*a, 20, 'i'), 1);
}

// The other advisor holds each intron's signal= at its donor and acceptor
// (the largest where items share a site, not their product) and 0 at every other position
// of the piece; its advisor record reads back to the same values.
TEST(PieceAdvisor, SignalAdvisorAtSpliceSites) {
  const std::string bases = intron_bases(70, 11, 30);
  const std::string forward = "r\tx\tintron\t11\t30\t.\t+\t.\t\n";
  // Items sharing a site, in the order they are held (by start, then end):
  // at the donor 11 the larger value comes first (P's 11..25), at the
  // reverse donor 60 it comes last (P's 45..60), so neither "first wins" nor
  // "last wins" passes for "largest wins".
  small_evidence e(forward + "r\tx\tintron\t11\t25\t.\t+\t.\tsrc=P\n" + "r\tx\tintron\t41\t60\t.\t-\t.\t\n" +
                       "r\tx\tintron\t45\t60\t.\t-\t.\tsrc=P\n",
                   "* intron bonus=10 signal=3\nP intron bonus=10 signal=7\n", bases);
  ASSERT_NE(e.items, nullptr);
  const char *labels = "ADadk";
  std::unique_ptr<advisor> a = e.ev->piece_signal_advisor(*e.items, 1, 70, labels);
  ASSERT_EQ(a->n, 71);
  for (int col = 0; col <= 70; col++)
    for (const char *l = labels; *l; l++) {
      double want = col == 0 ? 1 : 0;
      if ((*l == 'a' && col == 30) || (*l == 'A' && col == 41)) want = 3;
      if ((*l == 'd' && col == 11) || (*l == 'a' && col == 25) || (*l == 'D' && col == 60) || (*l == 'A' && col == 45))
        want = 7;
      EXPECT_NEAR(value(*a, col, *l), want, 1e-12) << col << *l;
    }
  const std::string text = advisor_record_text("r", *a, 0);
  FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
  ASSERT_NE(f, nullptr);
  advisor back(false, labels);
  back.init_array(71);
  char name[100];
  back.read_sequence(f, 70, 1, name);
  fclose(f);
  for (int col = 0; col <= 70; col++)
    for (const char *l = labels; *l; l++) EXPECT_EQ(value(back, col, *l), value(*a, col, *l)) << col << *l;
  // A piece of the record: positions move, sites outside it are gone; the
  // default signal is 1.
  small_evidence plain(forward, "* intron bonus=10\n", bases);
  std::unique_ptr<advisor> p = plain.ev->piece_signal_advisor(*plain.items, 21, 40, "ad");
  EXPECT_NEAR(value(*p, 10, 'a'), 1, 1e-12);
  EXPECT_EQ(value(*p, 10, 'd'), 0);
  EXPECT_EQ(value(*p, 1, 'd'), 0);
}

// Every line read is counted once in the summary: used, merged into an
// equal item, outside its record, on a record the genome lacks, with its end
// before its start, a non-canonical intron dropped, or of a type that is not
// a hint.
TEST(EvidenceSummary, EveryLineReadIsAccountedForOnce) {
  std::string bases(40, 'C');
  hint_set s;
  read_hints(temp_file("r\tx\tintron\t11\t20\t.\t.\t.\t\n"
                       "r\tx\tintron\t11\t41\t.\t+\t.\t\n"  // one base beyond the record's end
                       "r\tx\tep\t1\t5\t.\t+\t.\t\n"
                       "r\tx\tep\t1\t5\t.\t+\t.\t\n"
                       "r\tx\tep\t31\t40\t.\t+\t.\t\n"    // ends on its last base: inside
                       "r\tx\tep\t9\t5\t.\t+\t.\t\n"
                       "r\tx\tgene\t1\t40\t.\t+\t.\t\n"
                       "q\tx\tep\t1\t5\t.\t+\t.\t\n"),
             "E", s, nullptr);
  s.finish();
  evidence ev(std::move(s), parse_evidence_config(DEFAULT_EVIDENCE_CONFIG, "d"));
  ev.drop_noncanonical = true;
  ASSERT_NE(ev.record("r", std::vector<char>(bases.begin(), bases.end())), nullptr);
  char *buf = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buf, &size);
  ev.summary(f);
  fclose(f);
  EXPECT_EQ(std::string(buf, size),
            "quorvane-predict: evidence E: 8 read: 2 used, 1 merged into equal items, 1 outside their record, 1 on "
            "unknown records, 1 with end before start, 1 non-canonical introns dropped, 1 of unknown type; 0 "
            "contradicted by the genes\n");
  free(buf);
}

// Before decoding, each evidence file is checked against the genome's
// records, and a file that cannot help says why.
TEST(EvidenceFiles, FilesThatCannotHelpAreRefusedWithTheirReason) {
  const std::map<std::string, long long> genome = {{"r", 40}, {"s", 100}};
  struct file_case {
    const char *text;
    std::string message;  // of the second file; the first always fits
  } cases[] = {
      {"s\tx\tep\t90\t100\t.\t+\t.\t\nq\tx\tep\t1\t5\t.\t+\t.\t\n", NO_ERROR},
      {"q\tx\tep\t1\t5\t.\t+\t.\t\n", "two.gff: none of its evidence lies on a record of g.fa (record names must match)"},
      {"r\tx\tep\t35\t41\t.\t+\t.\t\ns\tx\tep\t1\t101\t.\t+\t.\t\n",
       "two.gff: all of its evidence lies beyond the ends of its records in g.fa (record lengths must match)"},
      {"r\tx\tgene\t1\t5\t.\t+\t.\t\nr\tx\tep\t9\t5\t.\t+\t.\t\n",
       "two.gff: holds no evidence items: of its 2 lines 1 are of types that are not hints, 1 have their end before "
       "their start"},
      {"# nothing\n", "two.gff: holds no evidence items"},
  };
  for (const file_case &c : cases) {
    hint_set s;
    read_hints(temp_file("r\tx\tep\t1\t5\t.\t+\t.\t\n"), "E", s, nullptr);
    s.current_file = 1;
    read_hints(temp_file(c.text), "E", s, nullptr);
    EXPECT_EQ(error_of([&] { check_evidence_files(s, {"one.gff", "two.gff"}, genome, "g.fa"); }), c.message)
        << c.text;
  }
  // A BAM's header names a record of the genome with another length.
  hint_set s;
  read_hints(temp_file("r\tx\tep\t1\t5\t.\t+\t.\t\n"), "E", s, nullptr);
  s.declared_lengths[0] = {{"q", 7}, {"s", 100}};
  EXPECT_EQ(error_of([&] { check_evidence_files(s, {"one.bam"}, genome, "g.fa"); }), NO_ERROR);
  s.declared_lengths[0]["r"] = 4000;
  EXPECT_EQ(error_of([&] { check_evidence_files(s, {"one.bam"}, genome, "g.fa"); }),
            "one.bam: reference r is 4000 bases long, record r of g.fa 40: the alignments are of another assembly");
}

// The advisor file a piece advisor stands for reads back, through the
// engine's own reader, into the very same numbers at every position.
TEST(PieceAdvisor, AdvisorFileReadsBackIdentically) {
  std::string bases(300, 'A');
  bases.replace(100, 2, "GT");
  bases.replace(198, 2, "AG");
  small_evidence e(
      "r\tx\tintron\t101\t200\t.\t.\t.\tmult=7\n"
      "r\tx\tep\t20\t90\t.\t.\t.\tmult=3\n"
      "r\tx\tCDSpart\t60\t70\t.\t-\t.\t\n"
      "r\tx\tstop\t298\t300\t.\t+\t.\t\n",
      DEFAULT_EVIDENCE_CONFIG, bases);
  for (int from : {1, 50}) {
    std::unique_ptr<advisor> a = e.ev->piece_advisor(*e.items, from, 300);
    const std::string text = advisor_record_text("r piece", *a);
    FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    advisor back(false);
    const int n = 300 - from + 1;
    back.init_array(n + 1);
    char name[MAX_NAME_LENGTH + 1];
    back.read_sequence(f, n, 1, name);
    fclose(f);
    EXPECT_STREQ(name, ">r piece");
    for (int col = 0; col <= n; col++)
      for (int r = 0; r < TRUE_LAB_NUM; r++)
        ASSERT_EQ(back.get_number(col, label2char[r]).logvalue(), a->get_number(col, label2char[r]).logvalue())
            << from << " " << col << " " << label2char[r];
  }
}

// An intron without a strand takes the one its splice motif tells once the
// bases are known: GT-AG, GC-AG and AT-AC forward, their reverse complements
// reverse; with non-canonical introns dropped, one that fits none goes. A
// strand the file gives is kept whatever the motif, and an unstranded item
// of another kind is never taken for an intron.
TEST(EvidenceRecord, UnstrandedIntronsTakeTheStrandOfTheirMotif) {
  struct motif_case {
    const char *donor, *acceptor, *given;
    const char *want;  // the intron as held, or "" when dropped
  } cases[] = {
      {"GT", "AG", ".", "intron 11-20 + E x1"}, {"GC", "AG", ".", "intron 11-20 + E x1"},
      {"AT", "AC", ".", "intron 11-20 + E x1"}, {"CT", "AC", ".", "intron 11-20 - E x1"},
      {"CT", "GC", ".", "intron 11-20 - E x1"}, {"GT", "AT", ".", "intron 11-20 - E x1"},
      {"GA", "AG", ".", ""},                    {"GA", "AG", "-", "intron 11-20 - E x1"},
  };
  for (const motif_case &c : cases) {
    std::string bases(40, 'C');
    bases.replace(10, 2, c.donor);
    bases.replace(18, 2, c.acceptor);
    small_evidence e("r\tx\tintron\t11\t20\t.\t" + std::string(c.given) + "\t.\t\nr\tx\tep\t25\t35\t.\t.\t.\t\n",
                     "* intron bonus=10\n", bases, true);
    ASSERT_NE(e.items, nullptr) << c.donor << c.acceptor;
    std::vector<std::string> want;
    if (*c.want) want.push_back(c.want);
    want.push_back("exonpart 25-35 . E x1");
    std::vector<std::string> got;
    for (const hint &h : *e.items) {
      char buf[100];
      snprintf(buf, sizeof buf, "%s %d-%d %c E x%g", hint_kind_name(h.kind), h.from, h.to, h.strand, h.mult);
      got.push_back(buf);
    }
    EXPECT_EQ(got, want) << c.donor << "-" << c.acceptor << " " << c.given;
  }
}

// A source's intergenic= multiplies the intergenic label once per base of
// the piece for each kind it has items of, however many items there are.
TEST(PieceAdvisor, IntergenicFactorOncePerKindNotPerItem) {
  const std::string bases = intron_bases(60, 11, 30);
  small_evidence e("r\tx\tCDSpart\t1\t10\t.\t+\t.\tsrc=P\n"
                   "r\tx\tCDSpart\t31\t40\t.\t+\t.\tsrc=P\n"
                   "r\tx\tCDSpart\t45\t50\t.\t+\t.\tsrc=P\n"
                   "r\tx\tintron\t11\t30\t.\t+\t.\tsrc=P\n"
                   "r\tx\tep\t52\t55\t.\t+\t.\n",
                   "P CDSpart bonus=1.1 intergenic=1.001\nP intron bonus=10 intergenic=1.01\n", bases);
  ASSERT_NE(e.items, nullptr);
  std::unique_ptr<advisor> a = e.ev->piece_advisor(*e.items, 1, 60);
  for (int col : {1, 20, 42, 60}) EXPECT_NEAR(value(*a, col, 'x'), 1.001 * 1.01, 1e-9) << col;
  // A piece holding none of the items still has them on its record.
  std::unique_ptr<advisor> b = e.ev->piece_advisor(*e.items, 56, 60);
  EXPECT_NEAR(value(*b, 3, 'x'), 1.001 * 1.01, 1e-9);
}

// What evidence says of a gene: the sources of each intron it takes (one
// item per source, so both are named), the exons items overlap, and which
// items contradict it: an intron inside the gene that it does not take, or
// an exon-like item in one of its introns. An intron reaching beyond the
// gene, or on the other strand, says nothing against it; nor do codons.
TEST(EvidenceSupport, SourcesOfEachIntronAndWhatContradictsAGene) {
  const std::string bases(1000, 'C');
  small_evidence e("r\tx\tintron\t201\t300\t.\t+\t.\tsrc=E\n"
                   "r\tx\tintron\t201\t300\t.\t+\t.\tsrc=P\n"
                   "r\tx\tintron\t401\t500\t.\t+\t.\tsrc=E\n"
                   "r\tx\tintron\t450\t700\t.\t+\t.\tsrc=E\n"    // runs past the gene's end
                   "r\tx\tintron\t50\t150\t.\t+\t.\tsrc=E\n"     // starts before the gene
                   "r\tx\tintron\t150\t350\t.\t-\t.\tsrc=E\n"    // other strand
                   "r\tx\tintron\t150\t350\t.\t+\t.\tsrc=E\n"    // contradicted
                   "r\tx\tep\t250\t260\t.\t+\t.\tsrc=P\n"        // contradicted: in an intron
                   "r\tx\tep\t120\t180\t.\t.\t.\tsrc=E\n"
                   "r\tx\tstart\t250\t252\t.\t+\t.\tsrc=E\n",
                   DEFAULT_EVIDENCE_CONFIG, bases);
  ASSERT_NE(e.items, nullptr);
  gene_record g;
  for (int k = 0; k < 3; k++) {
    element x;
    x.init(101 + 200 * k, 0, false, 0, 0, 0);
    x.to = 200 + 200 * k;
    g.exons.push_back(x);
  }
  const std::vector<gene_evidence> s = e.ev->support("r", {g});
  ASSERT_EQ(s.size(), 1u);
  using names = std::vector<std::vector<std::string>>;
  EXPECT_EQ(s[0].introns, (names{{"E", "P"}, {"E"}}));
  EXPECT_EQ(s[0].exons, (names{{"E"}, {}, {}}));
  char *buf = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buf, &size);
  e.ev->summary(f);
  fclose(f);
  const std::string summary(buf, size);
  free(buf);
  EXPECT_NE(summary.find("evidence E: 8 read: 8 used, 0 merged into equal items, 0 outside their record, 0 on "
                         "unknown records, 0 with end before start, 0 non-canonical introns dropped, 0 of unknown "
                         "type; 1 contradicted by the genes\n"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("evidence P: 2 read: 2 used, 0 merged into equal items, 0 outside their record, 0 on "
                         "unknown records, 0 with end before start, 0 non-canonical introns dropped, 0 of unknown "
                         "type; 1 contradicted by the genes\n"),
            std::string::npos)
      << summary;
}
