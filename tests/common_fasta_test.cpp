#include "fasta.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "run_helper.h"
#include "error_of.h"

namespace {

struct parsed {
  std::vector<std::string> names, headers, bases;
  std::vector<long long> lengths;
  std::string error;
};

parsed read_all(const std::string &path, bool keep_bases = true) {
  parsed p;
  p.error = error_of([&] {
    fasta_reader r(path);
    fasta_record rec;
    while (r.next(rec, keep_bases)) {
      p.names.push_back(rec.name);
      p.headers.push_back(rec.header);
      p.bases.emplace_back(rec.bases.begin(), rec.bases.end());
      p.lengths.push_back(rec.length);
    }
  });
  return p;
}

std::string write_text(const std::string &text) {
  const std::string path = temp_dir() + "/in.fa";
  write_file(path, text);
  return path;
}

std::string write_gzip(const std::string &text) {
  const std::string path = temp_dir() + "/in";
  gzFile g = gzopen(path.c_str(), "wb");
  gzwrite(g, text.data(), static_cast<unsigned>(text.size()));
  gzclose(g);
  return path;
}

}  // namespace

TEST(FastaReader, RecordsNamesAndBases) {
  struct reader_case {
    const char *what;
    std::string text;
    std::vector<std::string> names, headers, bases;
  };
  const std::vector<reader_case> cases = {
      {"soft-masked and wrapped", ">chr1 Drosophila arm\nacgtNN\nACgt\n>chr2\nTTTT\n",
       {"chr1", "chr2"}, {"chr1 Drosophila arm", "chr2"}, {"ACGTNNACGT", "TTTT"}},
      {"CRLF line ends, no final newline", ">a\tdesc\r\nAC\r\nGT", {"a"}, {"a\tdesc"}, {"ACGT"}},
      {"IUPAC letters kept", ">x\nRYKMswbdhv*n\n", {"x"}, {"x"}, {"RYKMSWBDHV*N"}},
      {"blank lines anywhere", "\n\n>x\n\nAC\n\nGT\n\n", {"x"}, {"x"}, {"ACGT"}},
      {"name kept verbatim", ">a;b=c%d|e extra\nA\n", {"a;b=c%d|e"}, {"a;b=c%d|e extra"}, {"A"}},
      {"empty file", "", {}, {}, {}},
  };
  for (const reader_case &c : cases) {
    for (bool gz : {false, true}) {
      const std::string path = gz ? write_gzip(c.text) : write_text(c.text);
      parsed p = read_all(path);
      EXPECT_EQ(p.error, NO_ERROR) << c.what;
      EXPECT_EQ(p.names, c.names) << c.what;
      EXPECT_EQ(p.headers, c.headers) << c.what;
      EXPECT_EQ(p.bases, c.bases) << c.what;
      // Without keeping the bases: the same records and lengths.
      parsed counted = read_all(path, false);
      EXPECT_EQ(counted.names, c.names) << c.what;
      EXPECT_EQ(counted.lengths, p.lengths) << c.what;
      for (const std::string &b : counted.bases) EXPECT_EQ(b, "") << c.what;
    }
  }
}

// The first bytes decide, never the name.
TEST(FastaReader, CompressionFromContentNotName) {
  const std::string dir = temp_dir();
  write_file(dir + "/plain.fa.gz", ">a\nACGT\n");
  EXPECT_EQ(read_all(dir + "/plain.fa.gz").bases, std::vector<std::string>{"ACGT"});
  const std::string gz = write_gzip(">a\nACGT\n");  // named "in"
  EXPECT_EQ(read_all(gz).bases, std::vector<std::string>{"ACGT"});
}

// A header longer than the engine's header buffer is no problem here.
TEST(FastaReader, LongHeader) {
  const std::string name(50000, 'n');
  parsed p = read_all(write_gzip(">" + name + " x\nACGT\n"));
  ASSERT_EQ(p.names.size(), 1u);
  EXPECT_EQ(p.names[0], name);
}

