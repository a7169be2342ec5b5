/*
 * Tests the reading of FASTA text into base codes and the GC track computed from such codes.
 * read_all turns a text into records by calling read_sequence until it returns 0, and track runs
 * compute_gc on codes made from letters. Both put a guard value behind the output, so that a write
 * just past the end shows up in whichever test uses them.
 */
#include "readseq.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "shared.h"
#include "text_stream.h"
#include "error_of.h"

namespace {

struct record {
  std::string name;
  std::vector<int> codes;
  bool operator==(const record &o) const { return name == o.name && codes == o.codes; }
};

std::ostream &operator<<(std::ostream &os, const record &r) {
  os << r.name << ":";
  for (int c : r.codes) os << c;
  return os;
}

// Every record of text, read until read_sequence gives 0.
std::vector<record> read_all(const std::string &text) {
  stream_ptr f = text_stream(text);
  std::vector<record> out;
  // 99 is no base code, so it marks untouched cells. The cell after the last code is read too,
  // which limits records in these texts to 63 bases.
  std::vector<int8_t> seq(64, 99);
  char name[MAX_NAME_LENGTH];
  for (int len; (len = read_sequence(f.get(), seq.data(), name)) != 0;) {
    out.push_back({name, std::vector<int>(seq.begin(), seq.begin() + len)});
    EXPECT_EQ(seq[len], 99) << "written past the last code";
    // Without this refill, codes left by a longer record would look like a write past the end of a
    // shorter one.
    std::fill(seq.begin(), seq.end(), 99);
  }
  return out;
}

std::string read_error(const std::string &text) {
  return error_of([&] { read_all(text); });
}

// One level per percentage, so the track shows the percentage itself.
std::vector<int> percent_levels() {
  std::vector<int> to(101);
  for (int i = 0; i <= 100; i++) to[i] = i;
  return to;
}

std::vector<int> track(const std::vector<int8_t> &seq, const std::vector<int> &to) {
  // -7 is no level, and the spare cells leave room for the guard even when the sequence is empty.
  std::vector<int8_t> gc(seq.size() + 2, -7);
  compute_gc(static_cast<int>(seq.size()), seq.data(), gc.data(), static_cast<int>(to.size()), to.data());
  EXPECT_EQ(gc[seq.size()], -7) << "written past the last position";
  return std::vector<int>(gc.begin(), gc.begin() + seq.size());
}

std::vector<int8_t> codes(const std::string &letters) {
  std::vector<int8_t> s;
  for (char c : letters) s.push_back(c == 'N' ? CHARACTER_N : static_cast<int8_t>(std::string(ALPHABET).find(c)));
  return s;
}

}  // namespace

TEST(ReadName, TrimsTrailingWhitespaceOnly) {
  struct row {
    std::string line, name;
  };
  // A blank line is an empty name, not the end of the file. The longest row takes 10000 bytes:
  // 9998 characters, the newline and the terminating zero.
  const std::vector<row> rows = {
      {">chr1 description  \n", ">chr1 description"},
      {">a\r\n", ">a"},
      {"  >b \t\f\v\r\n", "  >b"},
      {"\n", ""},
      {" \t\n", ""},
      {std::string(9998, 'x') + "\n", std::string(9998, 'x')},
  };
  for (const row &r : rows) {
    stream_ptr f = text_stream(r.line + "next\n");
    char name[MAX_NAME_LENGTH];
    ASSERT_TRUE(read_name(f.get(), name));
    EXPECT_EQ(std::string(name), r.name);
    EXPECT_EQ(rest_of(f.get()), "next\n");
  }
}

TEST(ReadName, EndOfFileAndOverlongLines) {
  char name[MAX_NAME_LENGTH];
  EXPECT_FALSE(read_name(text_stream("").get(), name));
  const std::string too_long = "Name of sequence is too long (maximum 10000)";
  // A name is complete only with its newline, so a short last line without one gets the same
  // message as 9999 characters.
  for (const std::string &text : {std::string(9999, 'x') + "\n", std::string(">last line without newline")}) {
    EXPECT_EQ(error_of([&] { read_name(text_stream(text).get(), name); }), too_long);
  }
}

