// quorvane-train: builds a gene model (HMM file and table file) for the
// engine from genomic sequences and their annotated coding genes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "annotation.h"
#include "model.h"
#include "self.h"
#include "shared.h"

namespace {

const char *USAGE =
    "Usage: quorvane-train [options] <sequences.fa> <genes.gtf> <output base>\n"
    "       quorvane-train --self [options] <genome.fa> <output base>  (--self --help)\n"
    "Writes <output base>.hmm and <output base>.tab. Sequences: FASTA; genes: GTF or\n"
    "GFF3 (CDS lines); either may be gzip-compressed.\n"
    "Options (defaults in brackets):\n"
    "  --coding-order K       order of the codon-position tables [4]\n"
    "  --intron-order K       order of the intron tables [3]\n"
    "  --intergenic-order K   order of the intergenic table [3]\n"
    "  --pseudo X             pseudocount: weight of the lower-order estimate in every\n"
    "                         table context, added to profile, length and edge counts [1]\n"
    "  --coding-prior X       weight of the lower-order estimate in the coding tables;\n"
    "                         below 0: the pseudocount [-1]\n"
    "  --gc-levels N          number of gc-content levels, split at quantiles [1]\n"
    "  --gc-prior X           weight of the all-level table in each level's table [50]\n"
    "  --exon-m S,I,N,T       explicit lengths in codons of single, initial, internal and\n"
    "                         terminal exons; longer ones get a geometric tail [60,30,30,30]\n"
    "  --intron-m N           explicit intron interior lengths in bases [40]\n"
    "  --intron-tail N        interior lengths up to N are short introns, with a\n"
    "                         geometric tail beyond --intron-m; 0: none [0]\n"
    "  --intron-split N       longer interiors up to N take a second self-looping\n"
    "                         intron state beside that of the longest; 0: none [0]\n"
    "  --smooth W             half-width of the length smoothing kernel [2]\n"
    "  --intergenic-mean L    mean length of intergenic regions [3000]\n"
    "  --partial X            weight of a sequence beginning inside a gene [0.001]\n"
    "  --start-flank U,D      bases before the start codon, coding bases after it [6,3]\n"
    "  --stop-flank D         bases after the stop codon [3]\n"
    "  --donor-flank E,I      exon bases before GT, intron bases after it [3,4]\n"
    "  --acceptor-flank I,E   intron bases before AG, exon bases after it [20,1]\n"
    "  --inner-stops 0|1      1: allow stop codons inside predicted proteins (no codon-\n"
    "                         aligned windows, one intron track per phase) [0]\n"
    "  --rare-short-introns 0|1  1: explicit short-intron lengths also on the intron\n"
    "                         tracks after T, TA and TG (slower decoding) [0]\n"
    "  --signal-order D,A,S   order of the chain along the donor, acceptor and start\n"
    "                         windows, each base given the bases before it [0,0,0]\n"
    "  --signal-prior X       weight of the next lower order in those chains [16]\n"
    "  --upstream L           a stretch of mean length L before each start codon with a\n"
    "                         table of its own, counted from the L bases before each\n"
    "                         gene; 0: none [0]\n"
    "  --downstream L         the same after each stop codon [0]\n"
    "  --long-intron-prior X  long introns read a table of their own: their counts plus\n"
    "                         X times the all-intron table's values; 0: shared [0]\n"
    "  --end-partial X        weight of a sequence ending inside a gene (against 1\n"
    "                         outside genes); 0: the path may end in any state [0]\n";

[[noreturn]] void usage(const char *msg) {
  if (msg) fprintf(stderr, "%s\n", msg);
  fputs(USAGE, stderr);
  exit(2);
}

long number_arg(const char *opt, const char *text, long lo, long hi) {
  char *end;
  long v = strtol(text, &end, 10);
  if (*text == 0 || *end != 0 || v < lo || v > hi) {
    fprintf(stderr, "%s needs a whole number from %ld to %ld, not '%s'\n", opt, lo, hi, text);
    usage(nullptr);
  }
  return v;
}

double real_arg(const char *opt, const char *text, double lo) {
  char *end;
  double v = strtod(text, &end);
  if (*text == 0 || *end != 0 || !(v >= lo)) {
    fprintf(stderr, "%s needs a number of at least %g, not '%s'\n", opt, lo, text);
    usage(nullptr);
  }
  return v;
}

// Comma-separated whole numbers into the given fields.
void list_arg(const char *opt, const char *text, std::initializer_list<int *> fields, long lo, long hi) {
  std::string s(text);
  size_t i = 0, pos = 0;
  for (int *f : fields) {
    size_t comma = s.find(',', pos);
    bool last = ++i == fields.size();
    if (last != (comma == std::string::npos)) {
      fprintf(stderr, "%s needs %zu comma-separated numbers, not '%s'\n", opt, fields.size(), text);
      usage(nullptr);
    }
    *f = static_cast<int>(number_arg(opt, s.substr(pos, comma - pos).c_str(), lo, hi));
    pos = comma + 1;
  }
}

}  // namespace

