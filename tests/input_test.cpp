/*
 * Drives the model reader end to end on small in-memory texts and compares what it stores, or the
 * exact error message it raises, with hand-worked values. A table text goes through read_tables
 * and an HMM text through read_states, with the tables first because the states refer to names the
 * tables define; the assembly tests call init_hmm instead. Error checks are rows of input and
 * expected message run through one shared helper. Many expected line numbers depend on how many
 * lines the common gc prefixes take up, and many expected indices depend on declaration order.
 */
#include "input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "hmm.h"
#include "model_files.h"
#include "error_of.h"

namespace {

// The message of the error that reading raises, or "" when reading succeeds.
std::string read_error(const std::string &tables, const std::string &hmm = "", bool normalize = true) {
  model_files files(tables, hmm);
  // Set before reading, because normalization happens while the tables are read; setting it
  // afterwards would leave the stored values as they are.
  files.in->normalize_tables = normalize;
  // Both reads share one guarded call, so the first failure decides the message: an error in the
  // tables hides whatever is wrong in the HMM text.
  const std::string msg = error_of([&] {
    files.in->read_tables();
    files.in->read_states();
  });
  // Success becomes an empty string so that a row expecting no error can be written as "" next to
  // rows that expect a message.
  return msg == NO_ERROR ? "" : msg;
}

// Builds the full text of an error that carries a line number. The comparison is exact, so the two
// spaces after "file" are part of the expected message. Errors such as a negative probability or
// an unknown identifier carry no such prefix and are spelled out in their rows.
std::string at_line(int line, const std::string &message) {
  return "Error in input file  on line " + std::to_string(line) + ": " + message;
}

const std::string two_levels = "gccontent:\nlow 0 40\nhigh 41 100\n:end\n";  // lines 1-4
const std::string one_level = "gccontent: all 0 100 :end\n";                // line 1

double value(number x) { return x.value(); }

// One row of an error table: a label for the failure trace, the table text to read, and the
// complete message expected, not just a fragment of it.
struct error_case {
  const char *what;
  std::string tables;
  std::string expected;
};

// Reads each row in a fresh model, so rows cannot affect each other. EXPECT is used rather than
// ASSERT so that one wrong message does not hide the rows after it.
void expect_errors(const std::vector<error_case> &cases, const std::string &hmm = "") {
  for (const error_case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_error(c.tables, hmm), c.expected);
  }
}

}  // namespace

// ------------------------------------------------------------------ gc levels

TEST(GcLevels, NumberedByRangeNotFileOrder) {
  // The same two levels are given in both file orders and must produce identical results: low gets
  // id 0 because its range starts at 0, even when high is written first.
  for (const std::string &block : {two_levels, std::string("gccontent:\nhigh 41 100\nlow 0 40\n:end\n")}) {
    model_files f(block, "");
    f.in->read_tables();
    const gccontent &gc = *f.in->gc;
    ASSERT_EQ(gc.n, 2);
    EXPECT_EQ(gc.from, (std::vector<int>{0, 41}));
    EXPECT_EQ(gc.to, (std::vector<int>{40, 100}));
    EXPECT_STREQ(f.in->dict->get_name(gc.name[0]), "low");
    EXPECT_EQ(f.in->dict->get_id("low", TYPE_GCCONTENT), 0);
    EXPECT_EQ(f.in->dict->get_id("high", TYPE_GCCONTENT), 1);
    // Compares pointers, not contents: the gc levels must refer to the reader's own dictionary.
    EXPECT_EQ(gc.dict, f.in->dict);
  }
  model_files single(one_level, "");
  single.in->read_tables();
  EXPECT_EQ(single.in->gc->n, 1);
}

TEST(GcLevels, BlockAndListErrors) {
  expect_errors({
      {"gap", "gccontent:\nlow 0 40\nhigh 42 100\n:end\n", "Non-adjacent gc content levels: 40%"},
      {"not up to 100", "gccontent:\nlow 0 40\nhigh 41 99\n:end\n", "Error in gc content levels"},
      {"not from 0", "gccontent: a 1 100 :end\n", "Error in gc content levels"},
      {"no levels", "gccontent:\n:end\n", "Error in gc content levels"},
      {"above 100", "gccontent: a 0 101 :end\n", "Incorrect range in gc content level specification"},
      {"negative bound", "gccontent: a -1 50 b 51 100 :end\n", "Incorrect range in gc content level specification"},
      // Without the empty-range check these levels would chain 0-40, 41-40, 41-100.
      {"empty range", "gccontent: a 0 40 e 41 40 b 41 100 :end\n",
       "Incorrect range in gc content level specification"},
      {"range fault before gap", "gccontent: a 0 10 b 20 30 c 31 200 :end\n",
       "Incorrect range in gc content level specification"},
      {"repeated level name", "gccontent: a 0 40 a 41 100 :end\n", "Identifier a is already present in dictionary"},
      {"not first", "frequency: f 1 * :end\n", "Keyword gccontent: expected on line 1 of file "},
      {"missing end", "gccontent: a 0 100\n", "Unexpected end of file "},
      {"star then level", two_levels + "frequency: f 0.5\n* high :end\n", at_line(6, "GC occurs multiple times")},
      {"level in two blocks", two_levels + "frequency: f 0.5 high :end\nfrequency: f 0.6 high :end\n",
       at_line(6, "GC occurs multiple times")},
      {"empty list", two_levels + "frequency: f 0.5\n\n:end\n", at_line(7, "No gc distribution specified")},
      {"table block takes one level, not a list", two_levels + "table: t * 0 :end\n",
       "Identifier * was not found in the dictionary"},
      {"list names a table", two_levels + "table: t low 0 :end\ntable: t high 0 :end\nfrequency: f 1 t :end\n",
       "Identifier t is associated with a different type"},
      {"list names a frequency", two_levels + "frequency: f 1 * :end\nfrequency: g 1 f :end\n",
       "Identifier f is associated with a different type"},
  });
}

// ---------------------------------------------------------- outer table file

