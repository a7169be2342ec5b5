/*
 * Checks how the tokenizer splits lines, counts them, limits their length, converts tokens and
 * reports errors. Calls on one tokenizer share its current line and line number, so the order of
 * the reads in a test is part of what it checks. At the end of the input get_token returns null,
 * while want_token raises an error that error_of turns into text.
 */
#include "tokenizer.h"

#include "error_of.h"
#include "text_stream.h"
#include "shared.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

TEST(Tokenizer, SplitsOnAnySeparatorRunAndSkipsCommentsAndBlankLines) {
  stream_ptr s = text_stream("# comment\n\n  \t \r\nstate  a\tb\r\n#x y\nc #d\n # e\n");
  tokenizer t(s.get(), "", " \r\t\n");
  EXPECT_TRUE(t.eoln());
  std::vector<std::pair<std::string, int>> got;
  while (char *tok = t.get_token()) got.push_back({tok, t.line});
  std::vector<std::pair<std::string, int>> want = {
      {"state", 4}, {"a", 4}, {"b", 4}, {"c", 6}, {"#d", 6}, {"#", 7}, {"e", 7}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(t.get_token(), nullptr);
}

TEST(Tokenizer, EolnAfterLastTokenOfLineAndStreamAtNextLine) {
  stream_ptr s = text_stream("a b\nrest of file\n");
  tokenizer t(s.get(), "", " \r\t\n");
  EXPECT_STREQ(t.get_token(), "a");
  EXPECT_FALSE(t.eoln());
  EXPECT_STREQ(t.get_token(), "b");
  EXPECT_TRUE(t.eoln());
  char line[100];
  // The tokenizer must not read past the line of its last token, or a caller that goes on reading
  // the same stream would lose text.
  ASSERT_NE(fgets(line, sizeof line, s.get()), nullptr);
  EXPECT_STREQ(line, "rest of file\n");
}

TEST(Tokenizer, EmptyOrCommentOnlyFileEnds) {
  for (std::string text : {"", "# only\n\n   \n"}) {
    stream_ptr s = text_stream(text);
    tokenizer t(s.get(), "", " \r\t\n");
    EXPECT_EQ(t.get_token(), nullptr);
    EXPECT_EQ(error_of([&] { t.want_token(); }), "Unexpected end of file ");
  }
}

TEST(Tokenizer, LineLengthLimits) {
  // The newline counts: 9997 characters and a newline are 9998 bytes and pass, as do 9998 without
  // one, but 9998 and a newline are 9999 and fail.
  struct {
    std::string text;
    bool ok;
  } cases[] = {
      {std::string(9997, 'a') + "\nb\n", true},
      {std::string(9998, 'a'), true},  // last line without newline
      {std::string(9998, 'a') + "\n", false},
      {"x\n#" + std::string(9997, 'a') + "\n", false},  // comments are limited too
  };
  for (auto &c : cases) {
    stream_ptr s = text_stream(c.text);
    tokenizer t(s.get(), "", " \r\t\n");
    std::string msg = error_of([&] {
      while (t.get_token()) {
      }
    });
    if (c.ok)
      EXPECT_EQ(msg, "<no error>");
    else
      EXPECT_EQ(msg, "Line " + std::to_string(t.line) + " of file  is too long");
  }
  stream_ptr s = text_stream(std::string(9997, 'a') + "\n");
  tokenizer t(s.get(), "", " \r\t\n");
  EXPECT_EQ(std::string(t.get_token()).size(), 9997u);
}

TEST(Tokenizer, TypedReadsAndTheirMessages) {
  stream_ptr s = text_stream("7x x7 3.7 12abc\n-2 1e-5 0.25 z\nzz abc\n\n# c\nkw other\n");
  tokenizer t(s.get(), "", " \r\t\n");
  // Integers are read from the leading digits, so 7x gives 7 and 3.7 gives 3. A token that fails
  // is consumed: after x7 the next read gets 3.7.
  EXPECT_EQ(t.want_int(), 7);
  EXPECT_EQ(error_of([&] { t.want_int(); }), "Integer expected on line 1 in token 'x7' of file ");
  EXPECT_EQ(t.want_int(), 3);
  EXPECT_EQ(t.want_int(), 12);
  EXPECT_EQ(t.want_double(), -2.0);
  EXPECT_EQ(t.want_double(), 1e-5);
  EXPECT_EQ(t.want_double(), 0.25);
  EXPECT_EQ(error_of([&] { t.want_double(); }), "Real number expected on line 2 in token 'z' of file ");
  EXPECT_EQ(error_of([&] { t.want_char(); }), "Single character expected on line 3 in token 'zz' of file ");
  EXPECT_EQ(error_of([&] { t.check_token("abd"); }), "Keyword abd expected on line 3 of file ");
  t.check_token("kw");
  EXPECT_EQ(error_of([&] { t.produce_error("Bad thing"); }), "Error in input file  on line 6: Bad thing");
  EXPECT_STREQ(t.want_token(), "other");
  EXPECT_TRUE(t.eoln());
}

TEST(Tokenizer, NamedFileIsOpenedAndMissingOneReported) {
  EXPECT_EQ(error_of([] { tokenizer t(nullptr, "/nonexistent/file", " "); }),
            "Cannot open file '/nonexistent/file' for reading");
  // mkstemp writes the final name into path, so it has to be a writable array.
  char path[] = "/tmp/quorvane-tok-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE *w = fdopen(fd, "w");
  fputs("one\n", w);
  fclose(w);
  {
    tokenizer t(nullptr, path, " \n");
    EXPECT_TRUE(t.close_file);
    EXPECT_STREQ(t.want_token(), "one");
    EXPECT_EQ(error_of([&] { t.want_token(); }), std::string("Unexpected end of file ") + path);
  }
  remove(path);
}
