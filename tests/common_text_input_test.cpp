// The text input layer: plain and gzip files, gzip members one after
// another, and every fault of the compressed data as one message that names
// the file once; lines with their numbers; GFF attributes.
#include "text_input.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "error_of.h"
#include "run_helper.h"

namespace {

// One gzip member holding text.
std::string gzip(const std::string &text) {
  // Zeroed fields leave the allocator pointers null, which makes zlib use its own; they must be
  // set before deflateInit2 reads them.
  z_stream z{};
  // Adding 16 to the window bits asks for a gzip header and trailer instead of the zlib ones.
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "<no deflate>";
  // Asked after the init, the bound covers the gzip wrapping too, so one deflate call with
  // Z_FINISH has room for everything.
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef *>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  const int code = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return code == Z_STREAM_END ? out : "<deflate failed>";
}

// Takes the bytes by value, so the shared MEMBER stays whole for the other cases; a position past
// the end throws from at().
std::string with_byte(std::string bytes, size_t at, char value) {
  bytes.at(at) = value;
  return bytes;
}

// MEMBER is one complete line. OTHER mixes a CRLF end, a blank line and a last line without a
// newline, and reads as "chr2", "" and "last".
const std::string MEMBER = gzip("chr1\tx\tCDS\n"), OTHER = gzip("chr2\r\n\nlast");

struct read_lines {
  std::vector<std::string> lines;
  std::vector<long long> numbers;
  std::string error;
};

// The result lives outside the lambda, so lines read before a fault are kept beside its message.
// Lines and numbers grow in step.
read_lines lines_of(const std::string &path) {
  read_lines r;
  r.error = error_of([&] {
    line_reader in(path);
    std::string text;
    while (in.next(text)) {
      r.lines.push_back(text);
      r.numbers.push_back(in.number);
    }
  });
  return r;
}

}  // namespace

