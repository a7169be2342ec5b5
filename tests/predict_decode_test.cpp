#include "decode.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "genome_decoder.h"
#include "input.h"
#include "posterior.h"
#include "progress.h"
#include "scan.h"

// A piece's advisor holds the whole record's columns from..to at 1..n.
TEST(PredictDecode, AdvisorCutToThePiece) {
  advisor whole(false);
  whole.init_array(11);
  whole.n = 11;
  for (int col = 0; col <= 10; col++)
    for (int row = 0; row < whole.my_lab_num; row++) whole.A.set(col, row, number(0.01 * col + 0.001 * row));
  std::unique_ptr<advisor> cut = whole.cut(4, 7);
  EXPECT_EQ(cut->n, 5);
  for (char label : {'x', '0', 'B'}) {
    EXPECT_EQ(cut->get_number(0, label).value(), 1.0);  // before the piece: no evidence
    for (int i = 1; i <= 4; i++) EXPECT_EQ(cut->get_number(i, label).value(), whole.get_number(i + 3, label).value());
    EXPECT_EQ(cut->get_number(5, label).value(), 1.0);
  }
}

// The estimate covers the decisions of every position and grows with the
// piece; the thread count stays within the memory bound.
TEST(PredictDecode, MemoryEstimateAndThreads) {
  FILE *h = fopen(QUORVANE_MODELS "/fly/fly.hmm", "r");
  FILE *t = fopen(QUORVANE_MODELS "/fly/fly.tab", "r");
  ASSERT_TRUE(h && t);
  std::unique_ptr<hmm> model(read_hmm(t, h, true, "fly.tab", "fly.hmm"));
  decode_memory needs;
  needs.piece_length = 100000;
  const long long small = piece_memory(*model, needs);
  needs.piece_length = 1000000;
  const long long large = piece_memory(*model, needs);
  EXPECT_GE(small, 100001LL * static_cast<long long>(model->work.decision_bytes()));
  EXPECT_GE(large - small, 900000LL * static_cast<long long>(model->work.decision_bytes()));
  needs.piece_length = 100000;
  needs.primary_file = true;
  EXPECT_GT(piece_memory(*model, needs), small + 100000LL * TRUE_LAB_NUM * 8);
  // Soft-masking or evidence: a column index per base, not dense columns.
  needs.primary_file = false;
  needs.piece_advice = true;
  EXPECT_EQ(piece_memory(*model, needs), small + 100001LL * 2 * static_cast<long long>(sizeof(int)));
  needs.piece_advice = false;
  needs.posteriors = true;
  EXPECT_EQ(piece_memory(*model, needs), small + static_cast<long long>(posterior(*model).array_bytes(100000)));

  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  const int cpus = CPU_COUNT(&set);
  EXPECT_EQ(default_threads(1LL << 40, 0, 1000), cpus);
  EXPECT_EQ(default_threads(1000, 500, 1000), 1);  // not even one fits: still one
  EXPECT_EQ(default_threads(2500, 500, 1000), std::min(cpus, 2));
}

// The estimate a run sizes its threads by (the model's bytes and one piece)
// bounds what a one-thread decoding holds at its peak beyond what the
// process held before the model, and is not far above it. Measured in a
// child process, as its peak resident size, with and without soft-masking.
TEST(PredictDecode, MemoryEstimateBoundsMeasuredPeak) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's redzones and quarantine raise the peak; the plain build holds the bound";
#endif
  for (double factor : {1.0, DEFAULT_SOFT_MASK_FACTOR}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      long long figures[2] = {0, 0};  // resident before the model, estimate
      try {
        figures[0] = resident_bytes();
        FILE *h = fopen(QUORVANE_MODELS "/fly/fly.hmm", "r");
        FILE *t = fopen(QUORVANE_MODELS "/fly/fly.tab", "r");
        if (!h || !t) _exit(3);
        std::unique_ptr<hmm> model(read_hmm(t, h, true, "fly.tab", "fly.hmm"));
        decoder_settings settings;
        settings.piece_length = 300000;
        settings.overlap = 10000;
        settings.soft_mask_factor = factor;
        decode_memory needs;
        needs.piece_length = settings.piece_length;
        needs.piece_advice = factor != 1;
        figures[1] = resident_bytes() - figures[0] + piece_memory(*model, needs);
        progress bar(stderr, false, true);
        genome_source genome(QUORVANE_TEST_DATA "/fly_chr2R_6500001-6800000.fa.gz");
        std::unique_ptr<fasta_reader> reader = genome.open();
        reader->keep_case = factor != 1;
        genome_decoder decoder(*model, settings, &bar, nullptr);
        decoder.run([&](fasta_record &r) { return reader->next(r); });
      } catch (...) {
        _exit(4);
      }
      if (write(fds[1], figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) _exit(5);
      _exit(0);
    }
    close(fds[1]);
    long long figures[2] = {0, 0};
    const ssize_t got = read(fds[0], figures, sizeof figures);
    close(fds[0]);
    int status = 0;
    struct rusage usage;
    ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "factor " << factor;
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof figures));
    const long long peak = static_cast<long long>(usage.ru_maxrss) * 1024 - figures[0];
    const long long estimate = figures[1];
    fprintf(stderr, "factor %g: peak growth %lld, estimate %lld\n", factor, peak, estimate);
    EXPECT_LE(peak, estimate) << "factor " << factor;
    EXPECT_LE(estimate, 2 * peak) << "factor " << factor;
  }
}
