#include "assemble.h"
#include "main.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "options.h"
#include "readseq.h"
#include "error_of.h"
#include "run_helper.h"
#include "shared.h"

namespace {

// "from-to", strand, first phase, label, gene number for each exon.
std::string describe(const std::vector<element> &E) {
  // Exons are joined by single spaces and an empty list gives an empty string. For example,
  // 8-10+2e0 is bases 8 to 10, forward, first phase 2, label e, gene 0; the gene number follows
  // the label without a separator.
  std::string r;
  for (const element &x : E) {
    char buf[100];
    snprintf(buf, sizeof buf, "%s%d-%d%c%d%c%d", r.empty() ? "" : " ", x.from, x.to, x.reverse ? '-' : '+',
             x.first_phase, x.label, x.gene_number);
    r += buf;
  }
  return r;
}

// Labels of positions 1..len: 'x' outside one forward gene with the given
// exons (1-based, inclusive), coding bases in running codon phase, introns
// written d i..i a.
std::string forward_gene(int len, const std::vector<std::pair<int, int>> &exons) {
  // The phase runs on across introns instead of restarting at each exon. With exons 6-12 and 18-26
  // the first has seven bases in phases 0,1,2,0,1,2,0, so the second begins in phase 1.
  std::string s(len, 'x');
  int phase = 0;
  for (size_t k = 0; k < exons.size(); k++) {
    for (int p = exons[k].first; p <= exons[k].second; p++) {
      s[p - 1] = static_cast<char>('0' + phase);
      phase = (phase + 1) % 3;
    }
    if (k + 1 < exons.size()) {
      // The intron fills the gap between two exons, here a to b inclusive. It needs at least two
      // bases, because with one base the d would be overwritten by the a.
      int a = exons[k].second + 1, b = exons[k + 1].first - 1;
      s[a - 1] = 'd';
      for (int p = a + 1; p < b; p++) s[p - 1] = 'i';
      s[b - 1] = 'a';
    }
  }
  // These go in last because the loop has already put phase digits on every exon base. The first
  // base is still counted as phase 0, so the base after b is labelled 1.
  s[exons.front().first - 1] = 'b';
  s[exons.back().second - 1] = 'e';
  return s;
}

// The same gene on the reverse strand of the reversed sequence.
std::string mirrored(std::string s) {
  // Reversing the order and swapping the letters must go together: b01e becomes E43B, and an
  // intron diia becomes AIID. Characters outside the table, such as x, stay as they are.
  std::reverse(s.begin(), s.end());
  const std::string fwd = "be012dai", rev = "BE345DAI";
  for (char &c : s) {
    size_t k = fwd.find(c);
    if (k != std::string::npos) c = rev[k];
  }
  return s;
}

// Both ends are 1-based and inclusive, so {11, 30} covers 20 labels.
struct piece {
  int from, to;
};

// The merge notes as "unfinished|dropped overlap_from-overlap_to: from-to".
std::string describe(const std::vector<merge_note> &notes) {
  // The overlap comes first and the affected exon range second: "dropped 12-20: 14-20" means that
  // overlap 12-20 cost the exon 14-20.
  std::string r;
  for (const merge_note &m : notes)
    r += (r.empty() ? "" : " ") + std::string(m.unfinished ? "unfinished " : "dropped ") +
         std::to_string(m.overlap_from) + "-" + std::to_string(m.overlap_to) + ": " + std::to_string(m.from) + "-" +
         std::to_string(m.to);
  return r;
}

// Parses the labels of positions from..to of a whole label string, as a piece.
void parse_piece(label_parser &L, const std::string &labels, piece p) {
  // Positions count from 1 and string indices from 0, hence from - 1. The parser gets the original
  // coordinates, so pieces cut from one string line up where they overlap.
  L.parse_labels(labels.substr(p.from - 1, p.to - p.from + 1).c_str(), p.from, p.to);
}

// Standard output of f; an error raised by f fails the test after the capture ends.
std::string captured_stdout(const std::function<void()> &f) {
  // Googletest allows one stdout capture at a time, so a failure in f must not leave this one
  // open. The error is therefore held as text until the capture has been read, and the output
  // gathered up to then is still returned.
  testing::internal::CaptureStdout();
  const std::string failure = error_of(f);
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  if (failure != NO_ERROR) ADD_FAILURE() << "error: " << failure;
  return out;
}

// All pieces go to the same parser in the given order, so each is merged with what came before and
// the returned text includes the merge messages.
std::string captured_stdout_of(label_parser &L, const std::vector<std::pair<std::string, piece>> &pieces) {
  return captured_stdout([&] {
    for (const auto &p : pieces) L.parse_labels(p.first.c_str(), p.second.from, p.second.to);
  });
}

// init takes the phase before the strand, the reverse of this helper's own order. It does not
// receive the right end, so that is set afterwards. Reverse exons use phases 3 to 5, forward ones
// 0 to 2.
element exon(int from, int to, bool reverse, int phase, char label, int gene) {
  element x;
  x.init(from, phase, reverse, TYPE_EXON, label, gene);
  x.to = to;
  return x;
}

// Output takes the same two steps as in a run: exons are grouped into gene records, then
// formatted. Overlap warnings from the grouping go to stderr and do not mix with the returned
// text.
std::string written(label_parser &L, int format, bool modify_end, const char *name = "chr1") {
  return format_genes(L.genes(stderr), name, format, modify_end);
}

}  // namespace

