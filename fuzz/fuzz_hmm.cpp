// The HMM file reader and the model assembly over arbitrary bytes, with a
// fixed valid table file.
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "hmm.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string table_text = FUZZ_TABLE_FILE;
  std::string hmm_text(reinterpret_cast<const char *>(data), size);
  FILE *table_file = open_text(table_text);
  FILE *hmm_file = open_text(hmm_text);
  try {
    input reader(table_file, hmm_file);
    reader.max_model_values = FUZZ_MODEL_VALUES;
    delete reader.init_hmm(true);
  } catch (const error &) {
  }
  fclose(table_file);
  fclose(hmm_file);
  return 0;
}