TEST(TableFile, FrequenciesAndTablesOverTwoLevels) {
  // Covers the two ways to fill both levels: a star in one block, or one block for each level. The
  // two exon_end blocks must merge into one entry, as must the two intron blocks.
  const std::string file = two_levels +
                           "frequency: intron_stay 0.9 * :end\n"
                           "frequency: exon_end 0.02 low :end\n"
                           "frequency: exon_end 0.03 high :end\n"
                           "table: intron low 0 A 1 :end\n"
                           "table: intron high 0 C 1 :end\n";
  model_files f(file, "");
  f.in->read_tables();
  input &in = *f.in;
  ASSERT_EQ(in.tmpfreq.size(), 2u);
  // Ids count from 0 separately for each type, in order of first appearance, which is why intron
  // can be table 0 while intron_stay is frequency 0.
  EXPECT_EQ(in.dict->get_id("intron_stay", TYPE_FREQUENCY), 0);
  EXPECT_EQ(in.dict->get_id("exon_end", TYPE_FREQUENCY), 1);
  EXPECT_DOUBLE_EQ(value(in.tmpfreq[0][0]), 0.9);
  EXPECT_DOUBLE_EQ(value(in.tmpfreq[0][1]), 0.9);
  EXPECT_DOUBLE_EQ(value(in.tmpfreq[1][0]), 0.02);
  EXPECT_DOUBLE_EQ(value(in.tmpfreq[1][1]), 0.03);
  ASSERT_EQ(in.tables.size(), 1u);
  EXPECT_EQ(in.dict->get_id("intron", TYPE_TABLE), 0);
  EXPECT_STREQ(in.dict->get_name(in.tables[0]->name), "intron");
  // An order 0 table is looked up with a single base, so each index array has one element: 0 for A
  // and 1 for C.
  int a[] = {0}, c[] = {1};
  EXPECT_EQ(value(in.tables[0]->T[0][a]), 1.0);
  // A was given only for level low, so it must stay zero in level high; values must not leak
  // between levels.
  EXPECT_TRUE(in.tables[0]->T[1][a].zero());
  EXPECT_EQ(value(in.tables[0]->T[1][c]), 1.0);
}

TEST(TableFile, FrequencyValuesAboveOneAndTinyNegatives) {
  // Frequencies are not capped at 1, so 2.5 is kept as it stands. A negative value as small as
  // -1e-200 counts as zero, while -0.5 in the error rows below is refused.
  model_files f(one_level + "frequency: big 2.5 * :end\nfrequency: tiny -1e-200 * :end\n", "");
  f.in->read_tables();
  EXPECT_DOUBLE_EQ(value(f.in->tmpfreq[0][0]), 2.5);
  EXPECT_TRUE(f.in->tmpfreq[1][0].zero());
  // A file with nothing but gc levels is complete, and an empty HMM text is accepted with it.
  EXPECT_EQ(read_error(one_level), "");
}

TEST(TableFile, OuterGrammarAndCompletenessErrors) {
  // Defines the table for level low only, so any row that uses it with two_levels leaves level
  // high open.
  const std::string tab = "table: intron low 0 A 1 :end\n";
  // Completeness can only be judged once the whole file is read, so those messages have no line
  // number. Tables are checked before frequencies, even when the incomplete frequency comes first
  // in the text. Among frequencies the order is by byte value, not by declaration: B (66) is
  // reported before b (98) although b is declared first.
  expect_errors({
      {"capital keyword", two_levels + "Table: intron low 0 A 1 :end\n", at_line(5, "Invalid keyword")},
      {"second gc block", two_levels + "gccontent: x 0 100 :end\n", at_line(5, "Invalid keyword")},
      {"keyword last", two_levels + "frequency:\n", "Unexpected end of file "},
      {"negative frequency", two_levels + "frequency: f -0.5 * :end\n", "Negative probability -0.500000"},
      {"table level missing", two_levels + tab, "Table intron not completely specified"},
      {"frequency level missing", two_levels + "frequency: exon_end 0.02 low :end\n",
       "Element exon_end not completely specified"},
      {"tables reported first", two_levels + "frequency: a 1 low :end\n" + tab, "Table intron not completely specified"},
      {"byte order of names", two_levels + "frequency: b 1 low :end\nfrequency: B 1 low :end\n",
       "Element B not completely specified"},
      {"frequency block for a table", two_levels + tab + "frequency: intron 1 * :end\n",
       "Identifier intron is associated with a different type"},
      {"table block for a frequency", two_levels + "frequency: f 1 * :end\ntable: f low 0 :end\n",
       "Identifier f is associated with a different type"},
  });
}

// -------------------------------------------------------------- Markov tables

namespace {
// Element of level 0 of the first table at the bases (A C G T N) of s.
double table_value(input &in, const char *s) {
  // Turns the letters into indices 0 to 4 in the order A C G T N, so "CA" becomes {1, 0}. Only a
  // pointer is passed on, without a length, so s must have exactly as many letters as the table's
  // order plus one.
  std::vector<int> d;
  for (const char *c = s; *c; c++) d.push_back(std::string("ACGTN").find(*c));
  return value(in.tables[0]->T[0][d.data()]);
}
}  // namespace

TEST(MarkovTable, CountsBecomeConditionalProbabilitiesWithWildcards) {
  // The counts after A add up to 4, giving 0.25, 0.25, 0.5 and 0. N stands for the mean over the
  // four bases: AN is (0.25 + 0.25 + 0.5 + 0) / 4 = 0.25, NA is 0.25 / 4 = 0.0625, and NN is the
  // sum 1 over 16 cells. Contexts without counts, such as C and T, stay zero instead of causing a
  // division by zero.
  const std::string file = one_level + "table: t all 1\nAA 1 AC 1\nAG 2 AT 0\n:end\n";
  model_files f(file, "");
  f.in->read_tables();
  ASSERT_EQ(f.in->tables[0]->o, 1);
  struct cell {
    const char *at;
    double expected;
  };
  for (const cell &c : std::vector<cell>{{"AA", 0.25}, {"AC", 0.25}, {"AG", 0.5}, {"AT", 0}, {"CA", 0}, {"TT", 0},
                                         {"AN", 0.25}, {"NA", 0.0625}, {"NN", 0.25 / 4}, {"CN", 0}}) {
    SCOPED_TRACE(c.at);
    EXPECT_DOUBLE_EQ(table_value(*f.in, c.at), c.expected);
  }

  model_files raw(file, "");
  raw.in->normalize_tables = false;
  raw.in->read_tables();
  // Without normalization the counts stay as given, but the N entries are still averaged: AN is (1
  // + 1 + 2 + 0) / 4 = 1 and NG is 2 / 4 = 0.5.
  for (const cell &c : std::vector<cell>{{"AA", 1}, {"AG", 2}, {"AT", 0}, {"AN", 1}, {"NA", 0.25}, {"NG", 0.5}}) {
    SCOPED_TRACE(c.at);
    EXPECT_DOUBLE_EQ(table_value(*raw.in, c.at), c.expected);
  }
}