// The label letter tells which gene ends an exon holds, in reading direction: s both, b the start,
// e the end, i neither. Exons are listed from left to right, so a reverse gene shows its e exon
// before its b exon.
TEST(ParseLabels, ExonsOfLabelStrings) {
  struct parse_case {
    std::string labels;
    int from;
    std::string exons;
  };
  // In E543AIID43B the left exon covers 1-4 and holds the gene's end, the intron AIID covers 5-8,
  // and the exon 43B covers 9-11. An E gives first phase 5 whatever digit follows, while an exon
  // that opens with a digit takes that digit as its phase.
  std::vector<parse_case> cases = {
      {"xxb1201201ex", 1, "3-11+0s0"},
      {"b01diia20e", 1, "1-3+0b0 8-10+2e0"},
      {"E543AIID43B", 1, "1-4-5e0 9-11-4b0"},
      {"12012", 1, "1-5+1i0"},  // starts and ends inside an exon
      {"1201e", 1, "1-5+1e0"},
      {"xb012", 1, "2-5+0b0"},
      {"43B", 1, "1-3-4b0"},
      {"xE54", 1, "2-4-5e0"},
      {"iia01e", 1, "4-6+0e0"},  // starts inside an intron
      {"dia1e", 1, "4-5+1e0"},
      {"IID4B", 1, "4-5-4b0"},
      {"AID5B", 1, "4-5-5b0"},
      {"b0exxE5B", 1, "1-3+0s0 6-8-5s1"},
      {"xb0e", 101, "102-104+0s0"},
      {"b0dii", 1, "1-2+0b0"},  // an intron open at the end is dropped
      {"e0x", 1, ""},           // a gene end at the first position is ignored
      {"B3x", 1, ""},
      {"ybyk1e", 1, "2-6+0s0"},  // y and the additional labels do not end an exon
      {"xxx", 1, ""},
      {"", 1, ""},
  };
  // The last position is from plus length minus 1, so the empty string is passed as 1..0. It must
  // still register a piece.
  for (const auto &c : cases) {
    label_parser L;
    L.parse_labels(c.labels.c_str(), c.from, c.from + static_cast<int>(c.labels.size()) - 1);
    EXPECT_EQ(describe(L.E), c.exons) << c.labels;
    // One call adds one range to I, even without exons. The range is inclusive, so an empty piece
    // reads first 0, last -1.
    ASSERT_EQ(L.I.size(), 1u);
    EXPECT_EQ(L.I[0].first, 0);
    EXPECT_EQ(L.I[0].last, static_cast<int>(L.E.size()) - 1);
  }
}

// With pieces starting at 1, the number after "position" equals the zero-based index of the
// rejected label: the second b of b0b has index 2. The intron messages instead name the label
// before the intron with its own 1-based position, and they end in a newline, which the exact
// comparison includes.
TEST(ParseLabels, LabelsOutsideTheGeneGrammarAreRejected) {
  struct bad_case {
    std::string labels, message;
  };
  std::vector<bad_case> cases = {
      {"xi", "Intron starting after wrong label x (pos 1)\n"},
      {"b0i", "Intron starting after wrong label 0 (pos 2)\n"},
      {"b0b", "Invalid label b at position 2"},
      {"E5b", "Invalid label b at position 2"},
      {"b0E", "Invalid label E at position 2"},
      {"xe", "Invalid label e at position 1"},
      {"E5e", "Invalid label e at position 2"},
      {"b0B", "Invalid label B at position 2"},
      {"xd", "Invalid label d at position 1"},
      {"E5d", "Invalid label d at position 2"},
      {"xA", "Invalid label A at position 1"},
      {"xa", "Invalid label a at position 1"},
      {"b0D", "Invalid label D at position 2"},
      {"b0dI", "Invalid label I at position 3"},
      {"b0dia0b", "Invalid label b at position 6"},
  };
  for (const auto &c : cases) {
    label_parser L;
    EXPECT_EQ(error_of([&] { L.parse_labels(c.labels.c_str(), 1, static_cast<int>(c.labels.size())); }), c.message)
        << c.labels;
  }
}

TEST(ParseLabels, GeneNumbersContinueAcrossPieces) {
  label_parser L;
  L.parse_labels("b0e", 1, 3);
  L.parse_labels("xxb0e", 101, 105);  // no overlap: nothing to merge
  EXPECT_EQ(describe(L.E), "1-3+0s0 103-105+0s1");
  ASSERT_EQ(L.I.size(), 2u);
  EXPECT_EQ(L.I[1].first, 1);
  EXPECT_EQ(L.I[1].last, 1);
}

// Overlapping pieces of a sequence give the exons of the whole sequence.
TEST(MergeOverlaps, PiecesJoinIntoTheGenesOfTheWholeSequence) {
  struct merge_case {
    std::string name, labels;
    std::vector<piece> pieces;
  };
  // The exons have 6, 15 and 15 bases, 36 in all, so the gene is a whole number of codons. Cut
  // into 1-25 and 18-60, the middle exon is seen as 16-25 by the older piece and 18-30 by the
  // newer one, and the two must join to 16-30.
  std::string three_exons = forward_gene(60, {{4, 9}, {16, 30}, {36, 50}});
  std::vector<merge_case> cases = {
      {"one exon across the overlap", forward_gene(30, {{6, 26}}), {{1, 20}, {11, 30}}},
      {"second exon across the overlap", forward_gene(40, {{4, 9}, {16, 30}}), {{1, 25}, {18, 40}}},
      {"gene continues past the overlap", three_exons, {{1, 25}, {18, 60}}},
      {"gene over three pieces", three_exons, {{1, 25}, {18, 45}, {40, 60}}},
      {"reverse gene", mirrored(three_exons), {{1, 25}, {18, 60}}},
      {"reverse gene over three pieces", mirrored(three_exons), {{1, 20}, {12, 44}, {30, 60}}},
  };
  // The parser fed the whole string gives the reference result, so the expected exons need not be
  // written out per case. The other parser gets the same labels in pieces.
  for (const auto &c : cases) {
    label_parser whole, pieces;
    parse_piece(whole, c.labels, {1, static_cast<int>(c.labels.size())});
    // Empty output means every overlap was joined without a complaint; a failed connection prints
    // a report to stdout.
    EXPECT_EQ(captured_stdout([&] {
                for (piece p : c.pieces) parse_piece(pieces, c.labels, p);
              }),
              "")
        << c.name;
    // One gene: every exon carries the same provisional number.
    for (const element &x : pieces.E) EXPECT_EQ(x.gene_number, pieces.E.back().gene_number) << c.name;
    // Provisional numbers depend on how many pieces were parsed, while the whole string starts its
    // gene at 0. Without renumbering, the two lists could differ in that number alone.
    pieces.renumber_genes(stderr);
    EXPECT_EQ(describe(pieces.E), describe(whole.E)) << c.name;
  }
  // The older piece contributes 6-20 and the newer one 11-26, which agree in frame over the
  // overlap 11-20 and become a single exon.
  label_parser L;
  parse_piece(L, forward_gene(30, {{6, 26}}), {1, 20});
  parse_piece(L, forward_gene(30, {{6, 26}}), {11, 30});
  // The merged exon keeps the older piece's entry and start; the newer piece now begins with it.
  EXPECT_EQ(describe(L.E), "6-26+0s0");
  // Both pieces now refer to index 0 of E. A change to the merge must keep these ranges in step
  // with the exons it removes or joins.
  EXPECT_EQ(L.I[1].first, 0);
  EXPECT_EQ(L.I[1].last, 0);
}