// Each case is read twice from the same file, first by lines and then byte by byte, and both ways
// must end in the same message.
TEST(TextInput, LinesAndFaultsOfPlainAndGzipFiles) {
  struct input_case {
    const char *what;
    std::string bytes;
    std::vector<std::string> lines;  // read before the end or the fault
    std::string error;               // after "FILE: "; empty when there is none
  };
  // The position counts from 1 in the compressed file, so the first byte after MEMBER is its size
  // plus 1. Every case with stray bytes puts them right there and shares this message.
  const std::string data_error = "data after the end of the compressed data (from byte " +
                                 std::to_string(MEMBER.size() + 1) + ") is not gzip";
  // The damage is aimed by gzip's layout: a 10-byte header, then the deflate data, then 4 checksum
  // bytes and 4 length bytes. So size - 6 falls in the checksum, size - 4 is the lowest length
  // byte, and setting both bits of 0x06 in byte 10 gives the reserved block type 3. A trailer cut
  // short still yields the line before it, while a wrong one yields none. A lone 0x1f is plain
  // text as a whole file but a fault after a member.
  const std::vector<input_case> cases = {
      {"plain", "a\tb\n#c\n", {"a\tb", "#c"}, ""},
      {"gzip", gzip("a\tb\n#c\n"), {"a\tb", "#c"}, ""},
      {"gzip members one after another", MEMBER + OTHER, {"chr1\tx\tCDS", "chr2", "", "last"}, ""},
      {"an empty gzip member between two", MEMBER + gzip("") + OTHER, {"chr1\tx\tCDS", "chr2", "", "last"}, ""},
      {"bytes after the last member", MEMBER + "JUNK", {"chr1\tx\tCDS"}, data_error},
      {"bytes between two members", MEMBER + "JUNK" + OTHER, {"chr1\tx\tCDS"}, data_error},
      {"a lone first byte of a gzip header after a member", MEMBER + "\x1f", {"chr1\tx\tCDS"}, data_error},
      {"zero bytes after a member", MEMBER + std::string(8, '\0'), {"chr1\tx\tCDS"}, data_error},
      {"cut after the header", MEMBER.substr(0, 10), {}, "unexpected end of the compressed data"},
      {"cut inside the trailer", MEMBER.substr(0, MEMBER.size() - 3), {"chr1\tx\tCDS"},
       "unexpected end of the compressed data"},
      {"second member cut after its header", MEMBER + OTHER.substr(0, 10), {"chr1\tx\tCDS"},
       "unexpected end of the compressed data"},
      {"wrong checksum", with_byte(MEMBER, MEMBER.size() - 6, static_cast<char>(MEMBER[MEMBER.size() - 6] ^ 0x55)),
       {}, "damaged gzip data (incorrect data check)"},
      {"wrong length", with_byte(MEMBER, MEMBER.size() - 4, static_cast<char>(MEMBER[MEMBER.size() - 4] ^ 1)),
       {}, "damaged gzip data (incorrect length check)"},
      {"invalid block", with_byte(MEMBER, 10, static_cast<char>(MEMBER[10] | 0x06)), {},
       "damaged gzip data (invalid block type)"},
      {"unknown method", with_byte(MEMBER, 2, 9), {}, "damaged gzip data (unknown compression method)"},
      {"CRLF line ends", "a\r\nb\r\n", {"a", "b"}, ""},
      {"CRLF line ends, gzip", gzip("a\r\nb\r\n"), {"a", "b"}, ""},
      {"a carriage return inside a line stays", "a\rb\n", {"a\rb"}, ""},
      {"last line without a newline", "a\nb", {"a", "b"}, ""},
      {"blank lines counted", "\n\nc\n", {"", "", "c"}, ""},
      {"NUL byte inside a line", std::string("a\0b\nc\n", 6), {std::string("a\0b", 3), "c"}, ""},
      {"empty file", "", {}, ""},
      {"empty gzip member", gzip(""), {}, ""},
      {"one byte", "\x1f", {"\x1f"}, ""},
  };
  const std::string path = temp_dir() + "/in";
  for (const input_case &c : cases) {
    write_file(path, c.bytes);
    const read_lines r = lines_of(path);
    EXPECT_EQ(r.lines, c.lines) << c.what;
    std::vector<long long> numbers;
    for (size_t i = 0; i < c.lines.size(); i++) numbers.push_back(static_cast<long long>(i) + 1);
    EXPECT_EQ(r.numbers, numbers) << c.what;
    EXPECT_EQ(r.error, c.error.empty() ? NO_ERROR : path + ": " + c.error) << c.what;
    // Byte by byte: the same text (line ends as they are) and the same fault.
    std::string bytes;
    // Set only once the loop reaches the end, so it stays 0 after a fault and is compared only in
    // cases without one.
    long long lines_seen = 0;
    const std::string byte_error = error_of([&] {
      text_input in(path);
      // The int keeps EOF apart from every byte value; a char could not.
      for (int b = in.get(); b != EOF; b = in.get()) bytes += static_cast<char>(b);
      lines_seen = in.line();
      // The offset counts bytes of the file as stored, so for gzip it is the compressed size, not
      // the length of the text.
      EXPECT_EQ(in.offset(), static_cast<long long>(c.bytes.size())) << c.what;
    });
    EXPECT_EQ(byte_error, r.error) << c.what;
    if (c.error.empty()) {
      // The line count starts at 1 and grows at each newline: "a\nb" ends at 2, "a\r\nb\r\n" at 3
      // although it holds two lines, and an empty file at 1.
      EXPECT_EQ(lines_seen, 1 + static_cast<long long>(std::count(bytes.begin(), bytes.end(), '\n'))) << c.what;
      std::vector<std::string> split;
      size_t start = 0;
      // Splits the raw bytes by the rules expected of line_reader: a final newline opens no
      // further line, and carriage returns at a line's end are dropped.
      while (start < bytes.size()) {
        size_t nl = bytes.find('\n', start);
        if (nl == std::string::npos) nl = bytes.size();
        std::string line = bytes.substr(start, nl - start);
        while (!line.empty() && line.back() == '\r') line.pop_back();
        split.push_back(line);
        start = nl + 1;
      }
      EXPECT_EQ(split, c.lines) << c.what;
    }
  }
}