TEST(MarkovTable, LookupReadsTheSequenceWindow) {
  model_files f(one_level + "table: t all 2\nACG 3 ACT 1\n:end\n", "");
  f.in->read_tables();
  table &t = *f.in->tables[0];
  const signed char seq[] = {0, 1, 2, 3, 4};  // A C G T N
  // Context AC has counts 3 and 1, so ACG is 3 / 4.
  EXPECT_DOUBLE_EQ(value(t.t(seq, 0)), 0.75);
  const signed char ambiguous[] = {0, 1, 4};
  // With N as the last base the expected value is the mean after AC, (0.75 + 0.25) / 4 = 0.25.
  EXPECT_DOUBLE_EQ(value(t.t(ambiguous, 0)), 0.25);
  // Starting one base later the window is CGT, which has no entry and must give zero.
  EXPECT_TRUE(t.t(seq + 1, 0).zero());
}

TEST(MarkovTable, OrderZeroPartialStringsCaseAndTinyValues) {
  // Lower case c counts as C, and the tiny negative G counts as zero, so the sum is 4 and A and C
  // get 0.25 and 0.75. The table has five cells, one for each base plus N, whose mean is 1 / 4.
  model_files zero(one_level + "table: t all 0 A 1 c 3 G -1e-200 :end\n", "");
  zero.in->read_tables();
  EXPECT_EQ(zero.in->tables[0]->T[0].size, 5);
  EXPECT_DOUBLE_EQ(table_value(*zero.in, "A"), 0.25);
  EXPECT_DOUBLE_EQ(table_value(*zero.in, "C"), 0.75);
  EXPECT_TRUE(zero.in->tables[0]->T[0].a[2].zero());
  EXPECT_DOUBLE_EQ(table_value(*zero.in, "N"), 0.25);

  // Mixes upper and lower case with strings that start with a star. The same table without the
  // starred entries must come out the same, so those entries are parsed but do not change any
  // stored value.
  const std::string body = "AAA 1 AAC 2 acg 3 TTT 4 TTa 1 *A 3\n";
  model_files with(one_level + "table: t all 2 " + body + " *CG 2 :end\n", "");
  model_files without(one_level + "table: t all 2 AAA 1 AAC 2 ACG 3 TTT 4 TTA 1 :end\n", "");
  with.in->read_tables();
  without.in->read_tables();
  const matrix<number> &a = with.in->tables[0]->T[0], &b = without.in->tables[0]->T[0];
  ASSERT_EQ(a.size, b.size);
  // Compares every cell exactly, N entries included. Sizes are asserted first so that the loop
  // cannot run past the smaller matrix.
  for (int i = 0; i < a.size; i++) EXPECT_EQ(a.a[i], b.a[i]) << i;
}

TEST(MarkovTable, BlockErrors) {
  const std::string t = one_level + "table: t all ";
  // Starred strings are still checked although they add nothing: they need at least one base,
  // known letters, a length that fits the order, and a value that is not negative. The unknown
  // level row cuts the four characters "all " off the prefix to put another level name in its
  // place.
  expect_errors({
      {"negative order", t + "\n-1 :end\n", at_line(3, "Order of table must be at least 0")},
      {"order 13", t + "13 :end\n", at_line(2, "Order of table must be at most 12")},
      {"second block same level", t + "0 A 1 :end\ntable: t all 0 A 1 :end\n",
       at_line(3, "Table with this gc already exists")},
      {"different orders", two_levels + "table: t low 1 :end\ntable: t high\n2 :end\n",
       at_line(7, "Table created with two different orders")},
      {"short string", t + "2\nAC 1 :end\n", at_line(3, "String has different length than order+1")},
      {"N in string", t + "1 AN 1 :end\n", at_line(2, "String contains unknown character")},
      {"partial too long", t + "2 *ACG 1 :end\n", at_line(2, "String is too long compared to order")},
      {"partial at order 0", t + "0 *A 1 :end\n", at_line(2, "String is too long compared to order")},
      {"partial unknown", t + "2 *AX 1 :end\n", at_line(2, "String contains unknown character")},
      {"partial without bases", t + "2 * 1 :end\n", at_line(2, "Partial string must contain at least one base")},
      {"negative value", t + "0 A -0.5 :end\n", "Negative probability -0.500000"},
      {"negative partial value", t + "1 *A -0.5 :end\n", "Negative probability -0.500000"},
      {"unknown level", t.substr(0, t.size() - 4) + "mid 0 :end\n",
       "Identifier mid was not found in the dictionary"},
      {"missing value", t + "0 A\n:end\n", "Real number expected on line 3 in token ':end' of file "},
  });
}

// ------------------------------------------------------- length distributions

namespace {
// One length distribution and the values expected after reading. The expected list starts at index
// 0 in the vector, so entry k - 1 belongs to length k, and its size is the length left after the
// shift rather than the m written in the text.
struct dist_case {
  const char *what;
  std::string body;  // after the gc list
  bool normalize;
  int m;
  std::vector<double> L;  // L[1..m]
};
}  // namespace

TEST(Distribution, ExplicitValuesTailAndShift) {
  // The shift drops values from the front and at least one is kept: 3 values minus 1 leaves 2, and
  // 2 minus 3 leaves 1. Normalizing includes the geometric tail, last x g / (1 - g). For 1 1 with
  // g = 0.5 the tail is 1, so the total is 3 and each value becomes 1/3. Shifting past the list
  // continues the tail: 1 x 0.5 x 0.5 = 0.25, whose own tail is also 0.25, so the normalized value
  // is 0.5.
  std::vector<dist_case> cases = {
      {"no tail", "3 g: 0 m: 3 minus: 0 1 2 1", true, 3, {0.25, 0.5, 0.25}},
      {"tail mass", "1 g: 0.5 m: 2 minus: 0 1 1", true, 2, {1.0 / 3, 1.0 / 3}},
      {"shift", "1 g: 0 m: 3 minus: 1 0.2 0.3 0.5", true, 2, {0.375, 0.625}},
      {"shift beyond the list", "1 g: 0.5 m: 2 minus: 3 1 1", true, 1, {0.5}},
      {"raw values shifted", "1 g: 0.5 m: 3 minus: 1 2 4 8", false, 2, {4, 8}},
      {"raw geometric extension", "1 g: 0.5 m: 2 minus: 3 1 1", false, 1, {0.25}},
  };
  for (const dist_case &c : cases) {
    SCOPED_TRACE(c.what);
    model_files f(two_levels + "distribution: d low high period: " + c.body + " :end\n", "");
    f.in->normalize_tables = c.normalize;
    f.in->read_tables();
    const distribution &d = *f.in->distrib[0];
    ASSERT_EQ(d.m, c.m);
    // Both levels are named in one block, so each must hold the full set of values.
    for (int level = 0; level < 2; level++) {
      // One element more than the kept length, because lengths count from 1; the element at 0 is
      // present and must be zero.
      ASSERT_EQ(d.L[level].size(), static_cast<size_t>(c.m + 1));
      EXPECT_TRUE(d.L[level][0].zero());
      for (int k = 1; k <= c.m; k++) EXPECT_DOUBLE_EQ(value(d.L[level][k]), c.L[k - 1]) << k;
    }
  }
}

