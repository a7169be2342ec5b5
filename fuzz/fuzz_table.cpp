// The table file reader over arbitrary bytes.
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size), empty;
  FILE *table_file = open_text(text);
  // The reader takes two streams but only read_tables runs, so this one has no bytes; both strings
  // outlive the streams, which are closed after the catch.
  FILE *hmm_file = open_text(empty);
  try {
    input reader(table_file, hmm_file);
    reader.max_model_values = FUZZ_MODEL_VALUES;
    reader.read_tables();
  } catch (const error &) {
  }
  fclose(table_file);
  fclose(hmm_file);
  return 0;
}
