// The spliced read reader: introns (strand from XS or ts, read filters,
// length limits, read counts) and coverage runs, on BAM files written here
// through htslib from SAM text.
#include <gtest/gtest.h>
#include <htslib/kstring.h>
#include <htslib/sam.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bam.h"
#include "hints.h"
#include "run_helper.h"

namespace {

// Writes a BAM of two records from reads given as "FLAG RNAME POS MAPQ
// CIGAR [TAG...]" (no sequence: the reader never looks at it).
void write_bam(const std::string &path, const std::vector<std::string> &reads) {
  const std::string header = "@SQ\tSN:c1\tLN:100000\n@SQ\tSN:c2\tLN:100000\n";
  samFile *out = sam_open(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  sam_hdr_t *h = sam_hdr_parse(header.size(), header.c_str());
  bam1_t *b = bam_init1();
  kstring_t line = KS_INITIALIZE;
  bool ok = h != nullptr && sam_hdr_write(out, h) == 0;
  for (size_t k = 0; ok && k < reads.size(); k++) {
    std::istringstream in(reads[k]);
    std::string flag, rname, pos, mapq, cigar, tag;
    in >> flag >> rname >> pos >> mapq >> cigar;
    std::string sam = "q" + std::to_string(k) + "\t" + flag + "\t" + rname + "\t" + pos + "\t" + mapq + "\t" + cigar +
                      "\t*\t0\t0\t*\t*";
    while (in >> tag) sam += "\t" + tag;
    ks_clear(&line);
    kputs(sam.c_str(), &line);
    ok = sam_parse1(&line, h, b) >= 0 && sam_write1(out, h, b) >= 0;
    EXPECT_TRUE(ok) << sam;
  }
  ks_free(&line);
  bam_destroy1(b);
  if (h) sam_hdr_destroy(h);
  EXPECT_EQ(sam_close(out), 0);
  ASSERT_TRUE(ok);
}

// Every item as "RECORD KIND FROM-TO STRAND xMULT", records in name order.
std::vector<std::string> items_of(const hint_set &s) {
  std::vector<std::string> r;
  for (const auto &rec : s.by_record)
    for (const hint &h : rec.second) {
      char buf[200];
      snprintf(buf, sizeof buf, "%s %s %d-%d %c x%g", rec.first.c_str(), hint_kind_name(h.kind), h.from, h.to,
               h.strand, h.mult);
      r.push_back(buf);
    }
  return r;
}

bam_filters tuned(void (*change)(bam_filters &)) {
  bam_filters f;
  change(f);
  return f;
}

bam_filters no_coverage() {
  return tuned([](bam_filters &f) { f.coverage = false; });
}

struct bam_case {
  const char *what;
  bam_filters filters;
  std::vector<std::string> reads;
  std::vector<std::string> expected;
};

}  // namespace

TEST(BamReader, IntronsAndCoverage) {
  // One read 30M100N30M at 71 covers 71-100 and 201-230 with intron 101-200.
  const std::vector<bam_case> cases = {
      // XS is the transcript's strand whatever the read's direction.
      {"XS + forward", no_coverage(), {"0 c1 71 60 30M100N30M XS:A:+"}, {"c1 intron 101-200 + x1"}},
      {"XS + reverse", no_coverage(), {"16 c1 71 60 30M100N30M XS:A:+"}, {"c1 intron 101-200 + x1"}},
      {"XS - forward", no_coverage(), {"0 c1 71 60 30M100N30M XS:A:-"}, {"c1 intron 101-200 - x1"}},
      {"XS - reverse", no_coverage(), {"16 c1 71 60 30M100N30M XS:A:-"}, {"c1 intron 101-200 - x1"}},
      // ts is relative to the read: a reverse read turns it over.
      {"ts + forward", no_coverage(), {"0 c1 71 60 30M100N30M ts:A:+"}, {"c1 intron 101-200 + x1"}},
      {"ts + reverse", no_coverage(), {"16 c1 71 60 30M100N30M ts:A:+"}, {"c1 intron 101-200 - x1"}},
      {"ts - forward", no_coverage(), {"0 c1 71 60 30M100N30M ts:A:-"}, {"c1 intron 101-200 - x1"}},
      {"ts - reverse", no_coverage(), {"16 c1 71 60 30M100N30M ts:A:-"}, {"c1 intron 101-200 + x1"}},
      // Only the read's own reverse flag counts, not its mate's.
      {"ts on mates",
       no_coverage(),
       {"147 c1 71 60 30M100N30M ts:A:+", "163 c1 1071 60 30M100N30M ts:A:+"},
       {"c1 intron 101-200 - x1", "c1 intron 1101-1200 + x1"}},
      {"untagged either way", no_coverage(), {"0 c1 71 60 30M100N30M", "16 c1 71 60 30M100N30M"},
       {"c1 intron 101-200 ? x2"}},
      // Short-read aligners put a score in XS:i.
      {"XS as a number", no_coverage(), {"16 c1 71 60 30M100N30M XS:i:43"}, {"c1 intron 101-200 ? x1"}},

      {"mapq below the limit ignored, at it kept",
       tuned([](bam_filters &f) { f.min_mapq = 5; }),
       {"0 c1 71 4 30M100N30M XS:A:+", "0 c1 1071 5 30M100N30M XS:A:+"},
       {"c1 exonpart 1071-1100 . x1", "c1 intron 1101-1200 + x1", "c1 exonpart 1201-1230 . x1"}},
      {"ignored flags; paired flags kept",
       {},
       {"4 c1 1071 60 30M100N30M", "256 c1 2071 60 30M100N30M", "2048 c1 3071 60 30M100N30M",
        "1024 c1 4071 60 30M100N30M", "512 c1 5071 60 30M100N30M", "99 c1 71 60 30M100N30M",
        "147 c1 6071 60 30M100N30M"},
       {"c1 exonpart 71-100 . x1", "c1 intron 101-200 ? x1", "c1 exonpart 201-230 . x1", "c1 exonpart 6071-6100 . x1",
        "c1 intron 6101-6200 ? x1", "c1 exonpart 6201-6230 . x1"}},
      // A skip too short is no intron but still moves along the reference.
      {"intron at the minimum kept, one shorter not",
       {},
       {"0 c1 71 60 10M19N10M", "0 c1 1071 60 10M20N10M"},
       {"c1 exonpart 71-80 . x1", "c1 exonpart 100-109 . x1", "c1 exonpart 1071-1080 . x1", "c1 intron 1081-1100 ? x1",
        "c1 exonpart 1101-1110 . x1"}},
      {"intron at the maximum kept, one longer not",
       tuned([](bam_filters &f) { f.max_intron = 100; }),
       {"0 c1 71 60 10M100N10M", "0 c1 1071 60 10M101N10M"},
       {"c1 exonpart 71-80 . x1", "c1 intron 81-180 ? x1", "c1 exonpart 181-190 . x1", "c1 exonpart 1071-1080 . x1",
        "c1 exonpart 1182-1191 . x1"}},
      {"introns in fewer reads than the minimum dropped",
       tuned([](bam_filters &f) {
         f.min_intron_reads = 2;
         f.coverage = false;
       }),
       {"0 c1 71 60 30M100N30M XS:A:-", "16 c1 81 60 20M100N10M XS:A:-", "0 c1 1071 60 30M100N30M XS:A:-"},
       {"c1 intron 101-200 - x2"}},
      {"multiplicity counts the reads, depth the coverage",
       {},
       {"0 c1 71 60 30M100N30M XS:A:-", "16 c1 91 60 10M100N50M XS:A:-", "0 c1 61 60 5S40M100N5M XS:A:-"},
       {"c1 exonpart 61-70 . x1", "c1 exonpart 71-90 . x2", "c1 exonpart 91-100 . x3", "c1 intron 101-200 - x3",
        "c1 exonpart 201-205 . x3", "c1 exonpart 206-230 . x2", "c1 exonpart 231-250 . x1"}},

      {"overlapping reads", {}, {"0 c1 71 60 30M", "16 c1 81 60 30M"},
       {"c1 exonpart 71-80 . x1", "c1 exonpart 81-100 . x2", "c1 exonpart 101-110 . x1"}},
      {"nested read", {}, {"0 c1 71 60 60M", "0 c1 81 60 10M"},
       {"c1 exonpart 71-80 . x1", "c1 exonpart 81-90 . x2", "c1 exonpart 91-130 . x1"}},
      {"deletion moves along without covering",
       {},
       {"0 c1 71 60 10M5D10M100N10M"},
       {"c1 exonpart 71-80 . x1", "c1 exonpart 86-95 . x1", "c1 intron 96-195 ? x1", "c1 exonpart 196-205 . x1"}},
      // The blocks on either side of an insertion abut: one run, as the
      // depth does not change there (split runs inflate the item counts).
      {"insertion and clips do not move along",
       {},
       {"0 c1 71 60 5H3S10M2I10M100N10M4S"},
       {"c1 exonpart 71-90 . x1", "c1 intron 91-190 ? x1", "c1 exonpart 191-200 . x1"}},
      {"= and X cover like M", {}, {"0 c1 71 60 10=1X9=", "0 c1 81 60 20M"},
       {"c1 exonpart 71-80 . x1", "c1 exonpart 81-90 . x2", "c1 exonpart 91-100 . x1"}},
      {"abutting reads of equal depth", {}, {"0 c1 71 60 30M", "0 c1 101 60 30M"}, {"c1 exonpart 71-130 . x1"}},
      {"depth changes where reads abut",
       {},
       {"0 c1 71 60 30M", "0 c1 101 60 30M", "0 c1 101 60 10M"},
       {"c1 exonpart 71-100 . x1", "c1 exonpart 101-110 . x2", "c1 exonpart 111-130 . x1"}},
      {"records apart",
       {},
       {"0 c2 71 60 10M100N10M XS:A:+", "0 c1 81 60 30M"},
       {"c1 exonpart 81-110 . x1", "c2 exonpart 71-80 . x1", "c2 intron 81-180 + x1", "c2 exonpart 181-190 . x1"}},
  };
  for (const bam_case &c : cases) {
    SCOPED_TRACE(c.what);
    temp_folder dir;
    const std::string path = dir / "reads.bam";
    ASSERT_NO_FATAL_FAILURE(write_bam(path, c.reads));
    hint_set set;
    read_bam(path, "R", c.filters, set);
    set.finish();
    EXPECT_EQ(set.sources, std::vector<std::string>{"R"});
    EXPECT_EQ(items_of(set), c.expected);
  }
}