TEST(MergeOverlaps, PiecesAtTheTopOfTheCoordinateRange) {
  // The last position is the largest 32-bit int, so computing one past the end of the second piece
  // would overflow, which is undefined for signed integers. The nine labels cover base to top, and
  // the pieces overlap on base + 2 to base + 6.
  const int top = 2147483647, base = top - 8;
  const std::string full = "xxb01201e";  // positions base..top
  label_parser L;
  EXPECT_EQ(captured_stdout_of(L, {{full.substr(0, 7), {base, base + 6}}, {full.substr(2), {base + 2, top}}}), "");
  EXPECT_EQ(describe(L.E), std::to_string(base + 2) + "-" + std::to_string(top) + "+0s0");
  // The stop codon is the last three bases of the exon, top - 2 to top, so this end coordinate
  // also has to be worked out without stepping past top.
  EXPECT_NE(written(L, FORMAT_GTF, false).find("stop_codon\t2147483645\t2147483647\t"), std::string::npos);

  // On the reverse strand the gene's start is at the right end, so here it is the start codon that
  // touches the top of the range. The E stands at base + 6, which is 2147483645.
  const std::string reverse = "xxxxxxE4B";
  label_parser R;
  EXPECT_EQ(captured_stdout_of(R, {{reverse.substr(0, 8), {base, base + 7}}, {reverse.substr(5), {base + 5, top}}}), "");
  EXPECT_EQ(describe(R.E), "2147483645-2147483647-5s0");
  EXPECT_NE(written(R, FORMAT_GTF, false).find("start_codon\t2147483645\t2147483647\t"), std::string::npos);
}

TEST(MergeOverlaps, UnfinishedGenesOfTheOlderPiece) {
  // Each string is 20 labels long and serves as piece 1-20. The newer piece covers 11-30, so the
  // overlap is 11-20 and the two genes differ in whether they open inside it or before it.
  const std::string inside = std::string(15, 'x') + "b0120";  // gene opens at 16, in the overlap
  const std::string before = std::string(5, 'x') + "b01201201201201";  // gene opens at 6
  const std::string empty(20, 'x');
  {
    // The newer piece sees the whole region in which this gene opened and finds nothing, so the
    // fragment is removed without a message or a note. Both ranges end up empty, with last one
    // below first.
    label_parser L;
    EXPECT_EQ(captured_stdout_of(L, {{inside, {1, 20}}, {empty, {11, 30}}}), "");
    EXPECT_EQ(describe(L.E), "");
    EXPECT_EQ(describe(L.notes), "");
    EXPECT_EQ(L.I[0].last, -1);
    EXPECT_EQ(L.I[1].first, 0);
    EXPECT_EQ(L.I[1].last, -1);
  }
  {
    // This gene opens at 6, where the newer piece has no view, so its absence there does not
    // refute it. The exon stays, cut at 20, and the case is reported both on stdout and in the
    // notes.
    label_parser L;
    EXPECT_EQ(captured_stdout_of(L, {{before, {1, 20}}, {empty, {11, 30}}}),
              "Gene left unfinished. Starts at 6, ends at 20\n");
    EXPECT_EQ(describe(L.E), "6-20+0b0");
    EXPECT_EQ(describe(L.notes), "unfinished 11-20: 6-20");
    // Notes collect across pieces of one sequence, so init must clear them before the parser is
    // used for the next.
    L.init();
    EXPECT_EQ(describe(L.notes), "");
  }
  {
    // A finished gene in the overlap is kept even though the newer piece does not see it.
    label_parser L;
    EXPECT_EQ(captured_stdout_of(L, {{std::string(15, 'x') + "b012e", {1, 20}}, {empty, {11, 30}}}), "");
    EXPECT_EQ(describe(L.E), "16-20+0s0");
    EXPECT_EQ(describe(L.notes), "");
  }
}

TEST(MergeOverlaps, ExonsInAnotherFrameCannotBeConnected) {
  // Older piece: exon 3..8, intron, exon 14..20 (unfinished). Newer piece sees
  // an exon 13..30 in another frame, ending the gene.
  const std::string older = "xxb01201diiia" "0120120";
  // This piece starts at 12 with the end of an intron, so phase 0 falls on position 13 and
  // position 14 has phase 1. The older piece has phase 0 there, so the two exons overlap but
  // cannot be one.
  const std::string newer = "a" "01201201201201201" "e" + std::string(10, 'x');
  label_parser L;
  std::string out = captured_stdout_of(L, {{older, {1, 20}}, {newer, {12, 40}}});
  // The report lists the older exons above the rule and the newer ones below it. Deleting the
  // half-open range [1..2) removes index 1, the older 14-20, and leaves two of the three exons.
  EXPECT_EQ(out,
            "Connection not possible for overap from: 12 to: 20\n"
            "   i:0 (3-8) [0-0] + first\n"
            "   i:1 (14-20) [0-1] +\n"
            "-------------------\n"
            "   i:2 (13-30) [0-0] + last\n"
            "   i:3 delete [1..2) out of 3\n");
  // The left exon keeps gene 0 and its label b, and the newer exon keeps gene 1, so the failed
  // connection leaves two incomplete genes. Each piece's range again covers exactly one exon.
  EXPECT_EQ(describe(L.E), "3-8+0b0 13-30+0e1");
  EXPECT_EQ(describe(L.notes), "dropped 12-20: 14-20");
  EXPECT_EQ(L.I[0].last, 0);
  EXPECT_EQ(L.I[1].first, 1);
  EXPECT_EQ(L.I[1].last, 1);
}

