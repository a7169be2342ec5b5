#include "advisor.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <cstring>
#include <string>
#include <vector>

#include "readseq.h"
#include "shared.h"
#include "text_stream.h"
#include "error_of.h"

namespace {

const char *example_header = "profiles:\n0: b e :end\n1: 012 345 :end\n:end\n";

// Reads one record of text for a sequence of nn bases at offset 1, as the
// driver does, and returns the record's name.
std::string read_record(advisor &adv, FILE *f, int nn) {
  char name[MAX_NAME_LENGTH];
  adv.init_array(nn + 1);
  adv.read_sequence(f, nn, 1, name);
  return name;
}

double prob(const advisor &adv, int col, char label) { return adv.get_number(col, label).value(); }

}  // namespace

TEST(Advisor, ExampleRecordWithDefaultProfile) {
  stream_ptr f = text_stream(std::string(">seq1\n") + example_header + "default: 1 0.2 0.3\n4 0 0.9 0.0\n-1\n");
  advisor adv(false);
  EXPECT_EQ(read_record(adv, f.get(), 10), ">seq1");
  EXPECT_EQ(adv.n, 11);
  for (int col = 1; col <= 10; col++) {
    SCOPED_TRACE(col);
    for (int lab = 0; lab < TRUE_LAB_NUM; lab++) {
      char c = label2char[lab];
      double expected;
      if (col == 5)  // base 4, 0-based
        expected = c == 'b' ? 0.9 : c == 'e' ? 0.0 : 0.1 / 17;
      else
        expected = strchr("012", c) ? 0.2 / 3 : strchr("345", c) ? 0.3 / 3 : 0.5 / 13;
      EXPECT_NEAR(prob(adv, col, c), expected, 1e-12) << c;
    }
  }
  EXPECT_TRUE(adv.get_number(5, 'e').zero());
  // Outside the sequence, and for labels outside the alphabet: probability 1.
  for (int col : {-5, -1, 0, 11, 1000}) EXPECT_EQ(adv.get_number(col, 'b').logvalue(), 0.0) << col;
  for (char c : {'k', 'P', 'z', '\0'}) EXPECT_EQ(adv.get_number(5, c).logvalue(), 0.0) << c;
  // A view at an offset reads the same columns.
  advisor_part part(&adv, 3);
  EXPECT_NEAR(part.get_number(2, 'b').value(), 0.9, 1e-12);
  EXPECT_EQ(part.get_number(-4, 'b').logvalue(), 0.0);
  // Profile offsets may be any int; the view's position plus such an offset
  // used to overflow. Beyond the int range there is no evidence either.
  EXPECT_EQ(part.get_number(INT_MAX, 'b').logvalue(), 0.0);
  EXPECT_EQ(advisor_part(&adv, -3).get_number(INT_MIN, 'b').logvalue(), 0.0);
  EXPECT_NEAR(advisor_part(&adv, INT_MAX).get_number(5 - INT_MAX, 'b').value(), 0.9, 1e-12);
}

