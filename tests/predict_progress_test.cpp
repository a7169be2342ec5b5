#include "progress.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fasta.h"
#include "genome_decoder.h"
#include "models.h"
#include "terminal_screen.h"

namespace {

// Runs f on a progress writing into a string.
template <class F>
std::string output_of(bool terminal, bool quiet, int width, F f) {
  char *buf = nullptr;
  size_t size = 0;
  FILE *mem = open_memstream(&buf, &size);
  {
    progress p(mem, terminal, quiet, width);
    f(p);
  }
  fclose(mem);
  std::string s(buf, size);
  free(buf);
  return s;
}

void a_run(progress &p) {
  p.stage("reading genome.fa: 2 records, 3.0 Mbp");
  p.stage("loading the model fly");
  p.start(3000000);
  p.advance(1000000);
  p.record_done("chr1", 1000000, 2);
  p.note("chr2: the genes of two pieces do not join in their overlap 900001..1000000");
  p.advance(2000000);
  p.record_done("chr2", 2000000, 1);
  p.finish();
}

}  // namespace

// The bar never reaches the last column, however narrow the terminal, and
// counts the whole genome; a narrower terminal gives up the rate, then the
// amounts, before the bar, which goes only where not even the share fits
// beside ten columns of it.
TEST(PredictProgress, BarFitsTheWidth) {
  struct width_case {
    int width;
    std::string line;
  } cases[] = {
      {200, "[###############               ]  50%  1.5 of 3.0 Mbp  150 kbp/s  0:10 left"},
      {78, "[###############               ]  50%  1.5 of 3.0 Mbp  150 kbp/s  0:10 left"},
      {60, "[#######       ]  50%  1.5 of 3.0 Mbp  150 kbp/s  0:10 left"},
      {50, "[#######        ]  50%  1.5 of 3.0 Mbp  0:10 left"},
      {30, "[#####      ]  50%  0:10 left"},
      {20, "[######      ]  50%"},
      {12, " 50%  1.5 o"},
  };
  for (const width_case &c : cases) {
    const std::string line = progress::bar_line(1500000, 3000000, 10, c.width);
    EXPECT_EQ(line, c.line) << c.width;
    EXPECT_LE(line.size(), static_cast<size_t>(c.width - 1)) << c.width;
  }
  EXPECT_EQ(progress::bar_line(0, 3000000, 0, 30), "[                      ]   0%");
}

// On a terminal: stages, then the bar, with record lines and notes on lines
// of their own above it; nothing of the bar is left in them.
TEST(PredictProgress, TerminalLinesStandAlone) {
  for (int width : {40, 100}) {
    const screen s = show(output_of(true, false, width, a_run));
    EXPECT_LE(s.widest, static_cast<size_t>(width - 1)) << width;
    ASSERT_EQ(s.lines.size(), 4u) << width;
    EXPECT_EQ(s.lines[0], "quorvane-predict: chr1: 1000000 bases, 2 genes");
    EXPECT_EQ(s.lines[1], "quorvane-predict: chr2: the genes of two pieces do not join in their overlap 900001..1000000");
    EXPECT_EQ(s.lines[2], "quorvane-predict: chr2: 2000000 bases, 1 gene");
    EXPECT_EQ(s.lines[3].rfind(width < 60 ? "[" + std::string(21, '#') + "] 100%  0:00 left"
                                          : "[" + std::string(30, '#') + "] 100%  3.0 of 3.0 Mbp  ",
                               0),
              0u) << s.lines[3];
  }
  // A pass of several leaves no bar behind, only its lines.
  const screen passes = show(output_of(true, false, 100, [](progress &p) {
    for (int pass = 0; pass < 3; pass++) {
      p.start(1000);
      p.advance(1000);
      p.finish(false);
    }
    p.warn("done");
  }));
  EXPECT_EQ(passes.lines, std::vector<std::string>{"quorvane-predict: done"});
  const std::string raw = output_of(true, false, 100, a_run);
  EXPECT_NE(raw.find("reading genome.fa: 2 records, 3.0 Mbp"), std::string::npos);
  EXPECT_NE(raw.find("loading the model fly"), std::string::npos);
}

// Elsewhere only whole lines, no bar; quiet: only warnings.
TEST(PredictProgress, LogsAndQuiet) {
  EXPECT_EQ(output_of(false, false, 80, a_run),
            "quorvane-predict: chr1: 1000000 bases, 2 genes\n"
            "quorvane-predict: chr2: the genes of two pieces do not join in their overlap 900001..1000000\n"
            "quorvane-predict: chr2: 2000000 bases, 1 gene\n");
  for (bool terminal : {false, true}) {
    EXPECT_EQ(output_of(terminal, true, 80,
                        [](progress &p) {
                          a_run(p);
                          p.warn("g.fa: no records");
                        }),
              "quorvane-predict: g.fa: no records\n")
        << terminal;
  }
}

// With work after decoding (posteriors), a piece counts in part once it
// is decoded, before that work, and whole once it is done; the pieces of
// the records add up to the genome. One thread: piece by piece in order.
TEST(PredictProgress, PiecesCountWhileTheWorkAfterDecodingRuns) {
  const std::unique_ptr<hmm> model = load_model(find_model(QUORVANE_MODELS "/fly/fly"));
  FILE *null = fopen("/dev/null", "w");
  ASSERT_NE(null, nullptr);
  {
    progress bar(null, false, true);
    decoder_settings settings;
    settings.piece_length = 4000;
    settings.overlap = 600;
    settings.notes = false;
    genome_decoder decoder(*model, settings, &bar, nullptr);
    std::vector<long long> before, after, joined, bases;
    long long total = 0;
    posterior fb(*model);
    decoder.on_decoded = [&](record_work &w, size_t k, int, const decoded_piece &d) {
      piece_posteriors_of(fb, w.pieces[k], d, false, w.posteriors[k]);  // the work, as quorvane-predict does it
      before.push_back(total);
      const piece &p = w.pieces[k];
      bases.push_back(k == 0 ? p.length() : p.to - w.pieces[k - 1].to);
      total += bases.back();
      after.push_back(bar.counted());
    };
    decoder.on_piece = [&](record_work &, size_t) { joined.push_back(bar.counted()); };
    fasta_reader reader(QUORVANE_EXAMPLES "/fly/chr2R_regions.fa");
    bar.start(26000);
    decoder.run([&](fasta_record &r) { return reader.next(r); });
    ASSERT_EQ(before.size(), 8u);  // six pieces and two
    for (size_t k = 0; k < before.size(); k++) {
      EXPECT_GT(after[k], before[k]) << k;  // some of it counted before the work after decoding
      EXPECT_LT(after[k], before[k] + bases[k]) << k;  // not all of it
      EXPECT_GE(joined[k], before[k] + bases[k]) << k;
    }
    EXPECT_EQ(bar.counted(), total);
    EXPECT_EQ(total, 26000);
  }
  fclose(null);
}
