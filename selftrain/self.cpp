// Contents: constants; helpers; the genome; estimation (the first model's
// genes); decoding; sizing; estimation from predicted genes; the run (first
// model, round genes, estimation, commit). Elsewhere: the command's parser
// and usage (command.cpp), the work folder and development aids
// (development_aids.cpp), the open reading frames (orfs.cpp), the health
// rule (health.cpp).
#include "self.h"
#include "development_aids.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <tuple>

#include "assemble.h"
#include "decode.h"
#include "fasta.h"
#include "genome_decoder.h"
#include "models.h"
#include "input.h"
#include "text_input.h"
#include "model.h"
#include "option_values.h"
#include "outputs.h"
#include "pipeline.h"
#include "progress.h"
#include "readseq.h"
#include "repeats.h"
#include "models.h"
#include "shared.h"

namespace {

// ------------------------------------------------------------ constants
// Every built-in number of the procedure, with its reason in
// docs/SELF_TRAINING.md ("Built-in constants"); the refusal and health
// thresholds, which tests read, are in self.h.

// Generic splice-site base preferences, shared by eukaryotes (they pair with
// the spliceosome's RNAs): donor intron bases 3..6 after GT, the base before
// the acceptor AG, and the pyrimidine-rich stretch before it.
const double DONOR3[4] = {0.60, 0.025, 0.35, 0.025};
const double DONOR4[4] = {0.70, 0.10, 0.10, 0.10};
const double DONOR5[4] = {0.10, 0.05, 0.80, 0.05};
const double DONOR6[4] = {0.20, 0.15, 0.15, 0.50};
const double ACCEPTOR_MINUS3[4] = {0.05, 0.65, 0.00, 0.30};
const double PYRIMIDINE_TRACT[4] = {0.15, 0.30, 0.15, 0.40};
const int TRACT_LENGTH = 20;
// Generic structure of the first model's genes.
const double SINGLE_EXON_SHARE = 0.3;
const long FIRST_EXON[2] = {90, 300}, INNER_EXON[2] = {80, 250};  // bases
const long LAST_EXON_MIN = 150;
const long SHORT_INTRON[2] = {55, 120}, LONG_INTRON[2] = {120, 2000};
const long FLANK = 1000;  // genome bases kept beside each gene for its windows and flank tables
const long MIN_CODING = 300;  // coding bases of a gene used for estimation
const unsigned long long SEED = 20261216;
const double PER_CONTEXT = 2000;  // bases per table context when sizing the orders
// Intergenic bases counted only this near a used gene: farther out hide the
// genes the model missed, and the untranslated ends beside genes are what
// the intergenic states meet next to a gene.
const long NEAR_GENES = 500;
// With fewer genes than this, 500-base neighbourhoods hold too few bases to
// stand for the intergenic sequence (on 6 Mbp of human sequence the rounds
// then kept changing most genes); a wider one is used.
const size_t NEAR_MIN_GENES = 1000;
const long NEAR_FEW_GENES = 3000;
const double FIRST_PER_CONTEXT = 400;  // ORF or genome bases per table context of the first model
const int FIRST_MAX_ORDER = 4;
const double FIRST_MIN_INTERGENIC_MEAN = 500;
const long MIN_ORF_CODONS = 100;  // the shortest ORF considered at all
// Sizing from round 2 (or round 1 from a --start model).
const int MAX_ORDER = 5;
const int SIGNAL_ORDER_GENES[2] = {300, 1000};  // window chains of order 1, 2 from these used genes on
const size_t WIDE_WINDOW_GENES = 300;           // wider windows and the upstream and long-intron tables
const int WIDE_START_UP = 9, WIDE_DONOR_INTRON = 6, WIDE_ACCEPTOR_INTRON = 30, WIDE_UPSTREAM = 700;
const double WIDE_LONG_INTRON_PRIOR = 100;
const double PARTIAL_WEIGHT = 1e-7;
const double INTERGENIC_MEAN[2] = {500, 1e6};
// gc levels: several when the used genes hold coding bases enough to fill
// them, or when the genome's composition varies (gc terciles this many
// percentage points apart), each level's tables leaning on the all-level one.
const long long GC_LEVELS_CODING = 1000000;
const int GC_LEVELS = 3;
const int GC_VARIES_SPREAD = 4;

// ------------------------------------------------------------ helpers

// A fixed random stream (splitmix64): the same numbers on every platform,
// so the first model depends on the genome alone.
struct random_stream {
  unsigned long long x;
  explicit random_stream(unsigned long long seed) : x(seed) {}
  unsigned long long next() {
    unsigned long long z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  long between(long lo, long hi) { return lo + static_cast<long>(next() % static_cast<unsigned long long>(hi - lo + 1)); }
  // A base drawn from probabilities of A, C, G, T.
  int8_t base(const double p[4]) {
    double u = uniform() * (p[0] + p[1] + p[2] + p[3]);
    for (int b = 0; b < 3; b++) {
      if (u < p[b]) return static_cast<int8_t>(b);
      u -= p[b];
    }
    return 3;
  }
};

std::string trainer_options(const train_options &o) {
  char buf[1024];
  snprintf(buf, sizeof buf,
           "--coding-order %d --intron-order %d --intergenic-order %d --gc-levels %d --exon-m %d,%d,%d,%d "
           "--intron-m %d --intron-tail %d --intron-split %d --intergenic-mean %.0f --signal-order %d,%d,%d "
           "--upstream %d --long-intron-prior %g --partial %g --end-partial %g --start-flank %d,%d "
           "--donor-flank %d,%d --acceptor-flank %d,%d",
           o.coding_order, o.intron_order, o.intergenic_order, o.gc_levels, o.single_m, o.initial_m, o.internal_m,
           o.terminal_m, o.intron_m, o.intron_tail, o.intron_split, o.intergenic_mean, o.donor_order,
           o.acceptor_order, o.start_order, o.upstream, o.long_intron_prior, o.partial, o.end_partial, o.w.start_up,
           o.w.start_down, o.w.donor_exon, o.w.donor_intron, o.w.acceptor_intron, o.w.acceptor_exon);
  return buf;
}

}  // namespace

// ------------------------------------------------------------ the genome

genome_data read_genome(const std::string &path) {
  genome_data g;
  fasta_reader reader(path);
  reader.keep_case = true;
  fasta_record r;
  while (reader.next(r)) {  // the reader refuses a record name given twice
    sequence_record s;
    s.name = r.name;
    s.code.resize(r.bases.size());
    for (size_t i = 0; i < r.bases.size(); i++) {
      s.code[i] = static_cast<int8_t>(base_code(r.bases[i]));
      if (s.code[i] < 4) g.acgt++;
    }
    g.seqs.push_back(std::move(s));
    g.headers.push_back(r.header);
    g.soft_masked += r.soft_masked;
    g.letters.push_back(std::move(r.bases));
    g.masked.push_back(std::move(r.lower));
    r.bases = {};
    r.lower = {};
  }
  return g;
}

// ------------------------------------------------------------ estimation

namespace {


// Sub-records: each gene with FLANK bases on each side, copied out of the
// genome so that a gene's oriented copy is small.
struct gene_records {
  std::vector<sequence_record> seqs;
  std::vector<annotated_gene> genes;
};

void add_gene_record(gene_records &out, const sequence_record &r, const annotated_gene &g, long flank) {
  const long n = static_cast<long>(r.code.size());
  const long from = std::max(1L, g.exons.front().first - flank), to = std::min(n, g.exons.back().second + flank);
  sequence_record s;
  s.name = "g" + std::to_string(out.seqs.size());
  s.code.assign(r.code.begin() + (from - 1), r.code.begin() + to);
  s.gc.assign(r.gc.begin() + (from - 1), r.gc.begin() + to);
  annotated_gene a = g;
  a.seq = s.name;
  for (auto &e : a.exons) e.first -= from - 1, e.second -= from - 1;
  out.seqs.push_back(std::move(s));
  out.genes.push_back(std::move(a));
}

// Stretches of soft-masked bases as annotated spans, so that the
// intergenic counts leave them out.
void add_masked_spans(const genome_data &g, std::vector<annotated_gene> &spans) {
  for (size_t rec = 0; rec < g.seqs.size(); rec++)
    for (const std::pair<int, int> &run : soft_masked_runs(g.masked[rec])) {
      annotated_gene a;
      a.seq = g.seqs[rec].name;
      a.id = "masked";
      a.exons.emplace_back(run.first, run.second);
      spans.push_back(std::move(a));
    }
}

// The first model's training genes: each long ORF, in its own record with
// the genome's bases around it, split by introns of generic length whose
// splice sites follow the generic preferences and whose inside is genome
// sequence from elsewhere. The coding bases and their statistics are the
// genome's; only the gene structure is generic.
gene_records bootstrap_genes(const genome_data &g, const std::vector<open_frame> &orfs) {
  gene_records out;
  random_stream rnd(SEED);
  for (size_t i = 0; i < orfs.size(); i++) {
    const open_frame &f = orfs[i];
    const sequence_record &r = g.seqs[f.rec];
    const long n = static_cast<long>(r.code.size());
    const long from = std::max(0L, f.from - FLANK), to = std::min(n - 1, f.to + FLANK);
    std::vector<int8_t> region(r.code.begin() + from, r.code.begin() + to + 1);
    long orf_from = f.from - from, orf_to = f.to - from;
    if (f.reverse) {
      region = reverse_complement(region);
      const long len = static_cast<long>(region.size());
      const long a = len - 1 - orf_to, b = len - 1 - orf_from;
      orf_from = a, orf_to = b;
    }
    // Cut points inside the ORF (offsets of the first base of each intron).
    std::vector<long> cuts;
    const long orf_len = orf_to - orf_from + 1;
    if (rnd.uniform() >= SINGLE_EXON_SHARE) {
      long at = rnd.between(FIRST_EXON[0], FIRST_EXON[1]);
      while (orf_len - at >= LAST_EXON_MIN) {
        cuts.push_back(at);
        at += rnd.between(INNER_EXON[0], INNER_EXON[1]);
      }
    }
    sequence_record s;
    s.name = "orf" + std::to_string(i);
    s.code.assign(region.begin(), region.begin() + orf_from);
    annotated_gene a;
    a.seq = s.name;
    a.id = s.name;
    long done = 0;  // ORF bases copied
    for (long cut : cuts) {
      const long exon_from = static_cast<long>(s.code.size()) + 1;
      s.code.insert(s.code.end(), region.begin() + orf_from + done, region.begin() + orf_from + cut);
      a.exons.emplace_back(exon_from, static_cast<long>(s.code.size()));
      done = cut;
      const long len = rnd.uniform() < 0.5 ? rnd.between(SHORT_INTRON[0], SHORT_INTRON[1])
                                           : static_cast<long>(std::exp(std::log(LONG_INTRON[0]) +
                                                                        rnd.uniform() * std::log(
                                                                            static_cast<double>(LONG_INTRON[1]) /
                                                                            LONG_INTRON[0])));
      std::vector<int8_t> intron = {2, 3, rnd.base(DONOR3), rnd.base(DONOR4), rnd.base(DONOR5), rnd.base(DONOR6)};
      // The inside: genome bases from a random place, without N.
      const long inside = len - static_cast<long>(intron.size()) - TRACT_LENGTH - 3;
      for (int tries = 0; tries < 20 && inside > 0; tries++) {
        const sequence_record &o = g.seqs[static_cast<size_t>(rnd.between(0, static_cast<long>(g.seqs.size()) - 1))];
        const long on = static_cast<long>(o.code.size());
        if (on <= inside) continue;
        const long p = rnd.between(0, on - inside - 1);
        if (std::any_of(o.code.begin() + p, o.code.begin() + p + inside, [](int8_t c) { return c > 3; })) continue;
        intron.insert(intron.end(), o.code.begin() + p, o.code.begin() + p + inside);
        break;
      }
      while (static_cast<long>(intron.size()) < len - TRACT_LENGTH - 3) intron.push_back(rnd.base(PYRIMIDINE_TRACT));
      for (int k = 0; k < TRACT_LENGTH; k++) intron.push_back(rnd.base(PYRIMIDINE_TRACT));
      intron.push_back(rnd.base(ACCEPTOR_MINUS3));
      intron.push_back(0);
      intron.push_back(2);
      s.code.insert(s.code.end(), intron.begin(), intron.end());
    }
    const long exon_from = static_cast<long>(s.code.size()) + 1;
    s.code.insert(s.code.end(), region.begin() + orf_from + done, region.begin() + orf_to + 1);
    a.exons.emplace_back(exon_from, static_cast<long>(s.code.size()));
    s.code.insert(s.code.end(), region.begin() + orf_to + 1, region.end());
    s.gc.assign(s.code.size(), 0);
    out.seqs.push_back(std::move(s));
    out.genes.push_back(std::move(a));
  }
  return out;
}

int order_for(double bases, double contexts_per_order_step, int lo, int hi, double per_context) {
  int k = lo;
  while (k < hi && bases / (contexts_per_order_step * std::pow(4.0, k + 2)) >= per_context) k++;
  return k;
}

}  // namespace

// ------------------------------------------------------------ decoding

std::vector<std::vector<gene_record>> decode_genome(const genome_data &g, const std::string &model_prefix,
                                                   const self_options &o, int &threads) {
  const long long before = resident_bytes();
  std::unique_ptr<hmm> model = load_model(model_location{model_prefix, model_prefix});
  if (threads <= 0) {
    decode_memory needs;
    needs.piece_length = o.piece_length;
    needs.piece_advice = o.soft_mask_factor != 1;
    const long long per_piece = piece_memory(*model, needs);
    threads = o.threads > 0 ? o.threads : default_threads(o.max_memory, resident_bytes() - before, per_piece);
  }
  long long total = 0;
  for (const auto &s : g.seqs) total += static_cast<long long>(s.code.size());
  progress bar(stderr, isatty(2) != 0, o.quiet || !isatty(2));
  bar.start(total);
  decoder_settings settings = settings_of(o, threads);
  settings.notes = false;  // a round's merge notes say nothing to the user
  genome_decoder decoder(*model, settings, &bar, nullptr);
  std::vector<std::vector<gene_record>> genes;
  decoder.on_genes = [&](record_work &w) { genes.push_back(std::move(w.genes)); };
  size_t next = 0;
  decoder.run([&](fasta_record &r) {
    if (next == g.seqs.size()) return false;
    r.name = g.seqs[next].name;
    r.bases = g.letters[next];
    if (o.soft_mask_factor != 1) r.lower = g.masked[next];
    next++;
    return true;
  });
  bar.finish(false);  // one round of several: no bar left behind per round
  return genes;
}

namespace {

// ------------------------------------------------------------ sizing

// Length ranges that keep the decoder fast: exons explicit up to 20 or 15
// codons, introns up to 25 bases with a geometric tail to 41, beyond it two
// self-looping intron states (the longest from 1500 bases on).
void compact_lengths(train_options &o) {
  o.single_m = 20;
  o.initial_m = o.internal_m = o.terminal_m = 15;
  o.intron_m = 25;
  o.intron_tail = 41;
  o.intron_split = 1500;
}

// Options of the model estimated from predicted genes, sized to them.
train_options sized_options(long long coding, long long intron, long long intergenic, size_t genes,
                            double mean_intergenic, bool gc_varies) {
  train_options o;
  compact_lengths(o);
  // Predicted genes are noisy labels: a context of a table wants a few
  // thousand bases (fewer made the tables fit the model's own errors). Coding
  // tables read at least whole codons (order 2).
  o.coding_order = order_for(static_cast<double>(coding), 3, 2, MAX_ORDER, PER_CONTEXT);
  o.intron_order = order_for(static_cast<double>(intron), 1, 1, MAX_ORDER, PER_CONTEXT);
  o.intergenic_order = order_for(static_cast<double>(intergenic), 1, 1, MAX_ORDER, PER_CONTEXT);
  o.gc_levels = coding >= GC_LEVELS_CODING || gc_varies ? GC_LEVELS : 1;
  const int signal = genes >= static_cast<size_t>(SIGNAL_ORDER_GENES[1])   ? 2
                     : genes >= static_cast<size_t>(SIGNAL_ORDER_GENES[0]) ? 1
                                                                            : 0;
  o.donor_order = o.acceptor_order = o.start_order = signal;
  // Wider windows where there are genes enough to fill them.
  if (genes >= WIDE_WINDOW_GENES) {
    o.w.start_up = WIDE_START_UP;
    o.w.acceptor_intron = WIDE_ACCEPTOR_INTRON;
    o.w.donor_intron = WIDE_DONOR_INTRON;
    o.upstream = WIDE_UPSTREAM;
    o.long_intron_prior = WIDE_LONG_INTRON_PRIOR;
  }
  // A genome's sequences rarely begin or end inside a gene.
  o.partial = PARTIAL_WEIGHT;
  o.end_partial = PARTIAL_WEIGHT;
  o.intergenic_mean = std::min(INTERGENIC_MEAN[1], std::max(INTERGENIC_MEAN[0], mean_intergenic));
  return o;
}

// ------------------------------------------------------------ estimation from predicted genes

// The long-intron states of the model written read the intergenic
// statistics (both strands, at the intron order). Estimated from the
// model's own predicted introns, their table lacks the intron stretches the
// model took for exons, so the model keeps cutting long introns with false
// exons and splitting genes at them. Only in the model written: inside the
// loop the next rounds would join neighbouring genes through intergenic
// sequence read as intron, and train on them.
void long_introns_read_intergenic(const std::vector<sequence_record> &seqs, const std::vector<annotated_gene> &spans,
                                  const train_options &opt, model_counts &c) {
  if (!c.tables.count("lintron")) return;
  train_options at_intron_order = opt;
  at_intron_order.intergenic_order = opt.intron_order;
  model_counts intergenic;
  count_genes(seqs, spans, {}, at_intron_order, gene_topology(at_intron_order), intergenic);
  c.tables.at("lintron") = c.tables.at("rlintron") = intergenic.tables.at("ig");
}

std::string gene_key(size_t rec, const gene_record &g) {
  std::string k = std::to_string(rec) + (g.reverse ? "-" : "+");
  for (const element &e : g.exons) k += ":" + std::to_string(e.from) + "-" + std::to_string(e.to);
  return k;
}

// ------------------------------------------------------------ the run

// A model of the run; round 0 is the first model. The next round decodes
// with `decoded`; `written` is what the run writes when this model is chosen
// (the same, or with its long introns reading the intergenic statistics).
struct round_model {
  int round = 0;
  std::string decoded, written, options;
  bool own_files = true;  // in the work folder (not a --start model's files)
  size_t used = 0;        // genes (first model: long ORFs) it was estimated from
  long long coding = 0;   // their coding bases
  int gc_levels = 1;
  round_health health;
  double seconds = 0;
};

// The genes a model predicts on the genome, with a key per gene.
struct round_genes {
  std::vector<std::vector<gene_record>> genes;
  std::set<std::string> keys;
};

const char *REPORT_HEADER =
    "round\tused\tcoding_bases\tgc_levels\tgenes\tgenes_per_mbp\tcoding_share\tmedian_exon\tmedian_intron\t"
    "usable_share\tmasked_coding\tchanged\tseconds\thealth\n";

std::string share_text(double x) {
  if (x < 0) return "-";
  char buf[32];
  snprintf(buf, sizeof buf, "%.3f", x);
  return buf;
}

std::string report_line(const round_model &m, const std::string &status) {
  const round_health &h = m.health;
  char buf[512];
  snprintf(buf, sizeof buf, "%d\t%zu\t%lld\t%d\t%zu\t%.1f\t%s\t%ld\t%ld\t%s\t%s\t%s\t%.0f\t%s\n", m.round,
           m.used, m.coding, m.gc_levels, h.genes, h.genes_per_mbp, share_text(h.coding_share).c_str(),
           h.median_exon, h.median_intron, share_text(h.usable_share).c_str(), share_text(h.masked_coding).c_str(),
           share_text(h.changed).c_str(), m.seconds, status.c_str());
  return buf;
}

class self_run {
 public:
  explicit self_run(const self_options &n_o) : o(n_o) {}
  // The exit status: 0, or START_UNCHANGED.
  int run();
  // Refuses clashes of inputs and outputs, before any work.
  void check_files(const std::string &start) const;

