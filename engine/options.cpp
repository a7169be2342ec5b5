/*
 * Turns the command line into an options record whose input streams are already open, so a bad
 * path is reported during construction. Switches are parsed first, then the four positional names,
 * and output files are opened last. Each failure prints its own message and then goes through
 * error(), which adds the usage text and throws, so the code after a check can rely on it having
 * passed.
 */
#include "options.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

const char *usage_string = "\n[options] <hmm file> <table file> <fasta file> <output filename base>\n";

const char *options_string =
    "\n\n-a <advisor file> Specify advisor file. If not specified, \n                  no advisor is used.\n\n"
    "-o <advisor file> Advisor-format file specifying external \n                  probabilities for signals "
    "(B-type states)\n\n-e                Write output in embl file format\n                  (each sequence "
    "to a separate file)\n\n-g                Write output in genbank file format\n                  (each "
    "sequence to a separet file)\n\n-E                Write output in embl file format modified\n          "
    "        to view nicely in artemis format.\n\n-l                Write output in label format.\n\n-t     "
    "           Write output in GTF format.\n\n-n                Do not normalize probability tables.\n\nMore "
    "than one format can be specified.\n";

std::string usage_text(const char *programcall) {
  return std::string("Usage:\n   ") + programcall + " " + usage_string + "Options: " + options_string;
}

void options::error() const {
  fputs(usage_text(programcall).c_str(), stderr);
  throw usage_error();
}

// Mode "w" creates the file or empties an existing one, so a successful call for writing already
// discards old contents.
const char *options::open_file(FILE *&f, const char *name, bool for_reading) {
  f = fopen(name, for_reading ? "r" : "w");
  if (f == nullptr) {
    fprintf(stderr, "File %s could not be opened for %s.\n", name, for_reading ? "reading" : "writing");
    error();
  }
  return name;
}

// programcall starts as an empty string, not null, because usage_text appends it to a std::string.
options::options()
    : hmm_name(nullptr),
      table_name(nullptr),
      fasta_name(nullptr),
      advisor_name(nullptr),
      other_advisor_name(nullptr),
      output_name(nullptr),
      hmm_file(nullptr),
      table_file(nullptr),
      fasta_file(nullptr),
      advisor_file(nullptr),
      other_advisor_file(nullptr),
      label_file(nullptr),
      write_label(false),
      write_embl(false),
      write_gtf(false),
      write_genbank(false),
      write_artemisembl(false),
      normalize_tables(true),
      programcall("") {}

// The name fields point into argv, which must therefore outlive the record.
options::options(int argc, char **argv) : options() {
  // Set before parsing, since error() prints it.
  programcall = argv[0];
  int c;
  while ((c = getopt(argc, argv, "a:o:glEetn")) != -1) {
    switch (c) {
      case 'a': advisor_name = open_file(advisor_file, optarg, true); break;
      case 'o': other_advisor_name = open_file(other_advisor_file, optarg, true); break;
      case 'e': write_embl = true; break;
      case 'g': write_genbank = true; break;
      case 'E': write_artemisembl = true; break;
      case 'l': write_label = true; break;
      case 't': write_gtf = true; break;
      case 'n': normalize_tables = false; break;
      // getopt returns '?' for an unknown letter and for -a or -o without its argument; both end
      // here.
      default:
        fprintf(stderr, "Unrecognized option: '%c'\n", c);
        error();
    }
  }
  // With "prog -l a b c d", argc is 6 and optind 2, which leaves the required 4.
  if (argc - optind != 4) {
    fprintf(stderr, "Wrong number of arguments!\n");
    error();
  }
  // Inputs open before outputs, so an unreadable input leaves existing output files untouched.
  hmm_name = open_file(hmm_file, argv[optind], true);
  table_name = open_file(table_file, argv[optind + 1], true);
  fasta_name = open_file(fasta_file, argv[optind + 2], true);
  output_name = argv[optind + 3];
  if (write_label) {
    label_name = std::string(output_name) + ".label";
    open_file(label_file, label_name.c_str(), false);
  }
  // Only proves the path writable and leaves an empty file; no stream is kept, unlike label_file.
  if (write_gtf) {
    std::string path = std::string(output_name) + ".gtf";
    FILE *g;
    open_file(g, path.c_str(), false);
    fclose(g);
  }
}
