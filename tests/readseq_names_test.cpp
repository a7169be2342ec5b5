/*
 * Pins down how a FASTA header becomes a name: first how a trailing "(start,end)" is split off,
 * then how names are kept unique, for whole headers and for plain names. A unique_names object
 * remembers what it has given out, so the order of calls within a test decides the numbers
 * expected.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readseq.h"
#include "shared.h"
#include "error_of.h"

TEST(ParseNameBoundaries, PieceSuffixes) {
  struct piece_case {
    std::string header;
    bool ok;
    int start, end;
    std::string cut;  // the name afterwards
  };
  // The cut begins one character before the parenthesis, whatever stands there: ">chr1(1001,2000)"
  // leaves ">chr". Blanks may come before a number but not between it and the comma, and
  // 99999999999 fails as it does not fit an int.
  std::vector<piece_case> cases = {
      {">chr1 (1001,2000)", true, 1001, 2000, ">chr1"},
      {">chr1(1001,2000)", true, 1001, 2000, ">chr"},
      {">a (b) (5,9)", true, 5, 9, ">a (b)"},
      {">c ( -3, +7)", true, -3, 7, ">c"},
      {"  >d (1,2)", true, 1, 2, "  >d"},
      {">chr1 (1001,2000) x", false, 0, 0, ">chr1 (1001,2000) x"},
      {">chr1 (1001;2000)", false, 0, 0, ">chr1 (1001;2000)"},
      {">chr1 (1001,2000", false, 0, 0, ">chr1 (1001,2000"},
      {"chr1 (1001,2000)", false, 0, 0, "chr1 (1001,2000)"},
      {">chr1 (1001 ,2000)", false, 0, 0, ">chr1 (1001 ,2000)"},
      {">chr1 (,2000)", false, 0, 0, ">chr1 (,2000)"},
      {">chr1 (1,99999999999)", false, 0, 0, ">chr1 (1,99999999999)"},
      {"(1,2)", false, 0, 0, "(1,2)"},
      {">chr1", false, 0, 0, ">chr1"},
      {"   ", false, 0, 0, "   "},
  };
  for (const auto &c : cases) {
    // The name is shortened in place, so the call needs a writable copy ending in a zero.
    std::vector<char> buf(c.header.begin(), c.header.end());
    buf.push_back(0);
    int s = 0, e = 0;
    EXPECT_EQ(parse_name_boundaries(buf.data(), s, e), c.ok) << c.header;
    EXPECT_EQ(std::string(buf.data()), c.cut) << c.header;
    if (c.ok) {
      EXPECT_EQ(s, c.start) << c.header;
      EXPECT_EQ(e, c.end) << c.header;
    }
  }
}

TEST(UniqueNames, FileAndGtfNamesOfHeaders) {
  struct name_case {
    std::string header, prefix, suffix, expected;
  };
  // One registry for the whole table: later rows see the names of earlier ones.
  std::vector<name_case> cases = {
      {">chr1 Homo sapiens", "out/", ".embl", "out/chr1.embl"},
      {">chr1 Homo sapiens", "out/", ".genbank", "out/chr1.genbank"},
      {">chr1 Homo sapiens", "out/", ".a_embl", "out/chr1.a_embl"},
      {">chr1 Homo sapiens", "", "", "chr1"},
      {">chr1 other", "out/", ".embl", "out/chr1-0.embl"},
      {">chr1 other", "", "", "chr1-0"},
      {">chr1 third", "out/", ".embl", "out/chr1-1.embl"},
      {">gi|12345|ref|NM_1.2|", "", "", "12345"},
      {">ab|cd", "", "", "ab_cd"},
      {">a/b*c", "", "", "a_b_c"},
      {">x(1,2)", "", "", "x_1_2_"},
      {">  ", "", "", "unknown"},
      {">", "", "", "unknown-0"},
      {"", "", "", "unknown-1"},
      {">a||b c", "", "", "b"},
      {">a||", "", "", "unknown-2"},
      {">a|| \t", "", "", "unknown-3"},
      {">a||b|c", "", "", "b_c"},
      {"  >>\tname\tmore", "", "", "name"},
  };
  // The whole header decides the number, not the prefix or suffix: ">chr1 Homo sapiens" stays chr1
  // under each suffix, while ">chr1 other" gets chr1-0 both times.
  unique_names names;
  for (const auto &c : cases) {
    char result[10100];
    names.generate_name_fasta(c.header.c_str(), result, c.prefix.c_str(), c.suffix.c_str(), sizeof result);
    EXPECT_EQ(std::string(result), c.expected) << c.header;
  }
}

TEST(UniqueNames, GenerateNameNumbersRepeats) {
  unique_names names;
  char result[100];
  std::vector<std::string> got;
  for (int k = 0; k < 3; k++) {
    names.generate_name("s", result, "p", ".x", sizeof result);
    got.push_back(result);
  }
  // "s-0" taken in its own right pushes the next repeat on to "-1".
  names.generate_name("s-1", result, "p", ".x", sizeof result);
  got.push_back(result);
  names.generate_name("s", result, "p", ".x", sizeof result);
  got.push_back(result);
  // Unlike a repeated header, a repeated plain name gets a new number at each call. The loop has
  // already given out s-1, so asking for it yields s-1-0, and the next s goes on to s-2.
  EXPECT_EQ(got, (std::vector<std::string>{"ps.x", "ps-0.x", "ps-1.x", "ps-1-0.x", "ps-2.x"}));
}

TEST(UniqueNames, NameThatDoesNotFitIsRejectedAndNotRecorded) {
  unique_names names;
  char result[12];
  names.generate_name_fasta(">abc", result, "out/", ".em", sizeof result);  // 11 chars fit
  EXPECT_STREQ(result, "out/abc.em");
  // Another header with the same first word needs "-0", and the 12 characters of out/abc-0.em
  // leave no room for the terminating zero.
  EXPECT_EQ(error_of([&] { names.generate_name_fasta(">abc desc", result, "out/", ".em", sizeof result); }),
            "Output file name too long for sequence >abc desc");  // out/abc-0.em
  EXPECT_EQ(names.used.size(), 1u);
}
