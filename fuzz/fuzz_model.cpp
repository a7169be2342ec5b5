// Model assembly from both files, then a decoding of a short fixed sequence:
// the input is the table file, a line "%%", then the HMM file. A first byte
// '!' turns normalization off.
#include <cstdint>
#include <cstring>
#include <string>

#include "advisor.h"
#include "readseq.h"

#include "fuzz_common.h"
#include "hmm.h"
#include "input.h"

static const char ALPHABET_WITH_N[] = "ACGTN";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  bool normalize = size == 0 || data[0] != '!';
  std::string parts[2];
  split_input(data, size, "\n%%\n", parts, 2);
  FILE *table_file = open_text(parts[0]);
  FILE *hmm_file = open_text(parts[1]);
  try {
    input reader(table_file, hmm_file);
    reader.max_model_values = FUZZ_MODEL_VALUES;
    hmm *model = reader.init_hmm(normalize);
    // A short sequence keeps decoding cheap whatever the model says.
    static const char bases[] = "ACGTNACCGGTTAGCTAGNNCATGCATGTAAGT";
    const int n = static_cast<int>(sizeof bases) - 1;
    int8_t seq[SEQUENCE_PADDING + n], gc[n + 2];
    memset(seq, CHARACTER_N, SEQUENCE_PADDING);
    for (int i = 0; i < n; i++) seq[SEQUENCE_PADDING + i] = static_cast<int8_t>(strchr(ALPHABET_WITH_N, bases[i]) - ALPHABET_WITH_N);
    compute_gc(n, seq + SEQUENCE_PADDING, gc, model->get_gc().n, model->get_gc().to.data());
    char *ext = model->external_labels();
    advisor primary(true), other(true, ext);
    delete[] ext;
    char labels[n + 2];
    model->init_arrays(n + 1);
    model->viterbi(n, seq + SEQUENCE_PADDING, gc, primary, other, labels);
    delete model;
  } catch (const error &) {
  }
  fclose(table_file);
  fclose(hmm_file);
  return 0;
}
