// The whole run on the tiny model of fuzz_common.h: the input is a FASTA
// file, a line "%%", the primary advisor file, a line "%%", and the second
// advisor file. An empty advisor part means no such advisor. Every output
// format is written.
#include <cstdint>
#include <string>

#include "fuzz_common.h"
#include "main.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string parts[3];
  split_input(data, size, "\n%%\n", parts, 3);
  std::string table_text = FUZZ_TABLE_FILE, hmm_text = FUZZ_HMM_FILE;
  const std::string prefix = std::string(output_dir()) + "/out";
  options opt;
  opt.table_file = open_text(table_text);
  opt.hmm_file = open_text(hmm_text);
  opt.fasta_file = open_text(parts[0]);
  if (!parts[1].empty()) opt.advisor_file = open_text(parts[1]);
  if (!parts[2].empty()) opt.other_advisor_file = open_text(parts[2]);
  opt.output_name = prefix.c_str();
  opt.write_label = opt.write_embl = opt.write_gtf = opt.write_genbank = opt.write_artemisembl = true;
  opt.label_file = fopen((prefix + ".label").c_str(), "w");
  // The run reports errors itself and returns 2; it closes the model files.
  int status = run(opt);
  if (status < 0 || status > 2) __builtin_trap();
  if (opt.label_file != nullptr) fclose(opt.label_file);
  fclose(opt.fasta_file);
  if (opt.advisor_file != nullptr) fclose(opt.advisor_file);
  if (opt.other_advisor_file != nullptr) fclose(opt.other_advisor_file);
  clear_output_dir();
  return 0;
}