int main(int argc, char **argv) {
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "--self") == 0) return self_train_main(argc - 1, argv + 1);
  train_options o;
  std::vector<const char *> files;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a.size() < 2 || a.compare(0, 2, "--") != 0) {
      files.push_back(argv[i]);
      continue;
    }
    if (i + 1 >= argc) usage(("missing value of " + a).c_str());
    const char *v = argv[++i];
    window_sizes &w = o.w;
    if (a == "--coding-order")
      o.coding_order = static_cast<int>(number_arg(argv[i - 1], v, 0, 8));
    else if (a == "--intron-order")
      o.intron_order = static_cast<int>(number_arg(argv[i - 1], v, 0, 8));
    else if (a == "--intergenic-order")
      o.intergenic_order = static_cast<int>(number_arg(argv[i - 1], v, 0, 8));
    else if (a == "--pseudo")
      o.pseudo = real_arg(argv[i - 1], v, 0);
    else if (a == "--coding-prior")
      o.coding_prior = real_arg(argv[i - 1], v, -1);
    else if (a == "--gc-levels")
      o.gc_levels = static_cast<int>(number_arg(argv[i - 1], v, 1, 10));
    else if (a == "--gc-prior")
      o.gc_prior = real_arg(argv[i - 1], v, 0);
    else if (a == "--exon-m")
      list_arg(argv[i - 1], v, {&o.single_m, &o.initial_m, &o.internal_m, &o.terminal_m}, 1, 3000);
    else if (a == "--intron-m")
      o.intron_m = static_cast<int>(number_arg(argv[i - 1], v, 1, 9000));
    else if (a == "--intron-tail")
      o.intron_tail = static_cast<int>(number_arg(argv[i - 1], v, 0, 100000));
    else if (a == "--intron-split")
      o.intron_split = static_cast<int>(number_arg(argv[i - 1], v, 0, 10000000));
    else if (a == "--smooth")
      o.smooth = static_cast<double>(number_arg(argv[i - 1], v, 0, 100));
    else if (a == "--intergenic-mean")
      o.intergenic_mean = real_arg(argv[i - 1], v, 2);
    else if (a == "--partial")
      o.partial = real_arg(argv[i - 1], v, 0);
    else if (a == "--start-flank")
      list_arg(argv[i - 1], v, {&w.start_up, &w.start_down}, 0, 90);
    else if (a == "--stop-flank")
      list_arg(argv[i - 1], v, {&w.stop_down}, 0, 90);
    else if (a == "--donor-flank")
      list_arg(argv[i - 1], v, {&w.donor_exon, &w.donor_intron}, 1, 90);
    else if (a == "--inner-stops")
      w.align = number_arg(argv[i - 1], v, 0, 1) == 0;
    else if (a == "--rare-short-introns")
      o.rare_short_introns = number_arg(argv[i - 1], v, 0, 1) == 1;
    else if (a == "--signal-order")
      list_arg(argv[i - 1], v, {&o.donor_order, &o.acceptor_order, &o.start_order}, 0, 3);
    else if (a == "--signal-prior")
      o.signal_prior = real_arg(argv[i - 1], v, 0);
    else if (a == "--upstream")
      o.upstream = static_cast<int>(number_arg(argv[i - 1], v, 0, 100000000));
    else if (a == "--downstream")
      o.downstream = static_cast<int>(number_arg(argv[i - 1], v, 0, 100000000));
    else if (a == "--end-partial")
      o.end_partial = real_arg(argv[i - 1], v, 0);
    else if (a == "--long-intron-prior")
      o.long_intron_prior = real_arg(argv[i - 1], v, 0);
    else if (a == "--acceptor-flank")
      list_arg(argv[i - 1], v, {&w.acceptor_intron, &w.acceptor_exon}, 1, 90);
    else
      usage(("unknown option " + a).c_str());
  }
  if (files.size() != 3) usage(nullptr);
  if (o.intron_tail != 0 && o.intron_tail <= o.intron_m)
    usage("--intron-tail needs 0 or a length above --intron-m");
  if (o.intron_split != 0 && o.intron_split <= short_intron_max(o))
    usage("--intron-split needs 0 or a length above the short introns");
  try {
    std::vector<sequence_record> seqs = read_fasta(files[0]);
    std::vector<int> bounds = assign_gc_levels(seqs, o.gc_levels);
    std::vector<annotated_gene> annotated = read_annotation(files[1]);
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
      throw error("No gene to train on: %zu genes in %s, none usable; no model written", annotated.size(), files[1]);
    topology t = gene_topology(o);
    model_counts c;
    count_genes(seqs, annotated, genes, o, t, c);
    fprintf(stderr, "trained on %d of %zu genes (%d single-exon, %d introns) in %zu sequences\n", c.genes,
            annotated.size(), c.single, c.introns, seqs.size());
    write_model(files[2], c, o, t, bounds);
  } catch (const error &e) {
    e.message();
    return 2;
  }
  return 0;
}