// Text longer than one buffer, with lines across the buffer's ends, comes
// through whole, from gzip as from plain files.
TEST(TextInput, LinesAcrossBuffers) {
  std::string text;
  std::vector<std::string> lines;
  for (int i = 0; i < 60000; i++) {
    // Lengths vary and the number makes each line unique, so a lost, doubled or shifted piece
    // shows. For i = 100 the line is "www100".
    lines.push_back(std::string(static_cast<size_t>(i % 97), 'a' + static_cast<char>(i % 26)) + std::to_string(i));
    text += lines.back() + "\n";
  }
  lines.push_back(std::string(3 << 20, 'x'));  // longer than a buffer
  text += lines.back();
  const std::string dir = temp_dir();
  write_file(dir + "/plain", text);
  // The text is cut at a third of its bytes wherever that falls, so a line may begin in one gzip
  // member and end in the next.
  write_file(dir + "/gz", gzip(text.substr(0, text.size() / 3)) + gzip(text.substr(text.size() / 3)));
  for (const std::string name : {"plain", "gz"}) {
    const read_lines r = lines_of(dir + "/" + name);
    EXPECT_EQ(r.error, NO_ERROR) << name;
    // Compared as a bool, so a failure does not print megabytes of lines.
    EXPECT_TRUE(r.lines == lines) << name;
    ASSERT_FALSE(r.numbers.empty());
    EXPECT_EQ(r.numbers.back(), static_cast<long long>(lines.size())) << name;
  }
}

// A line fault names the file and the line; opening faults name the file.
TEST(TextInput, FaultsNameTheFile) {
  const std::string dir = temp_dir();
  write_file(dir + "/in.gff", "a\nb\nc\n");
  // The fault carries the number of the line last read, here 2 after two calls of next.
  EXPECT_EQ(error_of([&] {
              line_reader in(dir + "/in.gff");
              std::string text;
              in.next(text);
              in.next(text);
              in.fail("bad column");
            }),
            dir + "/in.gff: line 2: bad column");
  EXPECT_EQ(lines_of("/nonexistent/x.gff").error, "/nonexistent/x.gff: No such file or directory");
  EXPECT_EQ(lines_of(dir).error, dir + ": Is a directory");
  // "-" is a file's name unless standard input is asked for.
  EXPECT_EQ(error_of([] { text_input in("-"); }), "-: No such file or directory");
}

// An open file is read from its start under the name given, and stays open.
TEST(TextInput, OpenFileFromItsStart) {
  const std::string path = temp_dir() + "/in.gz";
  write_file(path, MEMBER + "JUNK");
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char skipped[4];
  // Moves the descriptor 4 bytes on. A reader that went on from there would miss the gzip header
  // and give other lines than those expected below.
  ASSERT_EQ(read(fd, skipped, sizeof skipped), 4);
  std::string lines;
  const std::string e = error_of([&] {
    text_input in(fd, "standard input");
    std::string text;
    while (in.next_line(text)) lines += text + "|";
  });
  EXPECT_EQ(lines, "chr1\tx\tCDS|");
  EXPECT_EQ(e, "standard input: data after the end of the compressed data (from byte " +
                   std::to_string(MEMBER.size() + 1) + ") is not gzip");
  // fcntl gives -1 for a closed descriptor. The text_input is already destroyed here, so this
  // shows that its end leaves the descriptor to the caller.
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  close(fd);
}

// A missing key and an empty value both give "". Keys match whole, so neither "mul" nor "xmult"
// stands for "mult"; the value starts after the first '=', blanks around a pair are dropped, and
// the first of two equal keys wins.
TEST(TextInput, GffAttributes) {
  struct attribute_case {
    const char *attrs, *key, *value;
  };
  const attribute_case cases[] = {
      {"ID=a;Parent=b", "ID", "a"},
      {"ID=a;Parent=b", "Parent", "b"},
      {" Parent=b ; ID=a", "Parent", "b"},
      {"ID=a; Parent=b,c", "Parent", "b,c"},
      {"Target=prot1 1 180 +", "Target", "prot1 1 180 +"},
      {"Name=a=b", "Name", "a=b"},
      {"ID=a;ID=b", "ID", "a"},
      {"mult=3", "mul", ""},
      {"xmult=3", "mult", ""},
      {"mult", "mult", ""},
      {"ID=", "ID", ""},
      {"", "ID", ""},
      {"gene_id \"g\"; transcript_id \"t\";", "gene_id", ""},
  };
  for (const attribute_case &c : cases) EXPECT_EQ(gff_attribute(c.attrs, c.key), c.value) << c.attrs << " " << c.key;
}