 private:
  const self_options &o;
  genome_data g;
  std::unique_ptr<work_folder> work;
  std::string report;
  bool gc_varies = false;
  std::string genome_line;  // the report's line on the genome
  int threads = 0;
  bool from_orfs = true;
  // The first model's options and counts, when it came from ORFs: round 1
  // keeps its signals, lengths and edges.
  train_options first;
  model_counts first_counts;

  // Progress lines, on a terminal as in a log file (no bar there).
  void say(const std::string &text) {
    if (!o.quiet) fprintf(stderr, "%s\n", text.c_str());
  }
  [[noreturn]] void refuse(const char *what, long long found, long long needed, const char *unit);

  std::unique_ptr<output_file> masked_out;  // --write-masked
  std::string repeats_note;                 // the report's line on the masking, if any
  void mask_repeats();
  std::string start_prefix() const;
  round_model orf_model();
  round_model start_model(const std::string &prefix);
  round_genes predict(const round_model &m);
  round_health health_of(const round_genes &now, const round_genes *before) const;
  bool usable_gene(size_t rec, const gene_record &gm) const;
  round_model estimate(int round, const round_genes &genes);
  void drop(const round_model &m);
  void commit(const round_model &m);
};

// A genome with hardly any soft-masked bases is masked here by the built-in
// masker (not needed with --use-masked, unless it is written); with
// --write-masked the genome as trained on is written, renamed with the model.
void self_run::mask_repeats() {
  const std::string genome = o.genome == "-" ? std::string("standard input") : o.genome;
  // Records without masking of their own are masked here, also in a genome
  // masked in parts (assemblies joined from several sources); records
  // masked already keep their mask.
  std::vector<size_t> unmasked;
  for (size_t rec = 0; rec < g.seqs.size(); rec++) {
    long long acgt = 0, lower = 0;
    for (size_t p = 0; p < g.seqs[rec].code.size(); p++)
      if (g.seqs[rec].code[p] < 4) acgt++, lower += !g.masked[rec].empty() && g.masked[rec][p];
    if (acgt > 0 && hardly_masked(acgt, lower)) unmasked.push_back(rec);
  }
  if (!unmasked.empty() && (!o.use_masked || !o.write_masked.empty())) {
    const std::string warning = unmasked_warning(
        genome, g.acgt, g.soft_masked,
        "; repeats are soft-masked here by the built-in masker (--write-masked FILE writes the genome so masked)");
    if (!warning.empty()) fprintf(stderr, "quorvane-train: %s\n", warning.c_str());
    const auto t0 = std::chrono::steady_clock::now();
    repeat_masker masker(g.acgt);
    for (const auto &l : g.letters) masker.count(l.data(), l.size());
    long long masked = 0;
    for (size_t rec : unmasked) masked += masker.mask(g.letters[rec].data(), g.letters[rec].size(), g.masked[rec]);
    g.soft_masked += masked;
    char line[200];
    snprintf(line, sizeof line, "repeats: %lld of %lld A, C, G or T bases soft-masked by the built-in masker (k %d), %.0f s",
             masked, g.acgt, masker.k(), std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    repeats_note = std::string("# ") + line + "\n";
    say(line);
  }
  if (!o.use_masked && g.acgt - g.soft_masked < MIN_BASES)
    refuse("bases outside soft-masked repeats", g.acgt - g.soft_masked, MIN_BASES, "unmasked A, C, G or T");
  if (!o.write_masked.empty()) {
    masked_out.reset(new output_file(o.write_masked));
    for (size_t rec = 0; rec < g.letters.size(); rec++)
      write_fasta(*masked_out, g.headers[rec], g.letters[rec], g.masked[rec]);
  }
}

void self_run::refuse(const char *what, long long found, long long needed, const char *unit) {
  throw error("%s: too few %s to train on: %lld %s, at least %lld needed; no model written", o.genome.c_str(), what,
              found, unit, needed);
}

// The --start model's prefix, read once whole so that a broken model is
// refused before any work.
std::string self_run::start_prefix() const {
  try {
    const model_location where = find_model(o.start);
    load_model(where);
    return where.prefix;
  } catch (const error &e) {
    throw error("--start: %s", e.msg.c_str());
  }
}

// Round 0 from the genome's long open reading frames (bootstrap_genes).
round_model self_run::orf_model() {
  std::vector<open_frame> orfs = open_frames(g, MIN_ORF_CODONS);
  const long threshold = orf_threshold(g, orfs);
  orfs.erase(std::remove_if(orfs.begin(), orfs.end(), [&](const open_frame &f) { return f.codons() < threshold; }),
             orfs.end());
  {
    // Of overlapping ORFs (other frames, other strand) the longest.
    std::vector<size_t> idx(orfs.size());
    for (size_t i = 0; i < idx.size(); i++) idx[i] = i;
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return orfs[a].codons() > orfs[b].codons(); });
    std::map<size_t, std::map<long, long>> taken;  // rec -> from -> to
    std::vector<char> keep(orfs.size(), 0);
    for (size_t i : idx) {
      auto &m = taken[orfs[i].rec];
      auto it = m.upper_bound(orfs[i].to);
      bool clash = it != m.begin() && std::prev(it)->second >= orfs[i].from;
      if (!clash) {
        m[orfs[i].from] = orfs[i].to;
        keep[i] = 1;
      }
    }
    std::vector<open_frame> kept;
    for (size_t i = 0; i < orfs.size(); i++)
      if (keep[i]) kept.push_back(orfs[i]);
    orfs.swap(kept);
  }
  if (static_cast<long>(orfs.size()) < MIN_ORFS) {
    char what[128];
    snprintf(what, sizeof what, "open reading frames of %ld codons or more", threshold);
    refuse(what, static_cast<long long>(orfs.size()), MIN_ORFS, "found");
  }
  long long orf_bases = 0;
  for (const auto &f : orfs) orf_bases += f.to - f.from + 1;
  say("first model from " + std::to_string(orfs.size()) + " open reading frames of " + std::to_string(threshold) +
      " codons or more");

