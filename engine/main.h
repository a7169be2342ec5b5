// The run driver's helpers: loading the model and writing a label record.
#ifndef QUORVANE_MAIN_H
#define QUORVANE_MAIN_H

#include <cstdio>

#include "hmm.h"

// Reads both model files, closes them, and returns the decoding model.
hmm *read_hmm(FILE *table_file, FILE *hmm_file, bool normalize_tables);
// One label-file record: the name, then 60 labels a line in blocks of 10.
void print_labels(FILE *f, const char *name, const char *output);

#endif
