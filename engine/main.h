// The run driver and the gene file dispatch: loading the model, the label
// file format, and when the collected genes of a sequence are written.
#ifndef QUORVANE_MAIN_H
#define QUORVANE_MAIN_H

#include <cstdio>

#include "assemble.h"
#include "hmm.h"
#include "options.h"
#include "readseq.h"

// The run after the command line: reads the model, decodes every record and
// writes the outputs. Returns the exit status: 0, 1 (a sequence had
// probability 0) or 2 (an error, already reported on standard error).
int run(options &opt);

// Raise "File %s could not be written: %s" with the system's reason when a
// write to f failed. A write counts only once it is flushed; close_written
// also closes f.
void check_written(FILE *f, const char *file_name);
void close_written(FILE *f, const char *file_name);

// Called once per decoded record (name, its labels and their count n) and
// once after the last record with an empty name. Collects the pieces of one
// sequence and writes its genes in every requested format when a record of
// another sequence arrives or the input ends.
void write_files(const char *name, const char *oldname, const char *labels, int n,
                 const options &opt, label_parser &L, unique_names &names);
// Writes the genes held in L for the sequence name in one format.
void write_type(const char *name, const char *prefix, const char *suffix, label_parser &L,
                unique_names &names, int format, bool modify_ends);

#endif