TEST(FastaReader, Errors) {
  struct error_case {
    std::string text, message;
  };
  const std::vector<error_case> cases = {
      {">a\nACGT\nAC-T\n", "line 3: record a: unknown character '-'"},
      {">a\nAC\x01T\n", "line 2: record a: unknown character byte 0x01"},
      {">a\n>b\nAC\n", "record a has no bases"},
      {">a\nAC\n>b", "record b has no bases"},
      {">\nAC\n", "line 1: record without a name"},
      {"AC\n>a\nAC\n", "line 1: a record must begin with '>'"},
      {std::string(">a\0b\nAC\n", 9), "line 1: NUL byte in a record name"},
      {">chrA\rACGT\rAC\r>chrB\rAC\r",
       "line 1: lines end in a carriage return alone (old Mac text); convert them to newlines first"},
      {">chrA\r>chrB\rAC\r", "line 1: lines end in a carriage return alone (old Mac text); convert them to newlines first"},
      {">a x\nAC\n>b\nAC\n>a y\nGT\n", "duplicate record name a"},
      {">a\nAC\n>a\nG-T\n", "line 4: record a: unknown character '-'"},
  };
  for (const error_case &c : cases) {
    const std::string path = write_text(c.text);
    EXPECT_EQ(read_all(path).error, path + ": " + c.message) << c.text;
    // Checking without keeping the bases finds the same faults.
    EXPECT_EQ(read_all(path, false).error, path + ": " + c.message) << c.text;
  }
  // A carriage return inside a header line is no line end.
  EXPECT_EQ(read_all(write_text(">a b\r c\nAC\n")).headers, std::vector<std::string>{"a b\r c"});
  EXPECT_EQ(read_all("/nonexistent/x.fa").error, "/nonexistent/x.fa: No such file or directory");
}

// The record limit is checked while reading, so an oversized record is
// reported before it is held whole.
TEST(FastaReader, RecordLimit) {
  const std::string path = write_text(">ok\nACGTACGTAC\n>big\nACGTACGT\nACG\nT\n");
  fasta_reader r(path);
  r.max_length = 10;
  fasta_record rec;
  ASSERT_TRUE(r.next(rec));
  EXPECT_EQ(rec.bases.size(), 10u);
  EXPECT_EQ(error_of([&] { r.next(rec); }), path + ": record big is longer than 10 bases");
  EXPECT_EQ(MAX_RECORD_LENGTH, 2147483647LL);
}

// Damaged gzip data is said in words, naming the file once, whether it was
// opened by name or is standard input.
TEST(FastaReader, DamagedGzipNamedOnce) {
  const std::string path = write_gzip(">a\nACGTACGTACGT\n");
  std::string bytes = read_file(path);
  bytes[bytes.size() - 6] ^= 0x55;  // the checksum in the trailer
  write_file(path, bytes);
  EXPECT_EQ(read_all(path).error, path + ": damaged gzip data (incorrect data check)");
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(error_of([&] {
              fasta_reader r(fd, "standard input");
              fasta_record rec;
              while (r.next(rec)) {
              }
            }),
            "standard input: damaged gzip data (incorrect data check)");
  close(fd);
}

// Gzip members one after another are one file; bytes after a member that
// start no other are an error, not the end of the genome.
TEST(FastaReader, GzipMembers) {
  const std::string a = read_file(write_gzip(">a\nAC\n")), b = read_file(write_gzip(">b\nGT\n"));
  const std::string path = write_text(a + b);
  EXPECT_EQ(read_all(path).names, (std::vector<std::string>{"a", "b"}));
  write_file(path, a + "JUNK" + b);
  EXPECT_EQ(read_all(path).error, path + ": data after the end of the compressed data (from byte " + std::to_string(a.size() + 1) +
                         ") is not gzip");
}

// Only a reader told so takes a name twice.
TEST(FastaReader, NamesGivenTwiceWhenAllowed) {
  const std::string path = write_text(">a\nAC\n>a\nGT\n");
  fasta_reader r(path);
  r.unique_names = false;
  fasta_record rec;
  std::vector<std::string> bases;
  while (r.next(rec)) bases.emplace_back(rec.bases.begin(), rec.bases.end());
  EXPECT_EQ(bases, (std::vector<std::string>{"AC", "GT"}));
}
