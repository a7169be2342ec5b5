/*
 * Checks the label alphabet, the building of set profiles and the parsing of the header that
 * stands before an advisor's values. Profiles come from strings through init or from text through
 * read_header, and set_chars turns their sets back into characters. expect_partition compares the
 * three views a profile keeps of its sets: lists, sizes and label-to-set map. Failures go through
 * error_of, which yields the message to compare.
 */
#include "set_profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shared.h"
#include "text_stream.h"
#include "error_of.h"

namespace {

// read_header gets a stream and no file name, so nothing stands between the two spaces.
std::string at_line(int line, const std::string &msg) {
  return "Error in input file  on line " + std::to_string(line) + ": " + msg;
}

// The labels of set k of p as characters.
std::string set_chars(const set_profile &p, int k) {
  std::string s;
  for (int lab : p.sets[k]) s += label2char[lab];
  return s;
}

void expect_partition(const set_profile &p) {
  // Every label sits in exactly the set whose list holds it.
  int seen[LAB_NUM] = {};
  // A profile of size n has n + 2 sets: the leftover true labels sit at index n, the leftover
  // additional ones at n + 1.
  for (int k = 0; k < p.size + 2; k++) {
    EXPECT_EQ(p.setsizes[k], static_cast<int>(p.sets[k].size()));
    for (int lab : p.sets[k]) {
      EXPECT_EQ(p.label2set[lab], k);
      seen[lab]++;
    }
  }
  for (int lab = 0; lab < LAB_NUM; lab++) EXPECT_EQ(seen[lab], 1) << label2char[lab];
}

}  // namespace

TEST(LabelAlphabet, CharactersMapBackToTheirIndex) {
  ASSERT_EQ(strlen(label2char), static_cast<size_t>(LAB_NUM));
  for (int i = 0; i < LAB_NUM; i++) EXPECT_EQ(char2label[static_cast<int>(label2char[i])], i);
  int labels = 0;
  for (int c = 0; c < MAX_LABEL; c++) labels += char2label[c] != -1;
  EXPECT_EQ(labels, LAB_NUM);
}

TEST(LabelAlphabet, ValidityWithAndWithoutTrueLabelRestriction) {
  struct row {
    char c;
    bool any, true_only;
  };
  // k, p and their capitals are additional labels, valid only without the restriction. -61 is
  // negative where char is signed and must be refused, not used as a table index.
  const std::vector<row> rows = {
      {'x', true, true},  {'0', true, true},  {'5', true, true},   {'b', true, true},  {'D', true, true},
      {'y', true, true},  {'Y', true, true},  {'k', true, false},  {'p', true, false}, {'K', true, false},
      {'P', true, false}, {'6', false, false}, {'z', false, false}, {' ', false, false}, {'\0', false, false},
      {static_cast<char>(0x7f), false, false}, {static_cast<char>(-61), false, false},
  };
  for (const row &r : rows) {
    EXPECT_EQ(label_const::is_valid_label(r.c, false), r.any) << static_cast<int>(r.c);
    EXPECT_EQ(label_const::is_valid_label(r.c, true), r.true_only) << static_cast<int>(r.c);
  }
}

TEST(SetProfile, InitListsSetsThenBothRemainders) {
  set_profile p;
  const char *sets[] = {"012", "k5"};
  p.init(2, sets);
  EXPECT_EQ(p.size, 2);
  EXPECT_EQ(set_chars(p, 0), "012");
  EXPECT_EQ(set_chars(p, 1), "k5");
  // Taking 0, 1, 2 and 5 from the 19 true labels leaves 15, and taking k from the 12 additional
  // ones leaves 11: 3 + 2 + 15 + 11 = 31 labels.
  EXPECT_EQ(set_chars(p, 2), "xbeiad34BEIADyY");  // true labels left over, in index order
  EXPECT_EQ(set_chars(p, 3), "lmnopKLMNOP");      // additional labels left over
  expect_partition(p);
}