TEST(Advisor, ValueListsEndInEveryAllowedWay) {
  struct row {
    const char *what;
    std::string values;
    int nn;
    std::vector<double> b;  // probability of label b at bases 0..nn-1
  };
  const double rest = 0.5 / 13;  // b under the default profile
  const std::vector<row> rows = {
      {"-1 right after the header", "-1\n", 3, {rest, rest, rest}},
      {"sequence length as the end", "1 0 0.4 0\n3\n", 3, {rest, 0.4, rest}},
      {"explicit last position", "0 0 0.4 0 2 0 0.7 0.1\n", 3, {0.4, rest, 0.7}},
      {"entries spread over lines", "1\n0\n0.25\n0.5\n", 2, {rest, 0.25}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    stream_ptr f = text_stream(std::string(">s\n") + example_header + "default: 1 0.2 0.3\n" + r.values);
    advisor adv(false);
    read_record(adv, f.get(), r.nn);
    for (int i = 0; i < r.nn; i++) EXPECT_NEAR(prob(adv, i + 1, 'b'), r.b[i], 1e-12) << i;
  }
}

TEST(Advisor, NoDefaultNeedsOneEntryPerPosition) {
  stream_ptr f = text_stream(std::string(">s\n") + example_header + "nodefault:\n0 0.5 0.25\n1 0.3 0.6\n0 0 0\n");
  advisor adv(false);
  read_record(adv, f.get(), 3);
  EXPECT_NEAR(prob(adv, 1, 'b'), 0.5, 1e-12);
  EXPECT_NEAR(prob(adv, 1, 'x'), 0.25 / 17, 1e-12);
  EXPECT_NEAR(prob(adv, 2, '1'), 0.1, 1e-12);
  EXPECT_NEAR(prob(adv, 2, 'x'), 0.1 / 13, 1e-12);
  EXPECT_NEAR(prob(adv, 3, 'x'), 1.0 / 17, 1e-12);
  EXPECT_TRUE(adv.get_number(3, 'b').zero());
}

TEST(Advisor, EmptyProfileSharesOneAmongAllTrueLabels) {
  stream_ptr f = text_stream(">s\nprofiles:\n0: :end\n:end\nnodefault:\n0 0\n");
  advisor adv(false);
  read_record(adv, f.get(), 2);
  for (int lab = 0; lab < TRUE_LAB_NUM; lab++) EXPECT_NEAR(prob(adv, 2, label2char[lab]), 1.0 / 19, 1e-12);
}

TEST(Advisor, OtherAlphabetGivesAdditionalLabelsZero) {
  stream_ptr f = text_stream(">s\nprofiles:\n0: b :end\n:end\ndefault: 0 0.4\n-1\n");
  advisor adv(false, "bkxP");
  EXPECT_EQ(std::string(adv.my_label2char), "bkxP");
  read_record(adv, f.get(), 2);
  EXPECT_NEAR(prob(adv, 1, 'b'), 0.4, 1e-12);
  EXPECT_NEAR(prob(adv, 2, 'x'), 0.6 / 18, 1e-12);
  EXPECT_TRUE(adv.get_number(2, 'k').zero());
  EXPECT_TRUE(adv.get_number(1, 'P').zero());
  EXPECT_EQ(adv.get_number(1, 'e').logvalue(), 0.0);  // not in this alphabet
  EXPECT_EQ(adv.get_number(0, 'k').logvalue(), 0.0);  // column before the first base
}

TEST(Advisor, ConsecutiveRecordsShareTheStream) {
  stream_ptr f = text_stream(">a\nprofiles:\n0: :end\n:end\nnodefault:\n0\n\n>b\nprofiles:\n0: i :end\n:end\n"
                             "default: 0 0.9\n-1\n");
  advisor adv(false);
  EXPECT_EQ(read_record(adv, f.get(), 1), ">a");
  EXPECT_NEAR(prob(adv, 1, 'i'), 1.0 / 19, 1e-12);
  EXPECT_EQ(read_record(adv, f.get(), 4), ">b");
  EXPECT_NEAR(prob(adv, 4, 'i'), 0.9, 1e-12);
  EXPECT_EQ(adv.n, 5);
  EXPECT_EQ(error_of([&] { read_record(adv, f.get(), 1); }), "Advisor file too short");
}

// The decoder reads evidence through column() and row_of(): wherever they
// find a cell it must hold what get_number gives, and everywhere else
// get_number must give the default.
void expect_fast_path_agrees(const advisor &adv) {
  for (int col = -2; col <= adv.n + 1; col++)
    for (int c = 0; c < 128; c++) {
      const char label = static_cast<char>(c);
      const int column = adv.column(col), row = adv.row_of(label);
      if (column >= 0 && row >= 0)
        EXPECT_EQ(adv.at(column, row).logvalue(), adv.get_number(col, label).logvalue()) << col << label;
      else
        EXPECT_EQ(adv.get_number(col, label).logvalue(), 0.0) << col << label;
    }
}

TEST(Advisor, FastPathAndTameness) {
  stream_ptr f = text_stream(std::string(">seq1\n") + example_header + "default: 1 0.2 0.3\n4 0 0.9 0.0\n-1\n");
  advisor adv(false);
  read_record(adv, f.get(), 10);
  expect_fast_path_agrees(adv);
  EXPECT_TRUE(adv.tame());  // a zero is fine: only +inf or NaN needs the guard
  // Unit columns: every label exactly probability 1 (column 0, before the
  // first base, is one; the record's columns are not, until one is made so).
  for (int row = 0; row < TRUE_LAB_NUM; row++) adv.A.set(7, row, number(1.0));
  std::vector<char> unit = adv.unit_columns();
  ASSERT_EQ(unit.size(), 11u);
  for (int col = 0; col < 11; col++) EXPECT_EQ(unit[col], col == 0 || col == 7) << col;
  // Positions sharing stored columns, as a piece's evidence is held.
  adv.column_of = {0, 5, 5, 1, 0, 5, 2, 2, 3, 4, 10};
  expect_fast_path_agrees(adv);
  advisor none(true);
  none.init_array(10);
  expect_fast_path_agrees(none);
  EXPECT_TRUE(none.tame());
  for (double wild : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    number x;
    x.val = wild;
    adv.A.set(4, 2, x);
    EXPECT_FALSE(adv.tame()) << wild;
  }
}

TEST(Advisor, DefaultAdvisorIsProbabilityOneEverywhere) {
  advisor adv(true);
  adv.init_array(10);
  EXPECT_EQ(adv.A.size(), 0);
  for (int col : {-1, 0, 5, 100})
    for (char c : {'x', 'b', 'Y', 'k'}) EXPECT_EQ(adv.get_number(col, c).logvalue(), 0.0);
  advisor other(true, "");
  EXPECT_EQ(other.my_lab_num, 0);
  EXPECT_EQ(advisor_part(&other, 7).get_number(1, 'k').logvalue(), 0.0);
}

TEST(Advisor, RecordFailures) {
  struct row {
    std::string text;
    int nn;
    std::string msg;
  };
  const std::string def = std::string(">s\n") + example_header + "default: 1 0.2 0.3\n";
  const std::string nodef = std::string(">s\n") + example_header + "nodefault:\n";
  const std::vector<row> rows = {
      {"", 3, "Advisor file too short"},
      {"\n", 3, "Unexpected end of file "},  // a blank name line, then no header
      {def + "1 0 0.5 0.5\n1 0 0.5 0.5\n-1\n", 3, "Incorrect position number"},
      {def + "2 0 0.5 0.5\n1 0 0.5 0.5\n-1\n", 5, "Incorrect position number"},
      {def + "4 0 0.5 0.5\n", 3, "Incorrect position number"},
      {def + "-2\n", 3, "Incorrect position number"},
      {def + "x\n", 3, "Incorrect position number"},
      {def + "1 0 0.5 0.5\n", 3, "Incorrect position number"},  // list not closed
      {def + "0 2 0.5 0.5\n-1\n", 3, "Incorrect profile number"},
      {def + "0 -1 0.5 0.5\n-1\n", 3, "Incorrect profile number"},
      {nodef + "0 0.5 0.5\nx\n", 2, "Incorrect profile number"},
      {nodef + "0 0.5 0.5\n", 2, "Incorrect profile number"},
      {nodef + "0 0.5 x\n", 1, "Incorrect set value"},
      {nodef + "1 0.5\n", 1, "Incorrect set value"},
      {nodef + "0 0.6 0.6\n", 1, "Negative probability -0.011765"},
      {nodef + "0 -0.5 0\n", 1, "Negative probability -0.500000"},
      {nodef + "0 0.5 0.5\n0 0.5 0.5\n", 1, "Advisor file: error at the end of sequence >s"},
      {def + "-1\n-1\n", 1, "Advisor file: error at the end of sequence >s"},
      {def + "0 0 0.1 0.1 -1\n", 1, "Advisor file: error at the end of sequence >s"},
      {std::string(">s\nprofile:\n"), 1, "Error in input file  on line 1: 'profiles:' keyword expected."},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.text);
    stream_ptr f = text_stream(r.text);
    advisor adv(false);
    EXPECT_EQ(error_of([&] { read_record(adv, f.get(), r.nn); }), r.msg);
  }
}