TEST(Distribution, LevelsFromSeveralBlocks) {
  model_files f(two_levels +
                    "distribution: d low period: 3 g: 0.5 m: 2 minus: 0 1 1 :end\n"
                    "distribution: d high period: 3 g: 0 m: 4 minus: 2 1 1 1 3 :end\n",
                "");
  // The two blocks give m as 2 and 4, yet they agree, because only the length after the shift has
  // to match: 2 - 0 and 4 - 2 are both 2. Each level keeps its own g. Level high drops 1 1 and
  // normalizes 1 3 to 0.25 and 0.75.
  f.in->read_tables();
  const distribution &d = *f.in->distrib[0];
  EXPECT_EQ(d.period, 3);
  EXPECT_EQ(d.m, 2);
  EXPECT_DOUBLE_EQ(value(d.g[0]), 0.5);
  EXPECT_TRUE(d.g[1].zero());
  EXPECT_DOUBLE_EQ(value(d.L[0][1]), 1.0 / 3);
  EXPECT_DOUBLE_EQ(value(d.L[1][1]), 0.25);
  EXPECT_DOUBLE_EQ(value(d.L[1][2]), 0.75);
  // Three periods: L[m] x g, the first period of the tail.
  EXPECT_DOUBLE_EQ(value(d.L[0][2] * d.g[0]), 1.0 / 6);
}

TEST(Distribution, BlockErrors) {
  const std::string d = one_level + "distribution: d all period: ";
  // In the kept length row both blocks say m: 2, but the shift of 1 leaves one value against two.
  // In the overflow row 100000 x 100000 is 10000000000, above the limit of 1000000000. In the zero
  // mass row g is 0 and the shift passes the list, so the only kept value is 0 and there is
  // nothing to divide by. The huge m is within the limit, and reading stops at :end where the
  // second value should be.
  expect_errors({
      {"period 0", d + "0 g: 0 m: 1 minus: 0 1 :end\n",
       at_line(2, "Distribution value 'period' should be at least 1")},
      {"g 1", d + "1 g: 1 m: 1 minus: 0 1 :end\n", at_line(2, "Geometric coeficient must be less than 1")},
      {"g negative", d + "1 g: -0.1 m: 1 minus: 0 1 :end\n", "Negative probability -0.100000"},
      {"m 0", d + "1 g: 0 m: 0 minus: 0 :end\n", at_line(2, "Distribution value 'm' should be at least 1")},
      {"m*period overflows", d + "100000 g: 0 m: 100000 minus: 0 :end\n",
       at_line(2, "Distribution value m*period must be at most 1000000000")},
      {"minus negative", d + "1 g: 0 m: 1 minus: -1 1 :end\n",
       at_line(2, "Distribution value 'minus' should be non-negative")},
      {"period differs", two_levels + "distribution: d low period: 1 g: 0 m: 1 minus: 0 1 :end\n"
                                      "distribution: d high period: 2 g: 0 m: 1 minus: 0 1 :end\n",
       at_line(6, "Period or start of tail don't agree with other gc")},
      {"kept length differs", two_levels + "distribution: d low period: 1 g: 0 m: 2 minus: 0 1 1 :end\n"
                                           "distribution: d high period: 1 g: 0 m: 2 minus: 1 1 1 :end\n",
       at_line(6, "Period or start of tail don't agree with other gc")},
      {"missing keyword", d + "1\nm: 1 minus: 0 1 :end\n", "Keyword g: expected on line 3 of file "},
      {"too many values", d + "1 g: 0 m: 1 minus: 0 1 2 :end\n", "Keyword :end expected on line 2 of file "},
      {"too few values", d + "1 g: 0 m: 2 minus: 0 1 :end\n",
       "Real number expected on line 2 in token ':end' of file "},
      {"zero mass", d + "1 g: 0 m: 2 minus: 3 1 1 :end\n", "Division by zero in number"},
      {"huge m fails at the end of the file", d + "1 g: 0 m: 900000000 minus: 0 1 :end\n",
       "Real number expected on line 2 in token ':end' of file "},
  });
}

TEST(Distribution, LongShiftBeyondTheList) {
  model_files f(one_level + "distribution: d all period: 1 g: 0.5 m: 1 minus: 20000000 1 :end\n", "");
  f.in->read_tables();
  // The unnormalized value is 0.5 to the power 20000000, far below what a double can hold, and its
  // tail has the same mass, so the normalized share is one half. Passing through a plain double
  // would give 0 and lose it. The tolerance allows for digits lost at such an exponent.
  EXPECT_NEAR(value(f.in->distrib[0]->L[0][1]), 0.5, 1e-6);
}

// ------------------------------------------------------------------- profiles

TEST(Profile, ItemsPerLevelWeightsAndMatrices) {
  // Level low mixes all three item kinds in one block, and level high has a single external item.
  // Items are numbered in the order they are written, and a level may have a different number of
  // them.
  model_files f(two_levels +
                    "profile: p low length: 2\n"
                    "string: 1 Ca\n"
                    "pwm: 3 A 0 2 C 0 2 c 1 5 G 1 1 G 1 3 :end\n"
                    "external: 4 E -3\n"
                    ":end\n"
                    "profile: p high length: 2 external: 0 x 1 :end\n",
                "");
  f.in->read_tables();
  const profile &p = *f.in->profiles[0];
  EXPECT_EQ(p.l, 2);
  ASSERT_EQ(p.n, (std::vector<int>{3, 1}));
  // Weights normalized to 1/8, 3/8, 4/8.
  EXPECT_DOUBLE_EQ(value(p.e[0][0]), 0.125);
  EXPECT_DOUBLE_EQ(value(p.e[0][1]), 0.375);
  EXPECT_DOUBLE_EQ(value(p.e[0][2]), 0.5);
  // String item: one at the pattern base, zero elsewhere.
  EXPECT_EQ(value(p.T[0][0][0][1]), 1.0);
  EXPECT_TRUE(p.T[0][0][0][0].zero());
  EXPECT_EQ(value(p.T[0][0][1][0]), 1.0);
  // Pwm item: each position over its own sum; a later triple overwrites.
  EXPECT_DOUBLE_EQ(value(p.T[0][1][0][0]), 0.5);
  EXPECT_DOUBLE_EQ(value(p.T[0][1][0][1]), 0.5);
  EXPECT_TRUE(p.T[0][1][0][2].zero());
  // Position 1 has C 5 and G given twice. The later G 3 replaces the 1, so the sum is 8 and the
  // shares are 5/8 and 3/8; adding the two G values would give 5/9 instead.
  EXPECT_DOUBLE_EQ(value(p.T[0][1][1][1]), 0.625);
  EXPECT_DOUBLE_EQ(value(p.T[0][1][1][2]), 0.375);
  EXPECT_EQ(p.external[0], (std::vector<bool>{false, false, true}));
  // Items that are not external still take a slot in the label and offset lists, filled with 'x'
  // and 0, so that one item index works for all the lists.
  EXPECT_EQ(p.external_label[0], (std::vector<char>{'x', 'x', 'E'}));
  EXPECT_EQ(p.external_offset[0], (std::vector<int>{0, 0, -3}));
  // An external item has no base values of its own, so its cells stay zero.
  EXPECT_TRUE(p.T[0][2][1][3].zero());
  // Level high: one external item of weight 0 (sum 0, not normalized).
  EXPECT_TRUE(p.e[1][0].zero());
  EXPECT_EQ(p.external_offset[1][0], 1);
}