TEST(MergeOverlaps, JoinAcrossAGapNeedsMoreThanFiveBases) {
  // Older piece ends in the intron after exon 3..14; the newer one starts in
  // an intron and sees the next exon at 20 (joined) or at 19 (too close).
  const std::string older = "xxb01201201201" "diiiii";
  for (int next : {20, 19}) {
    // The piece starts at 11 and the a sits just before the next exon, which takes next - 1 - 11
    // intron labels first. For 20 that is eight, then a at 19, exon 20-26 and 14 x, which makes 30
    // labels. The distance from exon end 14 is 6 for next 20 and 5 for next 19, which is where the
    // rule divides.
    std::string newer = std::string(next - 1 - 11, 'i') + "a" + "012012e" + std::string(40 - next - 6, 'x');
    label_parser L;
    EXPECT_EQ(captured_stdout_of(L, {{older, {1, 20}}, {newer, {11, 40}}}), "") << next;
    if (next == 20) {
      // Once joined, both exons carry the newer piece's number, 1, instead of the older exon's 0.
      EXPECT_EQ(describe(L.E), "3-14+0b1 20-26+0e1");
    } else {
      // Not an overlap and not far enough apart: the pair that keeps neither side's exons wins.
      EXPECT_EQ(describe(L.E), "");
    }
  }
}

// The EMBL and GenBank layouts differ in the line prefix. With modify_end set, the EMBL layout
// takes its Artemis form, which adds a colour line and drops the codonstart line.
TEST(GeneWriters, EmblGenbankAndArtemisFeatures) {
  struct writer_case {
    std::string name;
    std::vector<element> exons;
    int format;
    bool modify_end;
    std::string expected;
  };
  // Five exons exercise the line breaks: the location wraps after the first exon and again after
  // three more. The right end is the cut 5' end. The last exon has 1102 bases from phase 4, so its
  // rightmost base is at codon position 1 and codon start is 3; the Artemis form skips those two
  // bases and writes >1999 for 2001.
  const std::vector<element> five_exon_reverse = {
      exon(100, 200, true, 5, 'e', 0), exon(300, 400, true, 3, 'i', 0), exon(500, 600, true, 3, 'i', 0),
      exon(700, 800, true, 3, 'i', 0), exon(900, 2001, true, 4, 'i', 0)};
  // The first exon starts in phase 1, so two bases precede the first whole codon and codonstart is
  // 3. In the Artemis form a forward gene keeps its coordinates, unlike a reverse one.
  const std::vector<element> cut_forward = {exon(1, 50, false, 1, 'i', 0), exon(70, 90, false, 0, 'i', 0)};
  std::vector<writer_case> cases = {
      {"complete single exon", {exon(101, 400, false, 0, 's', 0)}, FORMAT_EMBL, false,
       "FT   CDS             101..400\n"
       "FT                   /note=\"quorvane\"\n"
       "FT                   /product=\"hypothetical protein\"\n"},
      {"genbank", {exon(101, 400, false, 0, 's', 0)}, FORMAT_GENBANK, false,
       "     CDS             101..400\n"
       "                     /note=\"quorvane\"\n"
       "                     /product=\"hypothetical protein\"\n"},
      {"artemis reverse 5'-cut", five_exon_reverse, FORMAT_EMBL, true,
       "FT   CDS             complement(join(100..200,\n"
       "FT                   300..400,500..600,700..800,\n"
       "FT                   900..>1999))\n"
       "FT                   /note=\"quorvane, 5'-incomplete\"\n"
       "FT                   /colour=2\n"
       "FT                   /partial\n"
       "FT                   /product=\"hypothetical protein\"\n"},
      {"embl reverse 5'-cut", five_exon_reverse, FORMAT_EMBL, false,
       "FT   CDS             complement(join(100..200,\n"
       "FT                   300..400,500..600,700..800,\n"
       "FT                   900..2001))\n"
       "FT                   /note=\"quorvane, 5'-incomplete\"\n"
       "FT                   /partial\n"
       "FT                   /codonstart=3\n"
       "FT                   /product=\"hypothetical protein\"\n"},
      {"forward cut at both ends", cut_forward, FORMAT_GENBANK, false,
       "     CDS             join(1..50,\n"
       "                     70..90)\n"
       "                     /note=\"quorvane, 5'-incomplete, 3'-incomplete\"\n"
       "                     /partial\n"
       "                     /codonstart=3\n"
       "                     /product=\"hypothetical protein\"\n"},
      {"artemis forward 5'-cut", cut_forward, FORMAT_EMBL, true,
       "FT   CDS             join(1..50,\n"
       "FT                   70..90)\n"
       "FT                   /note=\"quorvane, 5'-incomplete, 3'-incomplete\"\n"
       "FT                   /colour=2\n"
       "FT                   /partial\n"
       "FT                   /product=\"hypothetical protein\"\n"},
      {"artemis reverse codon start 1", {exon(10, 21, true, 5, 'i', 0)}, FORMAT_EMBL, true,
       "FT   CDS             complement(10..21)\n"
       "FT                   /note=\"quorvane, 5'-incomplete, 3'-incomplete\"\n"
       "FT                   /colour=2\n"
       "FT                   /partial\n"
       "FT                   /product=\"hypothetical protein\"\n"},
      {"3'-incomplete only, phase 2", {exon(5, 40, false, 0, 'b', 0)}, FORMAT_EMBL, false,
       "FT   CDS             5..40\n"
       "FT                   /note=\"quorvane, 3'-incomplete\"\n"
       "FT                   /partial\n"
       "FT                   /product=\"hypothetical protein\"\n"},
      {"codon start 2", {exon(5, 40, false, 2, 'e', 0)}, FORMAT_EMBL, false,
       "FT   CDS             5..40\n"
       "FT                   /note=\"quorvane, 5'-incomplete\"\n"
       "FT                   /partial\n"
       "FT                   /codonstart=2\n"
       "FT                   /product=\"hypothetical protein\"\n"},
      {"no genes", {}, FORMAT_EMBL, false, ""},
  };
  // Exons are put straight into E, bypassing the label parser. That lets a case hold any
  // coordinates and labels without spelling out thousands of label characters.
  for (const auto &c : cases) {
    label_parser L;
    L.E = c.exons;
    EXPECT_EQ(written(L, c.format, c.modify_end), c.expected) << c.name;
    // The stored exons are not touched by the Artemis adjustment.
    EXPECT_EQ(describe(L.E), describe(c.exons)) << c.name;
  }
}

