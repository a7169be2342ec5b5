// quorvane-train: builds a gene model (HMM file and table file) for the
// engine from genomic sequences and their annotated coding genes.
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "annotation.h"
#include "model.h"
#include "outputs.h"
#include "repeats.h"
#include "self.h"
#include "train_options.h"
#include "shared.h"

namespace {

const char *USAGE_HEAD =
    "Usage: quorvane-train [options] <sequences.fa> <genes.gtf> <output base>\n"
    "       quorvane-train --self [options] <genome.fa> <output base>  (--self --help)\n"
    "Writes <output base>.hmm and <output base>.tab. Sequences: FASTA; genes: GTF or\n"
    "GFF3 (CDS lines); either may be gzip-compressed.\n"
    "Options (defaults in brackets):\n";

// After the warning that the genome is hardly soft-masked.
const std::string TRAIN_UNMASKED_ADVICE =
    std::string("; the trainer reads repeats as any other sequence, but the genome predicted on should have them "
                "soft-masked: ") + HOW_TO_MASK;

// When help or version is set, the parse stopped early, so the options and files may be incomplete
// and unchecked.
struct command_line {
  train_options o;
  // Pointers into argv, not copies, in the order sequences, genes, output base.
  std::vector<const char *> files;
  bool help = false, version = false;
};

// Every message of the command starts with its name.
void say(const std::string &text) { fprintf(stderr, "quorvane-train: %s\n", text.c_str()); }

// A bad command line raises an error (empty: the usage alone).
command_line parse_arguments(int argc, char **argv) {
  command_line c;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // Both flags are reassigned for each argument and the loop returns once one is true, so at
    // most one is ever set. With "-V -h" the version wins, and neither needs the three files.
    c.help = a == "--help" || a == "-h";
    c.version = a == "--version" || a == "-V";
    if (c.help || c.version) return c;
    // A lone "-" counts as a file name, not an option.
    if (a.size() < 2 || a[0] != '-') {
      c.files.push_back(argv[i]);
      continue;
    }
    // Tested before the missing argument, so an unknown option in last place is reported as
    // unknown.
    if (!is_option(a)) throw error("%s: unknown option", a.c_str());
    if (i + 1 >= argc) throw error("%s: missing argument", a.c_str());
    // The increment consumes the value, so one that starts with '-' is not read as an option in
    // the next round.
    set_option(c.o, a, argv[++i]);
  }
  // train() indexes files 0 to 2 without a check of its own and relies on this count.
  if (c.files.size() != 3) throw error("needs sequences, genes and an output base (--help for usage)");
  // Runs after the loop so that it sees the final values, whatever order the options came in.
  check_options(c.o);
  return c;
}

void train(const command_line &c) {
  const train_options &o = c.o;
  long long acgt = 0, soft_masked = 0;
  std::vector<sequence_record> seqs = read_fasta(c.files[0], &acgt, &soft_masked);
  // Needs the two base counts that read_fasta has just filled in.
  const std::string unmasked = unmasked_warning(c.files[0], acgt, soft_masked, TRAIN_UNMASKED_ADVICE);
  if (!unmasked.empty()) say(unmasked);
  std::vector<int> bounds = assign_gc_levels(seqs, o.gc_levels);
  std::vector<annotated_gene> annotated = read_annotation(c.files[1]);
  std::vector<skipped_gene> skipped;
  std::vector<oriented_gene> genes = check_genes(seqs, annotated, o.w, skipped);
  // Two genes skipped for the same reason give two lines of their own, then one total, "skipped 2
  // genes: ...".
  std::map<std::string, int> per_reason;
  for (const auto &s : skipped) {
    say("skipped gene " + s.id + " on " + s.seq + ": " + s.reason);
    per_reason[s.reason]++;
  }
  for (const auto &kv : per_reason)
    say("skipped " + std::to_string(kv.second) + " gene" + (kv.second == 1 ? "" : "s") + ": " + kv.first);
  // Comes after the skip reports, so the user has seen why each gene was dropped before the run
  // ends.
  if (genes.empty())
    throw error("No gene to train on: %zu genes in %s, none usable; no model written", annotated.size(), c.files[1]);
  topology t = gene_topology(o);
  model_counts counts;
  count_genes(seqs, annotated, genes, o, t, counts);
  say("trained on " + std::to_string(counts.genes) + " of " + std::to_string(annotated.size()) + " genes (" +
      std::to_string(counts.single) + " single-exon, " + std::to_string(counts.introns) + " introns) in " +
      std::to_string(seqs.size()) + " sequences");
  // Only a warning: the model is still written.
  if (counts.genes < FEW_GENES)
    say(std::string(c.files[1]) + ": warning: trained on only " + std::to_string(counts.genes) + " gene" +
        (counts.genes == 1 ? "" : "s") + "; from fewer than " + std::to_string(FEW_GENES) +
        " the splice-site, length and transition estimates are noise (see docs/TRAINING.md)");
  // Last step, so an error thrown earlier in this function ends the run before any model is
  // written.
  write_model(c.files[2], counts, o, t, bounds);
}

}  // namespace

// Exit status is 0 for help, version or a finished training and 2 for an error; with --self
// anywhere on the line, self_train_main decides it.
int main(int argc, char **argv) {
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "--self") == 0) {
      // The first of -h and -V wins, as without --self.
      for (int k = 1; k < argc; k++) {
        // Leaves only this inner loop; the help request is then passed on to self_train_main.
        if (!strcmp(argv[k], "-h") || !strcmp(argv[k], "--help")) break;
        if (!strcmp(argv[k], "-V") || !strcmp(argv[k], "--version")) {
          printf("quorvane-train %s\n", QUORVANE_VERSION);
          return 0;
        }
      }
      // Drops the program name, so the callee's argv[0] is the first real argument.
      return self_train_main(argc - 1, argv + 1);
    }
  command_line c;
  try {
    c = parse_arguments(argc, argv);
  } catch (const error &e) {
    say(e.msg);
    return 2;
  }
  if (c.help) {
    printf("%s%s", USAGE_HEAD, options_usage().c_str());
    return 0;
  }
  if (c.version) {
    printf("quorvane-train %s\n", QUORVANE_VERSION);
    return 0;
  }
  // Set up before training starts, so it is in place by the time the model is written.
  remove_temporaries_on_signals();
  try {
    train(c);
  } catch (const error &e) {
    say(e.msg);
    return 2;
  } catch (const std::bad_alloc &) {
    say("out of memory");
    return 2;
  }
  return 0;
}