TEST(Profile, RawValuesWithoutNormalizationAndSharedItemsAcrossLevels) {
  // The star must copy both items to each level. Without normalization the weights 2 and 6 and the
  // matrix values 2 and 2 are kept, where normalizing would give 0.25, 0.75, 0.5 and 0.5.
  model_files f(two_levels + "profile: p * length: 1 pwm: 2 A 0 2 C 0 2 :end string: 6 T :end\n", "");
  f.in->normalize_tables = false;
  f.in->read_tables();
  const profile &p = *f.in->profiles[0];
  for (int level = 0; level < 2; level++) {
    ASSERT_EQ(p.n[level], 2);
    EXPECT_DOUBLE_EQ(value(p.e[level][0]), 2);
    EXPECT_DOUBLE_EQ(value(p.e[level][1]), 6);
    EXPECT_DOUBLE_EQ(value(p.T[level][0][0][0]), 2);
    EXPECT_DOUBLE_EQ(value(p.T[level][0][0][1]), 2);
  }
}

// A weight array: values by window position and context, each context's
// bases over their own sum; positions before the order use the shorter
// context; N entries hold the mean over the four bases.
TEST(Profile, WeightArrayValuesByPositionAndContext) {
  // After the item's weight and order come triples of string, position and value. The position is
  // that of the last base in the string, so "AC 1 3" means C at position 1 after A at position 0.
  // Position 0 has no base before it, so an order 1 array takes a single letter there.
  model_files f(one_level +
                    "profile: p all length: 3\n"
                    "wam: 1 1 A 0 3 C 0 1 AA 1 1 AC 1 3 CG 1 2 ca 2 4 :end\n"
                    "wam: 3 0 A 0 2 C 0 2 :end\n"
                    ":end\n",
                "");
  f.in->read_tables();
  const profile &p = *f.in->profiles[0];
  ASSERT_EQ(p.order[0], (std::vector<int>{1, 0}));
  // Each of the three positions gets 5 x 5 = 25 cells, including position 0, which uses only the
  // one-letter entries.
  ASSERT_EQ(p.W[0][0].size(), 3u * 25);
  // Computes the flat index by reading the string as a base 5 number with N as 4, then adding 25
  // cells for each position. "CG" at position 1 is 25 + 1 x 5 + 2 = 32.
  auto w = [&](int pos, const char *s) {
    int idx = 0;
    for (const char *c = s; *c; c++) idx = idx * 5 + (*c == 'N' ? 4 : char_to_number(*c));
    return value(p.W[0][0][pos * 25 + idx]);
  };
  // At position 1 the contexts A and C each sum to 1 after normalizing, so NN is 2 / 16 = 0.125.
  // NA is 0.25 / 4, because only context A has a value for A. G has no values, so GA is zero.
  const struct {
    int pos;
    const char *s;
    double v;
  } cases[] = {
      {0, "A", 0.75}, {0, "C", 0.25}, {0, "G", 0}, {0, "N", 0.25},
      {1, "AA", 0.25}, {1, "AC", 0.75}, {1, "CG", 1}, {1, "GA", 0},
      {1, "NA", 0.25 / 4}, {1, "NC", 0.75 / 4}, {1, "AN", 0.25}, {1, "NN", 0.125},
      {2, "CA", 1}, {2, "CN", 0.25},
  };
  for (const auto &c : cases) EXPECT_DOUBLE_EQ(w(c.pos, c.s), c.v) << c.pos << " " << c.s;
  // Order 0 is a weight matrix.
  EXPECT_TRUE(p.W[0][1].empty());
  EXPECT_DOUBLE_EQ(value(p.T[0][1][0][0]), 0.5);
  EXPECT_TRUE(p.T[0][0][0][0].zero());
  EXPECT_DOUBLE_EQ(value(p.e[0][0]), 0.25);

  model_files raw(one_level + "profile: p all length: 2 wam: 2 1 A 0 3 AC 1 5 :end :end\n", "");
  raw.in->normalize_tables = false;
  raw.in->read_tables();
  EXPECT_DOUBLE_EQ(value(raw.in->profiles[0]->W[0][0][0]), 3);
  // AC at position 1 lies in the second group of 25 cells, at 0 x 5 + 1 within it.
  EXPECT_DOUBLE_EQ(value(raw.in->profiles[0]->W[0][0][25 + 1]), 5);
}