TEST(SetProfile, EmptyAndFullProfilesLeaveEmptyRemainders) {
  set_profile empty;
  empty.init(0, nullptr);
  EXPECT_EQ(empty.setsizes[0], TRUE_LAB_NUM);
  EXPECT_EQ(empty.setsizes[1], LAB_NUM - TRUE_LAB_NUM);
  expect_partition(empty);

  set_profile full;
  // 7 + 12 characters name all 19 true labels, so the remainder at index 2 is empty and the one at
  // index 3 is not.
  const char *sets[] = {"x012bei", "ad345BEIADyY"};
  full.init(2, sets);
  EXPECT_EQ(full.setsizes[2], 0);
  EXPECT_TRUE(full.sets[2].empty());
  expect_partition(full);

  // Copies are deep and independent.
  set_profile copy = full;
  full.init(0, nullptr);
  EXPECT_EQ(copy.size, 2);
  EXPECT_EQ(set_chars(copy, 1), "ad345BEIADyY");
  expect_partition(copy);
}

TEST(SetProfile, LabelTwiceInOneProfileFailsWithoutLineNumber) {
  set_profile p;
  // Labels are unique over the whole profile, not just within one set: the second b is in another
  // set.
  const char *sets[] = {"be", "0b"};
  EXPECT_EQ(error_of([&] { p.init(2, sets); }), "Set profile contains label b more than once");
}

TEST(ReadHeader, ExampleWithDefaultProfile) {
  stream_ptr f = text_stream(
      "profiles:\n0: b e :end\n1: 012 345 :end\n:end\ndefault: 1 0.2 0.3\n4 0 0.9 0.0\n-1\n");
  std::vector<set_profile> P;
  // Neither a profile number of this header nor the -1 of nodefault, so an output left unset
  // shows.
  int def = 99;
  double vals[LAB_NUM] = {};
  read_header(f.get(), P, def, vals);
  ASSERT_EQ(P.size(), 2u);
  EXPECT_EQ(def, 1);
  EXPECT_DOUBLE_EQ(vals[0], 0.2);
  EXPECT_DOUBLE_EQ(vals[1], 0.3);
  EXPECT_EQ(set_chars(P[0], 0), "b");
  EXPECT_EQ(set_chars(P[0], 1), "e");
  EXPECT_EQ(P[0].setsizes[2], 17);
  EXPECT_EQ(set_chars(P[1], 0), "012");
  EXPECT_EQ(set_chars(P[1], 1), "345");
  EXPECT_EQ(P[1].setsizes[2], 13);
  // The stream is left at the start of the values.
  EXPECT_EQ(rest_of(f.get()), "4 0 0.9 0.0\n-1\n");
}