  compact_lengths(first);
  first.coding_order = order_for(static_cast<double>(orf_bases), 3, 2, FIRST_MAX_ORDER, FIRST_PER_CONTEXT);
  first.intron_order = 1;
  first.intergenic_order = order_for(static_cast<double>(g.acgt), 1, 1, FIRST_MAX_ORDER, FIRST_PER_CONTEXT);
  first.intergenic_mean =
      std::max(FIRST_MIN_INTERGENIC_MEAN, static_cast<double>(g.acgt) / static_cast<double>(orfs.size()) / 2);
  std::vector<int> bounds = assign_gc_levels(g.seqs, 1);
  topology t = gene_topology(first);
  {
    gene_records boot = bootstrap_genes(g, orfs);
    std::vector<skipped_gene> skipped;
    std::vector<oriented_gene> genes = check_genes(boot.seqs, boot.genes, first.w, skipped);
    std::vector<annotated_gene> spans;
    for (const auto &f : orfs) {
      annotated_gene a;
      a.seq = g.seqs[f.rec].name;
      a.exons.emplace_back(f.from + 1, f.to + 1);
      spans.push_back(std::move(a));
    }
    if (!o.use_masked) add_masked_spans(g, spans);
    count_genes(g.seqs, spans, genes, first, t, first_counts);
  }
  round_model m;
  m.decoded = m.written = work->path + "/round0";
  work->file("round0.hmm"), work->file("round0.tab");
  write_model(m.decoded, first_counts, first, t, bounds);
  m.options = trainer_options(first) + "\n";
  m.used = orfs.size();
  m.coding = orf_bases;
  return m;
}

// Round 0 from a model given: its files are decoded and, when no round is
// healthier, written unchanged. Its trainer options are those beside it, if
// any (PREFIX.options, or options in its folder).
round_model self_run::start_model(const std::string &prefix) {
  from_orfs = false;
  round_model m;
  m.decoded = m.written = prefix;
  m.own_files = false;
  m.options = "# the --start model " + prefix + ", unchanged\n";
  const size_t slash = prefix.rfind('/');
  for (const std::string &path : {prefix + ".options", (slash == std::string::npos ? std::string(".") : prefix.substr(0, slash)) + "/options"}) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      m.options += read_whole_file(path.c_str());
      break;
    }
  }
  say("first model: " + prefix);
  return m;
}

