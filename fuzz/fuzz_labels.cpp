// The label parser and the gene writers over arbitrary label strings, through
// the gene file dispatch. The input is a list of records of two lines each,
// a header (a '>' is added when missing; "(from,to)" at its end makes the
// record a piece of a longer sequence) and the record's labels.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_common.h"
#include "main.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\n')
      lines.emplace_back();
    else
      lines.back() += static_cast<char>(data[i]);
  }
  const std::string prefix = std::string(output_dir()) + "/out";
  options opt;
  opt.output_name = prefix.c_str();
  opt.write_embl = opt.write_gtf = opt.write_genbank = opt.write_artemisembl = true;
  label_parser L;
  unique_names names;
  std::string oldname;
  try {
    for (size_t r = 0; r + 1 < lines.size(); r += 2) {
      // Headers as the FASTA reader gives them: '>' first, at most 9,999 bytes, no NUL.
      std::string name = lines[r].substr(0, 9998);
      for (char &c : name)
        if (c == 0) c = ' ';
      if (name.empty() || name[0] != '>') name.insert(0, ">");
      while (name.size() > 1 && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r'))
        name.pop_back();
      // Labels as the decoder gives them: characters 1..127 of the model's states.
      std::string labels = lines[r + 1];
      if (labels.empty()) continue;
      for (char &c : labels) {
        c = static_cast<char>(c & 0x7f);
        if (c == 0) c = 'x';
      }
      write_files(name.c_str(), oldname.c_str(), labels.c_str(), static_cast<int>(labels.size()), opt, L, names);
      oldname = name;
    }
    write_files("", oldname.c_str(), nullptr, 0, opt, L, names);
  } catch (const error &) {
  }
  clear_output_dir();
  return 0;
}