TEST(Profile, BlockErrors) {
  const std::string p = one_level + "profile: p all length: ";
  // Positions run from 0 to the length minus 1, so 2 is refused for length 2. Matrix items have
  // their own :end besides the one that closes the block, so a single :end leaves the profile open
  // until the text runs out. A weight array string must have min(position, order) + 1 letters: for
  // order 1 that is two at position 1 and one at position 0, which makes both "C 1" and "AC 0"
  // errors.
  expect_errors({
      {"length 0", p + "0 string: 1 A :end\n", at_line(2, "Length of profile must be at least 1")},
      {"huge length", p + "1000001 :end\n", at_line(2, "Length of profile must be at most 1000000")},
      {"two lengths", two_levels + "profile: p low length: 2 string: 1 AC :end\n"
                                   "profile: p high length: 3 string: 1 ACG :end\n",
       at_line(6, "Profile created with two different lengths")},
      {"pattern length", p + "2\nstring: 1 ACG :end\n", at_line(3, "Pattern does not have specified length")},
      {"pattern character", p + "2 string: 1 AN :end\n", at_line(2, "Pattern contains illegal character")},
      {"specifier of two characters", p + "2 pwm: 1 AC 0 1 :end :end\n", at_line(2, "Illegal character specifier")},
      {"specifier N", p + "2 pwm: 1\nN 0 1 :end :end\n", at_line(3, "Illegal character specifier")},
      {"position at length", p + "2 pwm: 1 A 2 1 :end :end\n", at_line(2, "Illegal position specifier")},
      {"negative position", p + "2 pwm: 1 A -1 1 :end :end\n", at_line(2, "Illegal position specifier")},
      {"label", p + "2 external: 1 Z 0 :end\n", at_line(2, "Illegal label")},
      {"keyword", p + "2 matrix: 1 :end\n", at_line(2, "Unknown keyword")},
      {"no items", p + "2\n:end\n", at_line(3, "Empty profile is not allowed")},
      {"negative pwm value", p + "1 pwm: 1 A 0 -1 :end :end\n", "Negative probability -1.000000"},
      {"pwm item closes the block too", p + "1 pwm: 1 A 0 1 :end\n", "Unexpected end of file "},
      {"weight array order -1", p + "2 wam: 1 -1 :end :end\n", at_line(2, "Order of weight array must be at least 0")},
      {"weight array order 6", p + "2 wam: 1\n6 :end :end\n", at_line(3, "Order of weight array must be at most 5")},
      {"weight array base N", p + "2 wam: 1 1 AN 1 1 :end :end\n", at_line(2, "String contains unknown character")},
      {"weight array position", p + "2 wam: 1 1 AC 2 1 :end :end\n", at_line(2, "Illegal position specifier")},
      {"weight array context too short", p + "2 wam: 1 1 C 1 1 :end :end\n",
       at_line(2, "String length does not fit position and order")},
      {"weight array context before the window", p + "2 wam: 1 1 AC 0 1 :end :end\n",
       at_line(2, "String length does not fit position and order")},
      {"weight array long string", p + "2 wam: 1 1 ACGTACGTACGTACGTACGT 1 1 :end :end\n",
       at_line(2, "String length does not fit position and order")},
      {"weight array value beyond doubles", p + "2 wam: 1 1 A 0 1e999 :end :end\n",
       at_line(2, "Weight array value must be finite")},
      {"negative weight array value", p + "2 wam: 1 1 AG 1 -2 :end :end\n", "Negative probability -2.000000"},
      {"weight array item closes the block too", p + "1 wam: 1 1 A 0 1 :end\n", "Unexpected end of file "},
  });
  // A second block with the same length may have another number of items.
  EXPECT_EQ(read_error(two_levels + "profile: p low length: 1 string: 1 A :end\n"
                                    "profile: p high length: 1 string: 1 A string: 1 C :end\n"),
            "");
}

// ------------------------------------------------------------------- HMM file

namespace {
// Declaration order matters: it gives stay, enter, leave and begin the ids 0 to 3 and the four
// tables the ids 0 to 3, and the HMM tests compare against these numbers. The text is built from
// one_level while the program starts up, so it must stay below that definition in the same source
// file.
const std::string hmm_tables = one_level + R"(frequency: stay 0.9 * :end
frequency: enter 0.1 * :end
frequency: leave 0.5 * :end
frequency: begin 1 * :end
table: ig_tab all 0 :end
table: c1_tab all 0 :end
table: c2_tab all 0 :end
table: c3_tab all 0 :end
distribution: cds_len * period: 3 g: 0 m: 1 minus: 0 1 :end
profile: sig * length: 2 string: 1 AG :end
)";
}

TEST(HmmFile, WorkedExample) {
  // The names c1 to c3 are first mentioned in the cds statement, before their own state lines, and
  // a state gets its id at first mention. The order is therefore ig 0, cds 1, c1 2, c2 3, c3 4.
  model_files f(hmm_tables, R"(state ig A x ig_tab
state cds C cds_len c1 c2 c3
state c1 A 0 c1_tab
state c2 A 1 c2_tab
state c3 A 2 c3_tab
transition ig ig stay
transition ig c1 enter
transition c3 ig leave * stay
start ig begin
)");
  f.in->read_tables();
  f.in->read_states();
  input &in = *f.in;
  const std::vector<statetemp> &s = in.states;
  ASSERT_EQ(s.size(), 5u);
  const char *names[] = {"ig", "cds", "c1", "c2", "c3"};
  const char types[] = {'A', 'C', 'A', 'A', 'A'};
  const char *labels[] = {"x", "", "0", "1", "2"};
  // Substates point back to state 1, cds; -1 marks a state that belongs to no composite.
  const int superstates[] = {-1, -1, 1, 1, 1};
  // Each number is an index among objects of the kind the state uses. Both ig and cds have 0,
  // since one refers to table 0 and the other to distribution 0, while c1 to c3 use tables 1 to 3.
  const int infos[] = {0, 0, 1, 2, 3};
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(names[i]);
    EXPECT_STREQ(in.dict->get_name(s[i].name), names[i]);
    EXPECT_EQ(in.dict->get_id(names[i], TYPE_STATE), i);
    EXPECT_EQ(s[i].type, types[i]);
    EXPECT_EQ(s[i].label, labels[i]);
    EXPECT_EQ(s[i].superstate, superstates[i]);
    EXPECT_EQ(s[i].info, infos[i]);
    EXPECT_EQ(s[i].defined_freq(), i == 0);
  }
  EXPECT_EQ(s[1].states, (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(s[0].freq, (std::vector<int>{3}));
  ASSERT_EQ(in.edges.size(), 3u);
  const int from[] = {0, 0, 4}, to[] = {0, 2, 0};
  // Edges keep the ids of their factors, not a product: "leave * stay" is stored as 2 and then 0.
  // The multiplication is left to model assembly.
  const std::vector<int> freq[] = {{0}, {1}, {2, 0}};
  for (int e = 0; e < 3; e++) {
    EXPECT_EQ(in.edges[e].from, from[e]);
    EXPECT_EQ(in.edges[e].to, to[e]);
    EXPECT_EQ(in.edges[e].freq, freq[e]);
  }
}

TEST(HmmFile, AcceptedForms) {
  // Collects the lenient forms: state types in lower case, a composite without substates, a
  // statement continued on the next line, a star after the last factor, and a state that is
  // mentioned but never declared.
  model_files f(hmm_tables,
                "state s b AG sig\n"
                "state cds c cds_len\n"
                "transition\ns later stay *\n"
                "start s\n");
  f.in->read_tables();
  f.in->read_states();
  const std::vector<statetemp> &s = f.in->states;
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].type, 'B');
  EXPECT_EQ(s[0].label, "AG");
  EXPECT_EQ(s[0].info, 0);
  EXPECT_EQ(s[1].type, 'C');
  EXPECT_TRUE(s[1].states.empty());
  EXPECT_EQ(s[2].type, 'X');  // only mentioned
  EXPECT_EQ(f.in->edges[0].to, 2);
  EXPECT_EQ(f.in->edges[0].freq, (std::vector<int>{0}));
  // "start s" gives no frequency. The state still counts as having a start, only with an empty
  // factor list, so the two checks together tell this from a state without a start statement.
  EXPECT_TRUE(s[0].defined_freq());
  EXPECT_TRUE(s[0].freq.empty());
  EXPECT_EQ(read_error(hmm_tables, ""), "");
}