round_genes self_run::predict(const round_model &m) {
  round_genes r;
  const std::string cached = cache_path(m.decoded, g, o);
  if (cached.empty() || !read_predictions(cached, r.genes, g.seqs.size())) {
    r.genes = decode_genome(g, m.decoded, o, threads);
    if (!cached.empty()) write_predictions(cached, r.genes);
  }
  for (size_t rec = 0; rec < r.genes.size(); rec++)
    for (const gene_record &gm : r.genes[rec]) r.keys.insert(gene_key(rec, gm));
  return r;
}

long median(std::vector<long> &v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

round_health self_run::health_of(const round_genes &now, const round_genes *before) const {
  round_health h;
  std::vector<long> exons, introns;
  long long coding = 0, masked = 0, genome_masked = 0;
  for (size_t rec = 0; rec < now.genes.size(); rec++) {
    const std::vector<bool> &soft = g.masked[rec];
    std::vector<char> in_cds(g.seqs[rec].code.size(), 0);  // overlapping genes count a base once
    for (const gene_record &gm : now.genes[rec]) {
      h.genes++;
      for (size_t k = 0; k < gm.exons.size(); k++) {
        exons.push_back(gm.exons[k].length());
        if (k > 0) introns.push_back(gm.exons[k].from - gm.exons[k - 1].to - 1);
        std::fill(in_cds.begin() + (gm.exons[k].from - 1), in_cds.begin() + gm.exons[k].to, 1);
      }
    }
    for (size_t p = 0; p < in_cds.size(); p++) {
      coding += in_cds[p];
      const bool m = !soft.empty() && soft[p];
      masked += in_cds[p] && m;
      genome_masked += m;
    }
  }
  const double acgt = static_cast<double>(std::max(1LL, g.acgt));
  h.genes_per_mbp = static_cast<double>(h.genes) * 1e6 / acgt;
  h.coding_share = static_cast<double>(coding) / acgt;
  h.median_exon = median(exons);
  h.median_intron = median(introns);
  h.genome_masked = static_cast<double>(genome_masked) / acgt;
  if (!o.use_masked) h.masked_coding = coding ? static_cast<double>(masked) / static_cast<double>(coding) : 0;
  size_t usable = 0;
  for (size_t rec = 0; rec < now.genes.size(); rec++)
    for (const gene_record &gm : now.genes[rec]) usable += usable_gene(rec, gm);
  h.usable_share = h.genes ? static_cast<double>(usable) / static_cast<double>(h.genes) : 0;
  if (before != nullptr && h.genes > 0) {
    size_t changed = 0;
    for (const std::string &k : now.keys) changed += !before->keys.count(k);
    h.changed = static_cast<double>(changed) / static_cast<double>(now.keys.size());
  }
  return h;
}

// Genes fit for estimation: complete, coding bases enough, mostly not
// soft-masked.
bool self_run::usable_gene(size_t rec, const gene_record &gm) const {
  long long coding = 0, soft = 0;
  const std::vector<bool> &masked = g.masked[rec];
  for (const element &e : gm.exons) {
    coding += e.length();
    if (!masked.empty())
      for (int p = e.from; p <= e.to; p++) soft += masked[p - 1];
  }
  return !gm.partial() && coding >= MIN_CODING && (o.use_masked || 2 * soft <= coding);
}

// The model of `round`, estimated from the genes the previous model found.
round_model self_run::estimate(int round, const round_genes &found) {
  const std::vector<std::vector<gene_record>> &predicted = found.genes;
  gene_records chosen;
  std::vector<annotated_gene> spans;  // every predicted gene, kept out of the intergenic counts
  long long gene_span = 0;
  // gc levels of this round's options, set before the sub-records copy them.
  train_options opt = first;
  // A first pass for the sizes that choose the options.
  long long coding_all = 0, intron_all = 0, intergenic_counted = 0;
  size_t usable = 0;
  for (size_t rec = 0; rec < predicted.size(); rec++)
    for (const gene_record &gm : predicted[rec]) usable += usable_gene(rec, gm);
  const long near_genes = usable >= NEAR_MIN_GENES ? NEAR_GENES : NEAR_FEW_GENES;
  std::vector<std::vector<std::pair<long, long>>> near(predicted.size());
  for (size_t rec = 0; rec < predicted.size(); rec++) {
    // Intergenic bases counted: near a used gene, in no predicted gene,
    // not soft-masked (unless those count), not N.
    std::vector<char> counted(g.seqs[rec].code.size(), 0);
    for (const gene_record &gm : predicted[rec]) {
      gene_span += gm.right() - gm.left() + 1;
      if (usable_gene(rec, gm)) {
        for (size_t k = 0; k < gm.exons.size(); k++) {
          coding_all += gm.exons[k].length();
          if (k > 0) intron_all += gm.exons[k].from - gm.exons[k - 1].to - 1;
        }
        near[rec].emplace_back(gm.left() - near_genes, gm.right() + near_genes);
        const long from = std::max(1L, gm.left() - near_genes);
        const long to = std::min(static_cast<long>(counted.size()), gm.right() + near_genes);
        std::fill(counted.begin() + (from - 1), counted.begin() + to, 1);
      }
    }
    for (const gene_record &gm : predicted[rec])
      std::fill(counted.begin() + (gm.left() - 1), counted.begin() + gm.right(), 0);
    const std::vector<bool> &masked = g.masked[rec];
    for (size_t p = 0; p < counted.size(); p++)
      intergenic_counted += counted[p] && g.seqs[rec].code[p] < 4 && (o.use_masked || masked.empty() || !masked[p]);
  }
  // Round 1 from the ORF model keeps its options; otherwise they are sized
  // per gene trusted for estimation: predictions of chance genes would
  // otherwise make the next round find more of them.
  if (round >= 2 || !from_orfs) {
    const double mean_ig = static_cast<double>(g.acgt - gene_span) / static_cast<double>(usable + 1);
    opt = sized_options(coding_all, intron_all, intergenic_counted, usable, mean_ig, gc_varies);
  }
  const std::vector<int> bounds = assign_gc_levels(g.seqs, opt.gc_levels);
  for (size_t rec = 0; rec < predicted.size(); rec++) {
    for (const gene_record &gm : predicted[rec]) {
      annotated_gene a;
      a.seq = g.seqs[rec].name;
      a.id = gene_key(rec, gm);
      a.strand = gm.reverse ? '-' : '+';
      for (const element &e : gm.exons) a.exons.emplace_back(e.from, e.to);
      spans.push_back(a);
      if (usable_gene(rec, gm)) add_gene_record(chosen, g.seqs[rec], a, FLANK + std::max(opt.upstream, opt.downstream));
    }
  }
  // Intergenic bases far from every used gene count into no table: there
  // the genes the model missed hide.
  for (size_t rec = 0; rec < predicted.size(); rec++) {
    long reach = 0;  // bases 1..reach are near a used gene or already kept out
    const long n = static_cast<long>(g.seqs[rec].code.size());
    near[rec].emplace_back(n + 1, n + 1);
    for (const auto &r : near[rec]) {
      if (r.first - 1 > reach) {
        annotated_gene far;
        far.seq = g.seqs[rec].name;
        far.id = "far";
        far.exons.emplace_back(reach + 1, std::min(n, r.first - 1));
        spans.push_back(std::move(far));
      }
      reach = std::max(reach, r.second);
    }
  }
  std::vector<skipped_gene> skipped;
  std::vector<oriented_gene> genes = check_genes(chosen.seqs, chosen.genes, opt.w, skipped);
  round_model m;
  m.round = round;
  m.used = genes.size();
  if (static_cast<long>(genes.size()) < MIN_GENES) return m;  // no model: the caller decides
  for (const oriented_gene &og : genes)
    for (const auto &e : og.exons) m.coding += e.second - e.first + 1;
  m.gc_levels = opt.gc_levels;
  m.options = trainer_options(opt) + "\n";
  if (!o.use_masked) add_masked_spans(g, spans);
  topology t = gene_topology(opt);
  model_counts c;
  count_genes(g.seqs, spans, genes, opt, t, c);
  if (round == 1 && from_orfs) {
    // Coding against non-coding first: signals, lengths and edges stay
    // those of the first model until the genes found are worth them.
    c.windows = first_counts.windows;
    c.window_kmers = first_counts.window_kmers;
    c.lengths = first_counts.lengths;
    c.edges = first_counts.edges;
    for (int k = 0; k < 3; k++) c.stop_kind[k] = first_counts.stop_kind[k];
  }
  const std::string name = "round" + std::to_string(round);
  m.decoded = m.written = work->path + "/" + name;
  work->file(name + ".hmm"), work->file(name + ".tab");
  write_model(m.decoded, c, opt, t, bounds);
  if (c.tables.count("lintron")) {
    long_introns_read_intergenic(g.seqs, spans, opt, c);
    m.written = work->path + "/" + name + "w";
    work->file(name + "w.hmm"), work->file(name + "w.tab");
    write_model(m.written, c, opt, t, bounds);
  }
  return m;
}

// A model no longer a candidate: its files go (the signal table has room
// for a few only).
void self_run::drop(const round_model &m) {
  if (!m.own_files) return;
  for (const std::string &prefix : {m.decoded, m.written})
    for (const char *ext : {".hmm", ".tab"}) work->drop(prefix + ext);
}

// The four outputs written beside their names, then renamed together.
void self_run::commit(const round_model &m) {
  output_file hmm_out(o.output + ".hmm"), tab_out(o.output + ".tab"), options_out(o.output + ".options"),
      report_out(o.output + ".report");
  hmm_out.write(read_whole_file((m.written + ".hmm").c_str()));
  tab_out.write(read_whole_file((m.written + ".tab").c_str()));
  options_out.write(m.options);
  report_out.write(report);
  commit_outputs({&hmm_out, &tab_out, &options_out, &report_out, masked_out.get()});
  // An earlier failed run's report no longer stands beside the model.
  unlink((o.output + ".failed.report").c_str());
}

void self_run::check_files(const std::string &start) const {
  std::vector<std::string> inputs = {o.genome};
  if (!start.empty()) inputs.insert(inputs.end(), {start + ".hmm", start + ".tab"});
  std::vector<std::string> outputs = {o.write_masked};
  for (const char *ext : {".hmm", ".tab", ".options", ".report", ".failed.report"}) outputs.push_back(o.output + ext);
  check_outputs_distinct(inputs, outputs);
  // Names in a folder not made yet have no identity: the same name twice.
  for (size_t i = 0; i < outputs.size(); i++)
    for (size_t k = 0; k < i; k++)
      if (!outputs[i].empty() && outputs[i] == outputs[k])
        throw error("%s: is also the output file %s", outputs[i].c_str(), outputs[k].c_str());
}

int self_run::run() {
  const auto started = std::chrono::steady_clock::now();
  const std::string start = o.start.empty() ? "" : start_prefix();
  check_files(start);
  if (o.check) {
    // The genome read through (format, compression), unless it can be read
    // only once.
    struct stat st;
    if (o.genome == "-" || (stat(o.genome.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) return 0;
    fasta_reader reader(o.genome);
    fasta_record r;
    while (reader.next(r, false)) {
    }
    return 0;
  }
  g = read_genome(o.genome);
  if (g.acgt < MIN_BASES) refuse("bases", g.acgt, MIN_BASES, "A, C, G or T");
  mask_repeats();
  {
    // Several gc levels where the genome's composition varies: the spread
    // between its lower and upper gc terciles.
    const std::vector<int> terciles = assign_gc_levels(g.seqs, 3);
    gc_varies = terciles[1] - terciles[0] >= GC_VARIES_SPREAD;
    char line[256];
    snprintf(line, sizeof line, "# genome: %lld bases A, C, G or T, %.1f%% soft-masked, gc terciles at %d%% and %d%%\n",
             g.acgt, 100.0 * static_cast<double>(g.soft_masked) / static_cast<double>(g.acgt), terciles[0],
             terciles[1]);
    genome_line = line;
  }
  // The output folder may be new.
  const size_t slash = o.output.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string dir = o.output.substr(0, slash);
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) throw error("%s: %s", dir.c_str(), strerror(errno));
  }
  work.reset(new work_folder(o.output));
  report = std::string("# quorvane-train --self") + (o.use_masked ? " --use-masked" : "") +
           (start.empty() ? "" : " --start " + o.start) + " --rounds " + std::to_string(o.rounds) +
           " --converged " + std::to_string(o.converged) + " " +
           (o.genome == "-" ? std::string("standard input") : o.genome) + "\n" + repeats_note + genome_line +
           REPORT_HEADER;

  round_model current = start.empty() ? orf_model() : start_model(start);
  std::unique_ptr<round_model> best;
  std::unique_ptr<round_genes> before;
  std::string fault;
  std::string why_no_round;  // why the rounds wrote nothing better than the first model
  bool last = false;
  for (;;) {
    const auto t0 = std::chrono::steady_clock::now();
    round_genes found = predict(current);
    current.health = health_of(found, before.get());
    // The ORF model is a step, not a candidate, unless no round is asked for.
    const bool candidate = current.round > 0 || !from_orfs || o.rounds == 0;
    fault = candidate ? health_fault(current.health) : "";
    const std::string status = !candidate ? "first model" : fault.empty() ? "healthy" : fault;
    if (!o.keep_rounds.empty())
      for (const char *ext : {".hmm", ".tab"})
        copy_file(current.written + ext, o.keep_rounds + "/round" + std::to_string(current.round) + ext);
    current.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    report += report_line(current, status);
    char line[256];
    snprintf(line, sizeof line, "round %d: %zu genes, %.1f per Mbp, coding share %.3f, %s", current.round,
             current.health.genes, current.health.genes_per_mbp, current.health.coding_share, status.c_str());
    say(line);
    // The rule for the model written: the last healthy one. Rounds go on
    // past an unhealthy model, which later rounds may leave behind.
    if (candidate && fault.empty()) {
      if (best) drop(*best);
      best.reset(new round_model(current));
    }
    if (last || current.round >= o.rounds) break;
    const bool converged = current.health.changed >= 0 && current.health.changed < o.converged;
    round_model next = estimate(current.round + 1, found);
    if (next.decoded.empty()) {
      char what[64];
      snprintf(what, sizeof what, "genes (round %d)", next.round);
      if (!best) refuse(what, static_cast<long long>(next.used), MIN_GENES, "usable");
      char note[128];
      snprintf(note, sizeof note, "# round %d: too few genes to train on: %zu usable, at least %d needed\n",
               next.round, next.used, MIN_GENES);
      report += note;
      why_no_round = note + 2;
      why_no_round.pop_back();
      break;
    }
    if (!best || best->round != current.round) drop(current);
    last = next.round == o.rounds || converged;
    before.reset(new round_genes(std::move(found)));
    current = std::move(next);
  }
  const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The --start model written as it came: no round trained a healthier one.
  const bool unchanged = best && !best->own_files;
  char tail[128];
  snprintf(tail, sizeof tail, "# total %.0f s; written: %s%s\n", total,
           best ? ("round " + std::to_string(best->round)).c_str() : "none",
           unchanged ? ", the --start model unchanged" : "");
  report += tail;
  if (!best) {
    // Not under the name of the report of the model beside it, which stays.
    write_text(o.output + ".failed.report", report);
    throw error("%s: no healthy model in any round (round %d: %s); the rounds' figures are in %s.failed.report; no "
                "model written. Try --start MODEL with a related species' model, or a genome with its repeats "
                "soft-masked (lower case)",
                o.genome.c_str(), current.round, fault.c_str(), o.output.c_str());
  }
  commit(*best);
  if (!unchanged) return 0;
  if (o.rounds == 0)
    why_no_round = "--rounds 0";
  else if (why_no_round.empty())
    why_no_round = "round " + std::to_string(current.round) + ": " + fault;
  // Said also with --quiet: the model is not trained on this genome.
  fprintf(stderr,
          "quorvane-train: %s: the model written is the --start model %s unchanged, not trained on this genome (%s); "
          "the rounds' figures are in %s.report\n",
          o.genome.c_str(), o.start.c_str(), why_no_round.c_str(), o.output.c_str());
  return START_UNCHANGED;
}

}  // namespace

int self_train(const self_options &o) {
  self_run run(o);
  return run.run();
}
