// The advisor reader (record header and values) over arbitrary bytes. The
// first two bytes give the sequence length, the third chooses the primary
// advisor over the true labels or a second one over a few external labels.
#include <cstdint>
#include <memory>
#include <string>

#include "advisor.h"
#include "fuzz_common.h"
#include "readseq.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  int length = 1 + (data[0] | (data[1] << 8)) % 400;
  bool primary = data[2] % 2 == 0;
  std::string text(reinterpret_cast<const char *>(data + 3), size - 3);
  FILE *f = open_text(text);
  static char name[MAX_NAME_LENGTH + 1];
  const char *labels = primary ? label2char : "deklK";
  try {
    std::unique_ptr<advisor> a(primary ? new advisor(false) : new advisor(false, labels));
    // Records follow one another as in a run over several sequences.
    for (int record = 0; record < 3; record++) {
      int c = getc(f);
      if (c == EOF) break;
      ungetc(c, f);
      a->init_array(length + 1);
      a->read_sequence(f, length, 1, name);
      // Every position and label is readable, also just outside the record.
      double sum = 0;
      for (int pos = -1; pos <= length + 2; pos++)
        for (const char *l = labels; *l; l++) sum += a->get_number(pos, *l).logvalue();
      volatile double sink = sum;
      (void)sink;
    }
  } catch (const error &) {
  }
  fclose(f);
  return 0;
}
