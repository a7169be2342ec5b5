// quorvane-train: builds a gene model (HMM file and table file) for the
// engine from genomic sequences and their annotated coding genes.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "annotation.h"
#include "model.h"
#include "outputs.h"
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

struct command_line {
  train_options o;
  std::vector<const char *> files;
};

// A bad command line raises an error (empty: the usage alone).
command_line parse_arguments(int argc, char **argv) {
  command_line c;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a.size() < 2 || a.compare(0, 2, "--") != 0) {
      c.files.push_back(argv[i]);
      continue;
    }
    if (i + 1 >= argc) throw error("missing value of %s", a.c_str());
    if (!set_option(c.o, a, argv[++i])) throw error("unknown option %s", a.c_str());
  }
  if (c.files.size() != 3) throw error("%s", "");
  check_options(c.o);
  return c;
}

void train(const command_line &c) {
  const train_options &o = c.o;
  std::vector<sequence_record> seqs = read_fasta(c.files[0]);
  std::vector<int> bounds = assign_gc_levels(seqs, o.gc_levels);
  std::vector<annotated_gene> annotated = read_annotation(c.files[1]);
  std::vector<skipped_gene> skipped;
  std::vector<oriented_gene> genes = check_genes(seqs, annotated, o.w, skipped);
  std::map<std::string, int> per_reason;
  for (const auto &s : skipped) {
    fprintf(stderr, "skipped gene %s on %s: %s\n", s.id.c_str(), s.seq.c_str(), s.reason.c_str());
    per_reason[s.reason]++;
  }
  for (const auto &kv : per_reason)
    fprintf(stderr, "skipped %d gene%s: %s\n", kv.second, kv.second == 1 ? "" : "s", kv.first.c_str());
  if (genes.empty())
    throw error("No gene to train on: %zu genes in %s, none usable; no model written", annotated.size(), c.files[1]);
  topology t = gene_topology(o);
  model_counts counts;
  count_genes(seqs, annotated, genes, o, t, counts);
  fprintf(stderr, "trained on %d of %zu genes (%d single-exon, %d introns) in %zu sequences\n", counts.genes,
          annotated.size(), counts.single, counts.introns, seqs.size());
  write_model(c.files[2], counts, o, t, bounds);
}

}  // namespace

int main(int argc, char **argv) {
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "--self") == 0) return self_train_main(argc - 1, argv + 1);
  command_line c;
  try {
    c = parse_arguments(argc, argv);
  } catch (const error &e) {
    if (!e.msg.empty()) e.message();
    fprintf(stderr, "%s%s", USAGE_HEAD, options_usage().c_str());
    return 2;
  }
  remove_temporaries_on_signals();
  try {
    train(c);
  } catch (const error &e) {
    e.message();
    return 2;
  }
  return 0;
}