TEST(GeneWriters, GtfLines) {
  struct gtf_case {
    std::string name;
    std::vector<element> exons;
    std::string expected;
  };
  // Builds one expected line with the same gene number in both identifiers. The frame is a
  // character so that introns can pass a dot.
  auto line = [](const char *feature, int from, int to, char strand, char frame, int gene) {
    char buf[300];
    snprintf(buf, sizeof buf,
             "chr1\tquorvane\t%s\t%d\t%d\t.\t%c\t%c\tgene_id \"chr1.%d\"; transcript_id \"chr1.%d.1\";\n", feature,
             from, to, strand, frame, gene, gene);
    return std::string(buf);
  };
  // CDS lines leave out the stop codon: the exon 401-600 gives CDS 401-597 and stop codon 598-600.
  // An exon that is nothing but the stop codon, 31-33, therefore has no CDS line. The frame counts
  // bases before the next whole codon, so phase 1 gives 2. Introns follow after all exon lines of
  // their gene.
  std::vector<gtf_case> cases = {
      {"two-exon forward gene",
       {exon(101, 250, false, 0, 'b', 0), exon(401, 600, false, 0, 'e', 0)},
       line("start_codon", 101, 103, '+', '0', 0) + line("CDS", 101, 250, '+', '0', 0) +
           line("stop_codon", 598, 600, '+', '0', 0) + line("CDS", 401, 597, '+', '0', 0) +
           line("intron", 251, 400, '+', '.', 0)},
      {"single exon", {exon(10, 30, false, 0, 's', 0)},
       line("start_codon", 10, 12, '+', '0', 0) + line("stop_codon", 28, 30, '+', '0', 0) +
           line("CDS", 10, 27, '+', '0', 0)},
      {"three-base last exon",
       {exon(1, 20, false, 1, 'i', 0), exon(31, 33, false, 0, 'e', 0)},
       line("CDS", 1, 20, '+', '2', 0) + line("stop_codon", 31, 33, '+', '0', 0) +
           line("intron", 21, 30, '+', '.', 0)},
      {"reverse gene",
       // The 5' (right) base of 11..20 is at codon position 2, that of 41..60 at 0.
       {exon(11, 20, true, 5, 'e', 0), exon(41, 60, true, 4, 'i', 0)},
       line("stop_codon", 11, 13, '-', '0', 0) + line("CDS", 14, 20, '-', '1', 0) +
           line("CDS", 41, 60, '-', '0', 0) + line("intron", 21, 40, '-', '.', 0)},
      {"two genes numbered from 0", {exon(1, 9, false, 0, 's', 4), exon(20, 28, true, 5, 's', 4)},
       line("start_codon", 1, 3, '+', '0', 0) + line("stop_codon", 7, 9, '+', '0', 0) +
           line("CDS", 1, 6, '+', '0', 0) + line("start_codon", 26, 28, '-', '0', 1) +
           line("stop_codon", 20, 22, '-', '0', 1) + line("CDS", 23, 28, '-', '0', 1)},
      {"no genes", {}, ""},
  };
  for (const auto &c : cases) {
    label_parser L;
    L.E = c.exons;
    EXPECT_EQ(written(L, FORMAT_GTF, false), c.expected) << c.name;
  }
}

// The gene records every writer reads: exons grouped by gene, and which end
// carries a start or a stop codon, on both strands and for genes cut by the
// end of the sequence.
TEST(GeneRecords, GroupingCompletenessAndCodons) {
  const std::string fwd = forward_gene(30, {{6, 12}, {18, 26}});  // exons 6-12, 18-26
  // Mirroring 30 positions sends p to 31 - p, so exon 18-26 becomes 5-13 and 6-12 becomes 19-25.
  const std::string rev = mirrored(fwd);                           // exons 5-13, 19-25
  struct record_case {
    const char *what;
    std::string labels;
    size_t exons;
    int left, right;
    bool reverse, has_start, has_stop;
    int start_codon, stop_codon;  // leftmost bases, 0 where there is none
  };
  // Cutting the label string makes the incomplete genes. Dropping the first eight labels shifts
  // everything by 8: what is left of 6-12 becomes 1-4 and 18-26 becomes 10-18, so the stop codon
  // begins at 16.
  const std::vector<record_case> cases = {
      {"forward, complete", fwd, 2, 6, 26, false, true, true, 6, 24},
      {"reverse, complete", rev, 2, 5, 25, true, true, true, 23, 5},
      {"forward, 3' end cut", fwd.substr(0, 20), 2, 6, 20, false, true, false, 6, 0},
      {"reverse, 5' end cut", rev.substr(0, 22), 2, 5, 22, true, false, true, 0, 5},
      {"forward, 5' end cut", fwd.substr(8), 2, 1, 18, false, false, true, 0, 16},
  };
  for (const record_case &c : cases) {
    SCOPED_TRACE(c.what);
    label_parser L;
    L.parse_labels(c.labels.c_str(), 1, static_cast<int>(c.labels.size()));
    const std::vector<gene_record> genes = L.genes(stderr);
    ASSERT_EQ(genes.size(), 1u);
    const gene_record &g = genes[0];
    EXPECT_EQ(g.exons.size(), c.exons);
    EXPECT_EQ(g.left(), c.left);
    EXPECT_EQ(g.right(), c.right);
    EXPECT_EQ(g.reverse, c.reverse);
    EXPECT_EQ(g.has_start, c.has_start);
    EXPECT_EQ(g.has_stop, c.has_stop);
    EXPECT_EQ(g.partial(), !c.has_start || !c.has_stop);
    // The left end is the gene's start on the forward strand but its stop on the reverse strand,
    // so which missing codon leaves it open depends on the strand.
    EXPECT_EQ(g.left_open(), c.reverse ? !c.has_stop : !c.has_start);
    // The codon position is compared just where the gene has that codon; the 0 in the table is a
    // placeholder, not an expected return value.
    if (c.has_start) {
      EXPECT_EQ(g.start_codon(), c.start_codon);
    }
    if (c.has_stop) {
      EXPECT_EQ(g.stop_codon(), c.stop_codon);
    }
  }
  // Two genes side by side, each its own record, numbered in order.
  label_parser L;
  // The second gene is shifted by the 30 labels of the first, so its left end moves from 5 to 35.
  const std::string both = fwd + rev;
  L.parse_labels(both.c_str(), 1, static_cast<int>(both.size()));
  const std::vector<gene_record> genes = L.genes(stderr);
  ASSERT_EQ(genes.size(), 2u);
  EXPECT_EQ(describe(genes[0].exons), "6-12+0b0 18-26+1e0");
  EXPECT_EQ(genes[1].left(), 35);
  EXPECT_TRUE(genes[1].reverse);
}

