// The hint and protein GFF readers over arbitrary bytes, then the conversion
// of what they read into piece advisors (primary and splice-site). The first
// byte chooses the reader and the record length; the rest is the file.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "evidence.h"
#include "fuzz_common.h"
#include "hints.h"
#include "shared.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const bool protein = data[0] & 1;
  const int length = 1 + (data[0] >> 1) * 8;
  const std::string path = std::string(output_dir()) + "/hints.gff";
  FILE *f = fopen(path.c_str(), "wb");
  if (f == nullptr) abort();
  fwrite(data + 1, 1, size - 1, f);
  fclose(f);
  try {
    hint_set items;
    if (protein)
      read_protein_gff3(path, "P", items, nullptr);
    else
      read_hints(path, "E", items, nullptr);
    std::vector<std::string> names;
    std::map<std::string, long long> lengths;
    for (const auto &r : items.by_record) {
      names.push_back(r.first);
      lengths[r.first] = length;
    }
    check_evidence_files(items, {path}, lengths, "genome");
    items.finish();
    evidence ev(std::move(items), parse_evidence_config(DEFAULT_EVIDENCE_CONFIG, "shipped"));
    ev.drop_noncanonical = data[0] & 2;
    std::vector<char> bases(static_cast<size_t>(length));
    for (int i = 0; i < length; i++) bases[i] = "ACGT"[(i * 7 + i / 3) % 4];
    for (const std::string &name : names) {
      const std::vector<hint> *list = ev.record(name, bases);
      if (list == nullptr) continue;
      // Two overlapping pieces, as a run cuts a record.
      for (int from : {1, 1 + length / 2}) {
        std::unique_ptr<advisor> a = ev.piece_advisor(*list, from, length);
        for (int col = 0; col <= length - from + 1; col++)
          if (a->get_number(col, 'd').zero()) abort();  // evidence never forbids a label
        (void)advisor_record_text(name, *a);
        // The splice-site evidence of the same piece: 0 or a site's value.
        std::unique_ptr<advisor> o = ev.piece_signal_advisor(*list, from, length, "ADad");
        for (int col = 1; col <= length - from + 1; col++)
          for (char l : {'A', 'D', 'a', 'd'})
            if (o->get_number(col, l).value() != 0 && o->get_number(col, l).value() != 1) abort();
        (void)advisor_record_text(name, *o, 0);
      }
    }
  } catch (const error &) {
  }
  return 0;
}