TEST(ReadHeader, AcceptedVariants) {
  struct row {
    const char *what;
    std::string text;
    size_t profiles;
    int def;
    std::vector<double> vals;
    std::string rest;
  };
  // Only the end of the header is tied to a line break; keywords and profiles may share lines. The
  // default profile's number of sets decides how many values are read, so 'b e' takes 0.1 and then
  // 0.7 from the next line, and the 5 is left.
  const std::vector<row> rows = {
      {"nodefault, size-0 profile", "profiles:\n0: :end\n:end\nnodefault:\n0\n", 1, -1, {}, "0\n"},
      {"no profiles at all", "profiles: :end nodefault:\nrest", 0, -1, {}, "rest"},
      {"numbers without colon", "profiles:\n0 b :end\n1 e :end\n:end nodefault:\nv\n", 2, -1, {}, "v\n"},
      {"same label in two profiles", "profiles:\n0: b :end\n1: 0b :end\n:end\nnodefault:\nv", 2, -1, {}, "v"},
      {"y and Y are true labels", "profiles:\n0: yY :end\n:end\ndefault: 0 0.5\nv", 1, 0, {0.5}, "v"},
      {"default values over several lines", "profiles:\n0: b e :end\n:end\ndefault: 0 0.1\n0.7\n5\n", 1, 0,
       {0.1, 0.7}, "5\n"},
      {"DOS line ends and comments", "profiles:\r\n# note\r\n0: b :end\r\n:end\r\ndefault: 0 1\r\n7\r\n", 1, 0,
       {1.0}, "7\r\n"},
      {"header ending at end of file", "profiles:\n0: b :end\n:end\ndefault: 0 1", 1, 0, {1.0}, ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    stream_ptr f = text_stream(r.text);
    std::vector<set_profile> P;
    int def = 99;
    double vals[LAB_NUM] = {};
    read_header(f.get(), P, def, vals);
    EXPECT_EQ(P.size(), r.profiles);
    EXPECT_EQ(def, r.def);
    for (size_t k = 0; k < r.vals.size(); k++) EXPECT_DOUBLE_EQ(vals[k], r.vals[k]);
    EXPECT_EQ(rest_of(f.get()), r.rest);
  }
}

TEST(ReadHeader, Failures) {
  // One character more than the 31 labels. The repeated x would also be a duplicate, but the
  // length error is expected, so the length must be checked first.
  const std::string long_token(32, 'x');
  std::string many_sets = "profiles:\n0:";
  // 32 sets of one label each; from the 20th on labels repeat, yet the number of sets must be what
  // is reported.
  for (int i = 0; i < 32; i++) many_sets += " " + std::string(1, label2char[i % TRUE_LAB_NUM]);
  many_sets += " :end\n";
  struct row {
    std::string text, msg;
  };
  // Profiles are numbered 0, 1, 2 in order, so a first 1 or a second 0 fails. A default needs an
  // existing profile: with none declared even 0 is refused. The duplicate label comes without a
  // line number because the message is the one init gives.
  const std::vector<row> rows = {
      {"profile:\n", at_line(1, "'profiles:' keyword expected.")},
      {"\n\nprofiles:\n1: b :end\n", at_line(4, "number of profile expected.")},
      {"profiles:\n0: b :end\n0: e :end\n", at_line(3, "number of profile expected.")},
      {"profiles:\n:0 b :end\n", at_line(2, "number of profile expected.")},
      {many_sets, at_line(2, "Number of sets too high")},
      {"profiles:\n0: " + long_token + " :end\n", at_line(2, "List of labels too long")},
      {"profiles:\n0: b\nek :end\n", at_line(3, "Invalid label character")},
      {"profiles:\n0: b e0 1be :end\n", "Set profile contains label b more than once"},
      {"profiles:\n0: b :end\n:end\ndefaults: 0 1\n", at_line(4, "'default:' or 'nodefault:' expected")},
      {"profiles:\n0: b :end\n:end\ndefault: 1 0.5\n", at_line(4, "Incorrect profile number")},
      {"profiles:\n0: b :end\n:end\ndefault: -1 0.5\n", at_line(4, "Incorrect profile number")},
      {"profiles:\n:end\ndefault: 0\n", at_line(3, "Incorrect profile number")},
      {"profiles:\n0: b :end\n:end\ndefault: 0 0.5 0\n",
       at_line(4, "Values of advisor should start on a separate line")},
      {"profiles:\n0: b e :end\n:end\ndefault: 0 0.5\n0.1 3\n",
       at_line(5, "Values of advisor should start on a separate line")},
      {"profiles:\n:end\nnodefault: 0 1\n", at_line(3, "Values of advisor should start on a separate line")},
      {"profiles:\n0: b :end\n:end\ndefault: 0 x\n", "Real number expected on line 4 in token 'x' of file "},
      {"profiles:\n0: b :end\n:end\ndefault: 0\n", "Unexpected end of file "},
      {"profiles:\n0: b e", "Unexpected end of file "},
      {"", "Unexpected end of file "},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.text);
    stream_ptr f = text_stream(r.text);
    std::vector<set_profile> P;
    int def;
    double vals[LAB_NUM];
    EXPECT_EQ(error_of([&] { read_header(f.get(), P, def, vals); }), r.msg);
  }
}