TEST(HmmFile, StatementErrors) {
  // Line numbers here count from the start of the HMM text, not from the tables. A substate list
  // ends with its line, so c1 on the next line is read as a keyword. Factors have to be joined by
  // a star. In the label row the space after \xa9 also ends the hex escape, so it must stay.
  std::vector<std::pair<std::string, std::string>> cases = {
      {"state a A x ig_tab\nstate a A x ig_tab\n", at_line(2, "Two states with the same name")},
      {"state a AB x ig_tab\n", at_line(1, "Invalid state type")},
      {"state a D x ig_tab\n", at_line(1, "Invalid state type")},
      {"state a A xy ig_tab\n", at_line(1, "States of type A need label of length 1")},
      {"state a B x\xc3\xa9 sig\n", at_line(1, "Invalid label character")},
      {"state cds C cds_len c1 c1\n", "State included twice as substate"},
      {"state cds C cds_len c1\nstate cds2 C cds_len c1\n", "State included twice as substate"},
      {"start a begin\nstart a\n", at_line(2, "Start frequency for this state already defined")},
      {"end a begin\nend a\n", at_line(2, "End frequency for this state already defined")},
      {"transition a b stay enter\n", "Keyword * expected on line 1 of file "},
      {"State a A x ig_tab\n", at_line(1, "Unknown keyword")},
      {"state cds C cds_len\nc1 c2\n", at_line(2, "Unknown keyword")},
      {"state a A x nope\n", "Identifier nope was not found in the dictionary"},
      {"state a A x sig\n", "Identifier sig is associated with a different type"},
      {"state a B xy ig_tab\n", "Identifier ig_tab is associated with a different type"},
      {"state cds C ig_tab\n", "Identifier ig_tab is associated with a different type"},
      {"transition stay a\n", "Identifier stay is associated with a different type"},
      {"transition a b sig\n", "Identifier sig is associated with a different type"},
      {"state a A\n", "Unexpected end of file "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    // The table text is the same valid one in every row, so any message must come from the HMM
    // text.
    EXPECT_EQ(read_error(hmm_tables, c.first), c.second);
  }
}

// ------------------------------------------------------------- model assembly

TEST(ModelAssembly, WorkedExampleLayout) {
  model_files f(hmm_tables, R"(state ig A x ig_tab
state cds C cds_len c1 c2 c3
state c1 A 0 c1_tab
state c2 A 1 c2_tab
state c3 A 2 c3_tab
state s B ab sig
transition ig ig stay
transition ig c1 enter
transition c3 ig leave * stay
transition c3 s
transition s ig
start ig begin
start cds
)");
  // init_hmm does the reading itself, so neither read call comes before it. It hands over a raw
  // pointer that the caller must delete, hence the unique_ptr.
  std::unique_ptr<hmm> h(f.in->init_hmm(true));
  ASSERT_EQ(h->m, 5);
  ASSERT_EQ(h->cm, 3);
  const std::vector<state> &s = h->states;
  // The assembled order differs from the file: the substates of the composite come first, then the
  // other states. The composite cds has no entry of its own; its substates take type C and refer
  // to it by name.
  const char *names[] = {"c1", "c2", "c3", "ig", "s"};
  const char types[] = {'C', 'C', 'C', 'A', 'B'};
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(names[i]);
    EXPECT_STREQ(h->dict.get_name(s[i].name), names[i]);
    EXPECT_EQ(s[i].type, types[i]);
  }
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(s[i].N, 3);
    // In a cycle of three, (i + 2) % 3 is one step back and (i + 1) % 3 one step forward, so c1
    // and c3 are neighbours.
    EXPECT_EQ(s[i].p, (i + 2) % 3);
    EXPECT_EQ(s[i].n, (i + 1) % 3);
    EXPECT_EQ(s[i].p_period, i);  // period 3 around a cycle of 3
    EXPECT_STREQ(h->dict.get_name(s[i].superstate), "cds");
    EXPECT_EQ(s[i].m, 1);
    EXPECT_EQ(s[i].period, 3);
    EXPECT_EQ(s[i].L, h->objects.distrib[0]);
    // Offset by one because ig_tab was declared first and is table 0.
    EXPECT_EQ(s[i].T, h->objects.tables[i + 1]);
    EXPECT_EQ(s[i].P, nullptr);
  }
  EXPECT_EQ(s[4].l, 2);
  EXPECT_EQ(s[4].label, "ab");
  EXPECT_EQ(s[4].P, h->objects.profiles[0]);
  // Only ig has a start weight that counts; its out-edges stay 0.9 and enter
  // 0.1 sum to 1; c3's out-edges leave x stay = 0.45 and 1 become 0.45/1.45, 1/1.45.
  EXPECT_DOUBLE_EQ(h->start[0][3].value(), 1.0);
  // The text also has "start cds", but a start on the composite gives no weight to any of its
  // substates.
  for (int i : {0, 1, 2, 4}) EXPECT_TRUE(h->start[0][i].zero());
  EXPECT_EQ(s[3].outedge, (std::vector<int>{3, 0}));
  EXPECT_DOUBLE_EQ(s[3].out[0][0].value(), 0.9);
  EXPECT_DOUBLE_EQ(s[3].out[0][1].value(), 0.1);
  // The transition from c3 to s has no factors and counts as weight 1 before normalizing, which is
  // where the 1 in 0.45 + 1 comes from.
  EXPECT_EQ(s[2].outedge, (std::vector<int>{3, 4}));
  EXPECT_NEAR(s[2].out[0][0].value(), 0.45 / 1.45, 1e-12);
  EXPECT_NEAR(s[2].out[0][1].value(), 1 / 1.45, 1e-12);
  // Incoming edges follow the order of the transition statements, from ig, c3 and s, and carry the
  // same normalized values as the outgoing side.
  EXPECT_EQ(s[3].inedge, (std::vector<int>{3, 2, 4}));
  EXPECT_NEAR(s[3].in[0][1].value(), 0.45 / 1.45, 1e-12);
  EXPECT_DOUBLE_EQ(s[3].in[0][2].value(), 1.0);
  EXPECT_EQ(s[0].inedge, (std::vector<int>{3}));
  EXPECT_DOUBLE_EQ(s[0].in[0][0].value(), 0.1);
  // Steps from one substate to the next inside a composite are not edges, so c2, which no
  // transition names, has none coming in.
  EXPECT_EQ(s[1].inedges, 0);
}