TEST(GeneWriters, RenumberSplitsGenesAndWarnsOfOverlaps) {
  label_parser L;
  // A last exon ends a gene even when the next exon carries the same number;
  // a changed number starts a new gene.
  L.E = {exon(1, 9, false, 0, 's', 7), exon(20, 30, false, 0, 'b', 7), exon(28, 40, false, 0, 'i', 7),
         exon(50, 60, false, 0, 'i', 9)};
  // The overlap goes to the stream the caller names, nowhere else.
  char *buf = nullptr;
  size_t size = 0;
  // open_memstream allocates the buffer itself and sets buf and size when the stream is flushed or
  // closed. The stream must therefore be closed before they are read, and the buffer freed by the
  // caller afterwards.
  FILE *report = open_memstream(&buf, &size);
  ASSERT_NE(report, nullptr);
  testing::internal::CaptureStderr();
  L.renumber_genes(report);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  fclose(report);
  EXPECT_EQ(std::string(buf, size), "Exon overlap: (20 30), (28 40)!\n");
  free(buf);
  std::vector<int> genes;
  for (const element &x : L.E) genes.push_back(x.gene_number);
  // The s exon closes gene 0 although the next exon also carries 7. The two overlapping exons stay
  // together as gene 1, and the change from 7 to 9 opens gene 2.
  EXPECT_EQ(genes, (std::vector<int>{0, 1, 1, 2}));
}

TEST(GeneWriters, ElementPhaseHelpers) {
  // next_exon_phase and absolute_phase agree: an exon right after another
  // in the next phase has the same frame key.
  for (bool rev : {false, true}) {
    // Lengths 1 to 4 take each phase through a full cycle and once past it. On the forward strand,
    // phase 1 with two bases ends in phase 2, so the following exon starts in phase 0. Reverse
    // phases count down 5, 4, 3 and then return to 5.
    for (int phase = 0; phase < 3; phase++) {
      for (int len = 1; len <= 4; len++) {
        element x = exon(100, 100 + len - 1, rev, phase + (rev ? 3 : 0), 'i', 0);
        element y = exon(x.to + 1, x.to + 5, rev, x.next_exon_phase(), 'i', 0);
        EXPECT_EQ(x.absolute_phase(), y.absolute_phase()) << rev << phase << len;
      }
    }
  }
  // Forward, phase 1 means two bases are left of a codon already begun, so the first whole codon
  // starts at base 3. In phase 2 one base is left and it starts at base 2.
  EXPECT_EQ(exon(1, 10, false, 1, 'i', 0).codon_start(), 3);
  EXPECT_EQ(exon(1, 10, false, 2, 'i', 0).codon_start(), 2);
  // Reverse: the codon position of the rightmost base counts.
  EXPECT_EQ(exon(1, 3, true, 5, 'i', 0).codon_start(), 1);  // 5,4,3: rightmost at position 0
  EXPECT_EQ(exon(1, 2, true, 5, 'i', 0).codon_start(), 3);  // 5,4: rightmost at position 1
  EXPECT_EQ(exon(1, 1, true, 5, 'i', 0).codon_start(), 2);
}

TEST(GeneWriters, GtfPassesAnExternalValidator) {
  // The shell's command -v looks the tool up on PATH without running it, so a machine without it
  // skips the test instead of failing it.
  if (system("command -v gt >/dev/null 2>&1") != 0) GTEST_SKIP() << "gt not on PATH";
  std::string labels = forward_gene(200, {{11, 60}, {81, 130}}) + "xxxxx" + mirrored(forward_gene(150, {{11, 40}, {61, 90}, {101, 130}}));
  label_parser L;
  L.parse_labels(labels.c_str(), 1, static_cast<int>(labels.size()));
  temp_folder folder;
  const std::string dir = folder.path;
  write_file(dir + "/genes.gtf", written(L, FORMAT_GTF, false));
  std::string cmd = "gt gtf_to_gff3 -tidy " + shell_quote(dir + "/genes.gtf") + " >" + shell_quote(dir + "/out.gff3") +
                    " 2>" + shell_quote(dir + "/err");
  // The tool's messages go to a file so that a failure can show them; the exit status alone would
  // not say which line it rejected.
  EXPECT_EQ(system(cmd.c_str()), 0) << read_file(dir + "/err");
  std::string gff = read_file(dir + "/out.gff3");
  // The first exon of a two-exon gene holds no stop codon, so its CDS keeps the full range 11-60
  // through the conversion.
  EXPECT_NE(gff.find("\tCDS\t11\t60\t"), std::string::npos) << gff;
  EXPECT_NE(gff.find("\tmRNA\t"), std::string::npos) << gff;
}

