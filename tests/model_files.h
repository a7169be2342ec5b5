// The two model files of a test held in memory, and the reader over them.
#ifndef QUORVANE_TESTS_MODEL_FILES_H
#define QUORVANE_TESTS_MODEL_FILES_H

#include <cstdio>
#include <string>

#include "input.h"

// Two model files held in memory and the reader over them.
struct model_files {
  std::string table_text, hmm_text;
  FILE *table_file, *hmm_file;
  input *in;

  model_files(const std::string &t, const std::string &h) : table_text(t), hmm_text(h) {
    // fmemopen refuses an empty buffer; a lone newline reads as an empty file.
    if (table_text.empty()) table_text = "\n";
    if (hmm_text.empty()) hmm_text = "\n";
    table_file = fmemopen(&table_text[0], table_text.size(), "r");
    hmm_file = fmemopen(&hmm_text[0], hmm_text.size(), "r");
    in = new input(table_file, hmm_file);
  }
  model_files(const model_files &) = delete;
  model_files &operator=(const model_files &) = delete;
  ~model_files() {
    delete in;
    fclose(table_file);
    fclose(hmm_file);
  }
};

#endif