// Substates of two composites mentioned in interleaved order take
// interleaved indices, but each cycle stays within its own composite.
TEST(ModelAssembly, InterleavedSubstatesAndPeriodSteps) {
  // The substates are first mentioned in the order b1, a1, b2, a2, b3, since a2 appears in the
  // statement for x before b3 appears in the one for y. The plain state z comes before a2 in the
  // text but is placed after all the substates.
  model_files f(one_level + "table: t all 0 A 1 :end\n"
                            "distribution: p3 * period: 3 g: 0 m: 1 minus: 0 1 :end\n"
                            "distribution: p1 * period: 1 g: 0 m: 1 minus: 0 1 :end\n",
                "state b1 A x t\nstate a1 A x t\nstate b2 A x t\nstate z A x t\n"
                "state x C p3 a1 a2\nstate y C p1 b1 b2 b3\nstate a2 A x t\nstate b3 A x t\nstart z\n");
  std::unique_ptr<hmm> h(f.in->init_hmm(true));
  ASSERT_EQ(h->cm, 5);
  const char *names[] = {"b1", "a1", "b2", "a2", "b3", "z"};
  // Worked for b1 at index 0: its cycle is b1, b2, b3 at indices 0, 2, 4, so the step back leads
  // to 4 and the step forward to 2. For a1 at index 1 the cycle has two members, and both
  // directions lead to 3.
  const int p[] = {4, 3, 0, 1, 2}, n[] = {2, 3, 4, 1, 0}, N[] = {3, 2, 3, 2, 3};
  // Three steps back in a cycle of two is one step; period 1 is one step too.
  const int p_period[] = {4, 3, 0, 1, 2};
  for (int i = 0; i < 6; i++) EXPECT_STREQ(h->dict.get_name(h->states[i].name), names[i]);
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(h->states[i].p, p[i]);
    EXPECT_EQ(h->states[i].n, n[i]);
    EXPECT_EQ(h->states[i].N, N[i]);
    EXPECT_EQ(h->states[i].p_period, p_period[i]);
  }
}

// ---------------------------------------------------------------- size limits

// A shift of nearly 2^31 periods used to extend the tail one period at a
// time, billions of steps that made reading hang; the value now comes at once.
TEST(SizeLimits, TailShiftNearTheIntLimit) {
  // The one kept value lies at 1 + 2147483646 = 2147483647, the largest 32-bit int, so any further
  // addition in that type would overflow.
  model_files f(one_level + "distribution: d all period: 1 g: 0.5 m: 1 minus: 2147483646 4 :end\n", "");
  f.in->normalize_tables = false;
  f.in->read_tables();
  // The value is 4 x 0.5^2147483646, which no double can hold, so the check works on logarithms
  // throughout.
  double expected = log(4.0) + 2147483646.0 * log(0.5);
  // The expected logarithm is about -1.49e9, so the tolerance is relative; the minus sign makes it
  // positive.
  EXPECT_NEAR(f.in->distrib[0]->L[0][1].logvalue(), expected, 1e-9 * -expected);
}

// Tables, distributions and profiles draw on one budget of model values; the
// budget is checked before anything is allocated.
TEST(SizeLimits, ModelValueBudget) {
  const std::string too_large = "Model too large: more than 500000000 values in tables, distributions and profiles";
  // An order-12 table would need 5^13 numbers for one gc level.
  EXPECT_EQ(read_error(one_level + "table: t all 12 :end\n"), too_large);
  // Profile scratch matrices count while the block is read, so a block of
  // many long items stops at the first item over the budget.
  struct budget_case {
    // A small model together with a budget set by hand, so that the exact count can be tested
    // without large allocations.
    const char *what;
    std::string tables;
    long long budget;
    bool fits;
  };
  // Order 1 takes 5 x 5 = 25 values for each level, with the N cells included in the count.
  const std::string order1 = "table: t low 1 :end\ntable: t high 1 :end\n";  // 2 x 25 values
  // Each model is read twice, once with a budget equal to its count and once with one less. The
  // pair fixes the count exactly: a model that uses up the whole budget still fits.
  const std::vector<budget_case> cases = {
      {"two order-1 levels", two_levels + order1, 50, true},
      {"one value short", two_levels + order1, 49, false},
      {"distribution over both levels", two_levels + "distribution: d * period: 1 g: 0 m: 3 minus: 0 1 1 1 :end\n",
       12, true},  // (3 + 1) kept values, copied to 2 levels
      {"distribution one short", two_levels + "distribution: d * period: 1 g: 0 m: 3 minus: 0 1 1 1 :end\n", 11,
       false},
      {"profile scratch and levels", two_levels + "profile: p * length: 2 string: 1 AC string: 1 GT :end\n", 48,
       true},  // 2 items x 2 x 4 scratch, then 2 levels x 16
      {"profile one short", two_levels + "profile: p * length: 2 string: 1 AC string: 1 GT :end\n", 47, false},
  };
  for (const budget_case &c : cases) {
    SCOPED_TRACE(c.what);
    model_files f(c.tables, "");
    // Must be set before reading, because the count is checked as the blocks are read.
    f.in->max_model_values = c.budget;
    const std::string msg = error_of([&] { f.in->read_tables(); });
    EXPECT_EQ(msg, c.fits ? NO_ERROR : "Model too large: more than " + std::to_string(c.budget) +
                                     " values in tables, distributions and profiles");
  }
}

// A composite whose period is near the limit of m*period used to walk its
// substate cycle once per base of the period (a billion steps per substate).
TEST(SizeLimits, HugePeriodCycleWalk) {
  // With m = 1 the product m x period is 999999998, just inside the limit of 1000000000, so the
  // distribution itself is accepted. The period is not a multiple of 3, so a result that wrongly
  // lands back on the same substate is noticed.
  model_files f(one_level + "frequency: f 1 * :end\ntable: t all 0 A 1 C 1 G 1 T 1 :end\n"
                            "distribution: d * period: 999999998 g: 0 m: 1 minus: 0 1 :end\n",
                "state c C d c1 c2 c3\nstate c1 A x t\nstate c2 A x t\nstate c3 A x t\n"
                "state a A x t\nstart a f\ntransition a c1 f\ntransition c3 a f\n");
  hmm *model = f.in->init_hmm(true);
  // 999999998 = 3 * 333333332 + 2: two steps back along the cycle.
  for (int i = 0; i < 3; i++) EXPECT_EQ(model->states[i].p_period, model->states[model->states[i].p].p);
  delete model;
}