namespace {

// Builds the arguments in the order program, flags, model, table, sequence file, output base. The
// three input files are created empty but must exist, since the options object opens them; the
// tests hand their labels directly to write_files.
std::vector<std::string> dispatch_args(const std::string &dir, const std::vector<std::string> &flags,
                                       const std::string &base) {
  std::vector<std::string> args = {"quorvane"};
  args.insert(args.end(), flags.begin(), flags.end());
  for (const char *f : {"/model.hmm", "/model.tab", "/seq.fa"}) {
    write_file(dir + f, "");
    args.push_back(dir + f);
  }
  args.push_back(base);
  return args;
}

// The pointers go into the strings of args, so args must outlive the result and must not be
// resized or edited while it is in use. The trailing null ends the list as in a real argv.
std::vector<char *> pointers(std::vector<std::string> &args) {
  std::vector<char *> p;
  for (auto &a : args) p.push_back(&a[0]);
  p.push_back(nullptr);
  return p;
}

// The command line, parser and name registry of a run writing into a fresh directory.
struct dispatch_setup {
  // Members are initialised in the order they are declared, and each one here needs those above
  // it: dir reads folder, args reads dir, argv points into args, and opt parses argv. Reordering
  // them would read an object before it is built.
  temp_folder folder;
  std::string dir;
  std::vector<std::string> args;
  std::vector<char *> argv;
  // getopt keeps its position in the global optind, so it is set to 0 just before each parse;
  // otherwise a second setup in the same process would continue where the first stopped. The count
  // comes from args, because argv has one extra null entry.
  options opt;
  label_parser L;
  unique_names names;

  dispatch_setup(const std::vector<std::string> &flags, const std::string &base_name = "run_")
      : dir(folder.path),
        args(dispatch_args(dir, flags, dir + "/" + base_name)),
        argv(pointers(args)),
        opt((optind = 0, static_cast<int>(args.size())), argv.data()) {}
  ~dispatch_setup() {
    // The three streams were opened while opt was built and stay open for the whole run, so they
    // are closed here.
    fclose(opt.hmm_file);
    fclose(opt.table_file);
    fclose(opt.fasta_file);
  }
  // Feeds records in order, then the final call.
  void run(const std::vector<std::pair<std::string, std::string>> &records) {
    // write_files compares each header with the previous one to see when a sequence ends, so the
    // loop carries the last header along.
    std::string old;
    for (const auto &r : records) {
      write_files(r.first.c_str(), old.c_str(), r.second.c_str(), static_cast<int>(r.second.size()), opt, L, names);
      old = r.first;
    }
    // Output for a sequence is written when the next one arrives, so the last needs this extra
    // call with an empty header and no labels. With no records at all, old is still empty here.
    write_files("", old.c_str(), nullptr, 0, opt, L, names);
  }
  std::string file(const std::string &name) const { return read_file(dir + "/" + name); }
};

}  // namespace

TEST(GeneFiles, PiecesOfASequenceAreWrittenTogetherInEveryFormat) {
  dispatch_setup s({"-e", "-t", "-g", "-E"});
  // The pieces overlap on 16-30. The first sees exons 6-20 and 28-30, the second 16-20 and 28-40,
  // and together they must give one gene with both exons whole.
  const std::string chr1 = forward_gene(45, {{6, 20}, {28, 40}});
  EXPECT_EQ(captured_stdout([&] {
              s.run({{">chr1 (1,30)", chr1.substr(0, 30)},
                     {">chr1 (16,45)", chr1.substr(15)},
                     {">chr2 human (1,7)", "xxb012e"}});
            }),
            "");
  const std::string embl_chr1 =
      "FT   CDS             join(6..20,\n"
      "FT                   28..40)\n"
      "FT                   /note=\"quorvane\"\n"
      "FT                   /product=\"hypothetical protein\"\n";
  EXPECT_EQ(s.file("run_chr1.embl"), embl_chr1);
  EXPECT_EQ(s.file("run_chr1.a_embl"),
            "FT   CDS             join(6..20,\n"
            "FT                   28..40)\n"
            "FT                   /note=\"quorvane\"\n"
            "FT                   /colour=2\n"
            "FT                   /product=\"hypothetical protein\"\n");
  EXPECT_EQ(s.file("run_chr1.genbank"),
            "     CDS             join(6..20,\n"
            "                     28..40)\n"
            "                     /note=\"quorvane\"\n"
            "                     /product=\"hypothetical protein\"\n");
  EXPECT_EQ(s.file("run_chr2.embl"),
            "FT   CDS             3..7\n"
            "FT                   /note=\"quorvane\"\n"
            "FT                   /product=\"hypothetical protein\"\n");
  // The GTF file is shared by all sequences of a run, while the other formats get one file per
  // sequence. That is why its name has no sequence part and why the order of chr1 and chr2 is
  // checked below.
  const std::string gtf = s.file("run_.gtf");
  EXPECT_NE(gtf.find("chr1\tquorvane\tCDS\t6\t20\t.\t+\t0\tgene_id \"chr1.0\"; transcript_id \"chr1.0.1\";\n"),
            std::string::npos)
      << gtf;
  EXPECT_NE(gtf.find("chr1\tquorvane\tintron\t21\t27\t.\t+\t.\tgene_id \"chr1.0\""), std::string::npos) << gtf;
  // The chr2 gene covers 3-7 with its stop codon on 5-7, which leaves 3-4 as CDS.
  EXPECT_NE(gtf.find("chr2\tquorvane\tCDS\t3\t4\t.\t+\t0\tgene_id \"chr2.0\"; transcript_id \"chr2.0.1\";\n"),
            std::string::npos)
      << gtf;
  EXPECT_LT(gtf.find("chr1\t"), gtf.find("chr2\t"));
  EXPECT_EQ(gtf.find("chr1.1"), std::string::npos) << gtf;  // one gene for both pieces
}

