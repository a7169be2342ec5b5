// Model assembly from both files: the input is the table file, a line
// "%%", then the HMM file. The first byte chooses normalization.
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "hmm.h"
#include "input.h"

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
    // The decoder sizes its work arrays from the model; a short sequence
    // keeps this cheap whatever the model says.
    model->init_arrays(20);
    delete model;
  } catch (const error &) {
  }
  fclose(table_file);
  fclose(hmm_file);
  return 0;
}
