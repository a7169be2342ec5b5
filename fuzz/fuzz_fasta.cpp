// The FASTA reader over arbitrary bytes, with the gc track of every record
// over three gc level sets.
#include <cassert>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_common.h"
#include "readseq.h"
#include "shared.h"

// Reads records until read_sequence returns 0. An error raised by the reader ends the input
// normally, while a failed assert aborts and so reaches the fuzzer as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The driver's buffer: codes of N before the bases.
  static std::unique_ptr<int8_t[]> buffer(new int8_t[SEQUENCE_PADDING + MAX_SEQUENCE_LENGTH + 2]);
  static char name[MAX_NAME_LENGTH + 1];
  static const int one_level[] = {100};
  static const int three_levels[] = {30, 50, 100};
  // Each list ends in 100; the neighbouring entries 0 to 3 and 49 to 51 give the narrowest levels.
  static const int every_level[] = {0, 1, 2, 3, 10, 20, 33, 40, 49, 50, 51, 60, 66, 99, 100};
  static const struct {
    int n;
    const int *to;
  } level_sets[] = {{1, one_level}, {3, three_levels}, {15, every_level}};

  std::string text(reinterpret_cast<const char *>(data), size);
  FILE *f = open_text(text);
  // Bases start behind the padding, so seq[-1] down to seq[-SEQUENCE_PADDING] still lie inside the
  // buffer.
  int8_t *seq = buffer.get() + SEQUENCE_PADDING;
  try {
    for (;;) {
      int length = read_sequence(f, seq, name);
      if (length == 0) break;
      assert(length > 0 && length <= MAX_SEQUENCE_LENGTH);
      assert(name[0] == '>');
      std::unique_ptr<int8_t[]> gc(new int8_t[length + 2]);
      for (const auto &levels : level_sets) {
        compute_gc(length, seq, gc.get(), levels.n, levels.to);
        // With three levels, gc[j] must be 0, 1 or 2.
        for (int j = 0; j < length; j++) assert(gc[j] >= 0 && gc[j] < levels.n);
      }
      for (int j = 0; j < length; j++) assert(seq[j] >= 0 && seq[j] <= CHARACTER_N);
    }
  } catch (const error &) {
  }
  fclose(f);
  return 0;
}