TEST(ReadSequence, RecordsAndCodes) {
  struct row {
    const char *what;
    std::string text;
    std::vector<record> records;
  };
  // Bases may end without a newline, unlike a name. A '>' ends the sequence wherever it stands:
  // "AC>b x" gives AC to one record and starts the next at ">b x".
  const std::vector<row> rows = {
      {"no record", "", {}},
      {"lower case", ">s\nacgtn\n", {{">s", {0, 1, 2, 3, 4}}}},
      {"ambiguous letters", ">s\nN*BDHVRYWSMKnbdhvrywsmk\n", {{">s", std::vector<int>(23, 4)}}},
      {"lines, blanks and tabs", ">s\nAC\n\n G\tT \n\nA", {{">s", {0, 1, 2, 3, 0}}}},
      {"windows line ends", ">s one\r\nAC\r\nGT\r\n>t\r\nC\r\n", {{">s one", {0, 1, 2, 3}}, {">t", {1}}}},
      {"record mark inside a line", ">a\nAC>b x\nG\n", {{">a", {0, 1}}, {">b x", {2}}}},
      {"header trimmed, inner blank kept", ">chr1 description  \nT\n", {{">chr1 description", {3}}}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(read_all(r.text), r.records);
  }
}

const std::string GZIP_MESSAGE =
    "The FASTA file is gzip-compressed: this program reads plain FASTA only (decompress it, or run "
    "quorvane-predict, which reads gzip)";

TEST(ReadSequence, Failures) {
  struct row {
    std::string text, msg;
  };
  // The gzip rows hold zero bytes and so need explicit lengths. The ten-byte one has no newline
  // yet gets the gzip message, so that check precedes the one on the name's length. Unknown
  // letters are reported in upper case, hence 'U' for u.
  const std::vector<row> rows = {
      {"s\nACGT\n", "Name s does not start with '>'"},
      {"\n>s\nACGT\n", "Name  does not start with '>'"},
      {" >s\nACGT\n", "Name  >s does not start with '>'"},
      {">s\nACGX\n", "Unknown character 'X' alphabet 'ACGTN*BDHVRYWSMK'"},
      {">s\nACu\n", "Unknown character 'U' alphabet 'ACGTN*BDHVRYWSMK'"},
      {">s\nAC-GT\n", "Unknown character '-' alphabet 'ACGTN*BDHVRYWSMK'"},
      {">s\nAC1\n", "Unknown character '1' alphabet 'ACGTN*BDHVRYWSMK'"},
      {">s\n", "Sequence >s has no bases"},
      {">s  \n\n  \n>t\nACGT\n", "Sequence >s has no bases"},
      {">a\nAC\n>b\n>c\nA\n", "Sequence >b has no bases"},
      {">s", "Name of sequence is too long (maximum 10000)"},
      // gzip's first two bytes, whatever follows; one of them alone is just a bad name.
      {std::string("\x1f\x8b\x08\x00", 4) + "\n", GZIP_MESSAGE},
      {std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10), GZIP_MESSAGE},
      {"\x1f\n>s\nA\n", "Name \x1f does not start with '>'"},
      {"\x8b\x1f\n>s\nA\n", "Name \x8b\x1f does not start with '>'"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(read_error(r.text), r.msg);
  }
}

TEST(ReadSequence, TenMillionBasesAtMost) {
  // The one cell beyond the limit holds the guard.
  std::vector<int8_t> seq(MAX_SEQUENCE_LENGTH + 1, 99);
  char name[MAX_NAME_LENGTH];
  const std::string bases(MAX_SEQUENCE_LENGTH, 'g');
  stream_ptr f = text_stream(">full\n" + bases + "\n>over\n" + bases + "A\n>over2\n" + bases + "\nX\n");
  EXPECT_EQ(read_sequence(f.get(), seq.data(), name), MAX_SEQUENCE_LENGTH);
  EXPECT_EQ(seq[MAX_SEQUENCE_LENGTH - 1], 2);
  EXPECT_EQ(seq[MAX_SEQUENCE_LENGTH], 99);
  for (const char *expected : {">over", ">over2"}) {
    // The length is checked before the character itself.
    EXPECT_EQ(error_of([&] { read_sequence(f.get(), seq.data(), name); }), "Sequence too long");
    // The name is already filled in when the read fails, and the base beyond the limit is not
    // stored.
    EXPECT_EQ(std::string(name), expected);
    EXPECT_EQ(seq[MAX_SEQUENCE_LENGTH], 99);
    // Skip to the next record.
    for (int c = getc(f.get()); c != '\n'; c = getc(f.get())) {
    }
  }
}

// The one table of base letters: both cases of every letter, nothing else.
TEST(BaseCode, LettersOfEitherCaseOnly) {
  const struct {
    char letter;
    int code;
  } cases[] = {{'A', 0}, {'c', 1}, {'G', 2}, {'t', 3}, {'n', CHARACTER_N}, {'*', CHARACTER_N},
               {'y', CHARACTER_N}, {'K', CHARACTER_N}, {'U', -1}, {'-', -1}, {'\0', -1}, {'>', -1}, {'\xc3', -1}};
  for (const auto &k : cases) EXPECT_EQ(base_code(k.letter), k.code) << k.letter;
  int letters = 0;
  for (int b = 0; b < 256; b++) {
    // Where char is signed, bytes from 128 on arrive here as negative values.
    letters += base_code(static_cast<char>(b)) >= 0;
    if (b >= 'a' && b <= 'z') {
      EXPECT_EQ(base_code(static_cast<char>(b)), base_code(static_cast<char>(b - 'a' + 'A'))) << b;
    }
  }
  // For the 16 characters listed in the messages above this is 2 * 16 - 1 = 31.
  EXPECT_EQ(letters, 2 * static_cast<int>(strlen(ALPHABET) + strlen(AMBIGUOUS)) - 1) << "'*' has one case";
}

TEST(GcTrack, WeightsOfCodes) {
  // G and C weigh 2 and N weighs 1, so N counts as half without fractions; the sum is then taken
  // against twice the number of bases.
  const std::vector<int> weights = {0, 2, 2, 0, 1};
  for (int c = 0; c <= CHARACTER_N; c++) EXPECT_EQ(is_gc(static_cast<int8_t>(c)), weights[c]) << c;
}

TEST(GcTrack, GThenAExample) {
  // A window reaches 500 bases to either side, cut at the ends, and percentages round down.
  // Position 499 sees 0 to 999, all G; position 500 sees 1000 G in 1001 bases, so 99; position
  // 1000 sees 500, so 49.
  const std::vector<int8_t> seq = codes(std::string(1000, 'G') + std::string(1000, 'A'));
  const std::vector<int> pct = track(seq, percent_levels());
  struct row {
    int from, to, percent;
  };
  for (const row &r : std::vector<row>{{0, 499, 100}, {500, 500, 99}, {999, 999, 50}, {1000, 1000, 49},
                                       {1490, 1999, 0}})
    for (int j = r.from; j <= r.to; j++) EXPECT_EQ(pct[j], r.percent) << j;

  // The level is the first whose upper bound is not below the percentage. At 889 the window holds
  // 611 G of 1001, 61 percent, level 2; at 890 it holds 610, rounded down to 60, level 1.
  const std::vector<int> level = track(seq, {40, 60, 100});
  for (int j = 0; j < 2000; j++) EXPECT_EQ(level[j], j <= 889 ? 2 : j <= 1089 ? 1 : 0) << j;
}

TEST(GcTrack, MatchesDirectWindowCount) {
  // Every window computed from scratch over a mixed sequence with N's.
  std::string letters;
  unsigned x = 12345;
  for (int i = 0; i < 3000; i++) {
    x = x * 1103515245u + 12345u;
    // The first half draws from all seven letters, which doubles G and C and adds N; the second
    // draws from ACGT alone. The fixed seed repeats the same letters in each run.
    letters += "ACGTGCN"[(x >> 16) % (i < 1500 ? 7 : 4)];
  }
  const std::vector<int8_t> seq = codes(letters);
  const std::vector<int> pct = track(seq, percent_levels());
  for (int j = 0; j < 3000; j++) {
    int gc = 0, total = 0;
    for (int k = std::max(0, j - 500); k <= std::min(2999, j + 500); k++) {
      gc += letters[k] == 'G' || letters[k] == 'C' ? 2 : letters[k] == 'N' ? 1 : 0;
      total += 2;
    }
    ASSERT_EQ(pct[j], gc * 100 / total) << j;
  }
}

TEST(GcTrack, ShortSequencesAndLevelBounds) {
  struct row {
    const char *what;
    std::string letters;
    std::vector<int> to;
    int level;
  };
  // Up to 501 bases, every window covers the whole sequence: the one at position 0 ends at 500.
  // All positions then share one level, such as 33 for 167 C in 501.
  const std::vector<row> rows = {
      {"300 bases take the whole percentage", std::string(90, 'G') + std::string(210, 'A'), percent_levels(), 30},
      {"501 bases as well", std::string(167, 'C') + std::string(334, 'T'), percent_levels(), 33},
      {"only N is half", std::string(700, 'N'), percent_levels(), 50},
      {"N counts half", "AN", percent_levels(), 25},
      {"upper bound belongs to its level", std::string(40, 'C') + std::string(60, 'A'), {40, 60, 100}, 0},
      {"just above it", std::string(41, 'C') + std::string(59, 'A'), {40, 60, 100}, 1},
      {"single level", "GGGG", {100}, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    const std::vector<int> level = track(codes(r.letters), r.to);
    EXPECT_EQ(level, std::vector<int>(r.letters.size(), r.level));
  }
  // Length 0 writes nothing.
  EXPECT_TRUE(track({}, {100}).empty());
}