TEST(GeneFiles, RepeatedHeadersAndEmptyInput) {
  {
    // Identical headers without coordinates form one sequence, both at 1..n.
    dispatch_setup s({"-e"});
    // Without coordinates each piece counts as 1-4, so the second overlaps the first completely
    // and its gene merges into the same one instead of appearing twice.
    s.run({{">s", "xb0e"}, {">s", "xb0e"}});
    EXPECT_EQ(s.file("run_s.embl"),
              "FT   CDS             2..4\n"
              "FT                   /note=\"quorvane\"\n"
              "FT                   /product=\"hypothetical protein\"\n");
    EXPECT_FALSE(file_exists(s.dir + "/run_s-0.embl"));
  }
  {
    // No record at all: the final call writes empty files under the fallback name.
    dispatch_setup s({"-e", "-t", "-g", "-E"});
    s.run({});
    for (const char *f : {"run_unknown.embl", "run_unknown.genbank", "run_unknown.a_embl", "run_.gtf"}) {
      EXPECT_TRUE(file_exists(s.dir + "/" + f)) << f;
      EXPECT_EQ(s.file(f), "") << f;
    }
  }
  {
    // A later sequence with the same first word gets its own files.
    dispatch_setup s({"-e", "-t"});
    // The headers differ, so these are two sequences, but both would be named chr1. The name
    // registry gives the second the suffix -0, which is used in the file name, the sequence column
    // and the gene_id alike.
    s.run({{">chr1 a", "b0e"}, {">chr1 b", "xE5B"}});
    EXPECT_NE(s.file("run_chr1.embl"), "");
    EXPECT_NE(s.file("run_chr1-0.embl").find("complement(2..4)"), std::string::npos);
    EXPECT_NE(s.file("run_.gtf").find("chr1-0\tquorvane\tstop_codon\t2\t4\t.\t-\t0\tgene_id \"chr1-0.0\""),
              std::string::npos);
  }
}

TEST(GeneFiles, Errors) {
  {
    dispatch_setup s({"-e"});
    // The first record carries coordinates and the next has none, which is refused. The error
    // comes before the pending chr1 is written.
    EXPECT_EQ(error_of([&] { s.run({{">chr1 (1,10)", std::string(10, 'x')}, {">chr2", "xxx"}}); }),
              "Invalid name >chr2");
    // The record before the failing one stays unwritten; nothing else was written.
    EXPECT_FALSE(file_exists(s.dir + "/run_chr1.embl"));
  }
  {
    dispatch_setup s({"-e"});
    // The coordinates 1 to 10 promise ten labels but eight are given, so positions past the eighth
    // would have no label.
    EXPECT_EQ(error_of([&] { s.run({{">c (1,10)", std::string(8, 'x')}}); }),
              "Coordinates of piece >c (1,10) do not match its length 8");
  }
  {
    dispatch_setup s({"-e"});
    // Here the header before has no coordinates, and (1,2) followed by an unfinished bracket is
    // taken as part of a plain name. Read as coordinates it would have failed, since three labels
    // do not fit 1 to 2.
    EXPECT_EQ(error_of([&] { s.run({{">a", "xx"}, {">b", "xx"}, {">a (1,2) (3", "xxx"}}); }), "<no error>");
    EXPECT_EQ(error_of([&] { s.run({{">a (3,4)", "xx"}, {">a (3,4) x", "xx"}}); }), "Invalid name >a (3,4) x");
    EXPECT_TRUE(file_exists(s.dir + "/run_a.embl"));
  }
  {
    dispatch_setup s({"-e"}, "missing/run_");
    EXPECT_EQ(error_of([&] { s.run({{">chr1", "xx"}}); }),
              "File " + s.dir + "/missing/run_chr1.embl could not be opened for writing.");
  }
  {
    // The length is checked before the file is opened, otherwise the message would be the one
    // about opening. The message quotes the full header, not just its first word.
    dispatch_setup s({"-e"}, std::string(10080, 'r'));
    EXPECT_EQ(error_of([&] { s.run({{">chr1 long", "xx"}}); }), "Output file name too long for sequence >chr1 long");
  }
  {
    label_parser L;
    unique_names names;
    // Calls the single-file writer directly: the prefix and the four characters of .gtf come to
    // 10101 before anything else is added.
    const std::string prefix(10097, 'p');
    EXPECT_EQ(error_of([&] { write_type(">g", prefix.c_str(), ".gtf", L, names, FORMAT_GTF, false); }),
              "Output file name too long for sequence >g");
  }
}

// The label record format: 60 labels a line in blocks of 10 after a 9-wide
// position; an empty label string still gives the name line and one empty line.
TEST(LabelFile, RecordLayout) {
  struct layout_case {
    std::string labels, expected;
  };
  const std::string ten = "0123456789";
  // 25 labels split into blocks of 10, 10 and 5. Exactly 60 fill one line and must not leave an
  // empty line behind; the 61st opens a new line whose number is right-aligned to the same width.
  const std::vector<layout_case> cases = {
      {"", ">n\n\n"},
      {"x", ">n\n        1 x\n"},
      {std::string(25, 'i'), ">n\n        1 iiiiiiiiii iiiiiiiiii iiiii\n"},
      {ten + ten + ten + ten + ten + ten,
       ">n\n        1 " + ten + " " + ten + " " + ten + " " + ten + " " + ten + " " + ten + "\n"},
      {ten + ten + ten + ten + ten + ten + "e",
       ">n\n        1 " + ten + " " + ten + " " + ten + " " + ten + " " + ten + " " + ten + "\n       61 e\n"},
  };
  for (const layout_case &c : cases) {
    SCOPED_TRACE(c.labels);
    // The labels are passed with their length, so the record's extent comes from that count and
    // the empty case needs no special call.
    EXPECT_EQ(label_record(">n", c.labels.data(), c.labels.size()), c.expected);
  }
}
