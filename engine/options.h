// The command line: one plain record of options and open streams. Usage
// errors print their message and the usage text, then raise usage_error
// (the caller exits with status 2).
#ifndef QUORVANE_OPTIONS_H
#define QUORVANE_OPTIONS_H

#include <cstdio>
#include <string>

extern const char *usage_string;
extern const char *options_string;

// A usage error, already reported on standard error with the usage text.
struct usage_error {};

// The usage text as a usage error shows it, for program name programcall.
std::string usage_text(const char *programcall);

class options {
 public:
  const char *hmm_name;
  const char *table_name;
  const char *fasta_name;
  const char *advisor_name;
  const char *other_advisor_name;
  const char *output_name;
  FILE *hmm_file;
  FILE *table_file;
  FILE *fasta_file;
  FILE *advisor_file;
  FILE *other_advisor_file;
  FILE *label_file;
  std::string label_name;  // the label file's path, for write errors
  bool write_label;
  bool write_embl;
  bool write_gtf;
  bool write_genbank;
  bool write_artemisembl;
  bool normalize_tables;
  const char *programcall;

  // No files and the default switches, for callers that set the fields.
  options();
  options(int argc, char **argv);
  // Opens name ("r" or "w") into f and returns name; on failure a usage error.
  const char *open_file(FILE *&f, const char *name, bool for_reading);
  // Prints the usage text and raises usage_error.
  [[noreturn]] void error() const;
};

#endif
