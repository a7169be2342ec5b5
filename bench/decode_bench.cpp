// Decoding benchmark: reads a model and the first record of a FASTA file,
// decodes it once and prints the decoding speed and the peak resident memory.
// Usage: decode_bench <hmm file> <table file> <fasta file>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "advisor.h"
#include "hmm.h"
#include "input.h"
#include "readseq.h"

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "Usage: %s <hmm file> <table file> <fasta file>\n", argv[0]);
    return 2;
  }
  FILE *hmm_file = fopen(argv[1], "r"), *table_file = fopen(argv[2], "r"), *fasta = fopen(argv[3], "r");
  if (hmm_file == nullptr || table_file == nullptr || fasta == nullptr) {
    fprintf(stderr, "cannot open the input files\n");
    return 2;
  }
  try {
    std::unique_ptr<hmm> model;
    {
      // The reader exists only inside this block, so it is destroyed before the sequence is read
      // and decoded; the model outlives it.
      input reader(table_file, hmm_file);
      model.reset(reader.init_hmm(true));
    }
    // The bases start at offset 100, so the 100 cells in front of them can be read in bounds;
    // every cell starts as 4.
    std::vector<int8_t> buffer(100 + MAX_SEQUENCE_LENGTH + 2, 4);
    std::vector<char> name(10001);
    int n = read_sequence(fasta, buffer.data() + 100, name.data());
    if (n == 0) {
      fprintf(stderr, "no sequence\n");
      return 2;
    }
    std::vector<int8_t> gc(n + 2);
    std::vector<char> res(n + 2);
    compute_gc(n, buffer.data() + 100, gc.data(), model->get_gc());
    // The label array belongs to this function, so it is released with delete[] once the second
    // advisor has been built.
    char *ext = model->external_labels();
    advisor primary(true), other(true, ext);
    delete[] ext;

    // The timed span covers init_arrays() and viterbi() only; loading the model, reading the
    // sequence and compute_gc() fall outside it.
    auto t0 = std::chrono::steady_clock::now();
    model->init_arrays(n + 1);
    number p = model->viterbi(n, buffer.data() + 100, gc.data(), primary, other, res.data());
    auto t1 = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(t1 - t0).count();

    long coding = 0;
    // Each comparison adds 0 or 1: labels x, a, a, x would count 2.
    for (int i = 0; i < n; i++) coding += res[i] != 'x';
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    fprintf(stderr, "\n");
    printf("states: %d (substates %d)\n", model->m, model->cm);
    printf("bases: %d\n", n);
    printf("log probability: %f\n", p.logvalue());
    printf("labelled other than intergenic: %ld\n", coding);
    printf("decoding time: %.2f s\n", seconds);
    printf("bases per second: %.0f\n", n / seconds);
    // Linux gives ru_maxrss in KiB, so 2048 prints as 2.0 MiB; the peak is that of the whole
    // process, model loading included.
    printf("peak resident memory: %.1f MiB\n", ru.ru_maxrss / 1024.0);
  } catch (const error &e) {
    e.message();
    return 2;
  }
  fclose(hmm_file);
  fclose(table_file);
  fclose(fasta);
  return 0;
}
