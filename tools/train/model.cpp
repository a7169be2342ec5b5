/*
 * Turns checked genes into the counts of a hidden Markov gene model and writes the model as two
 * text files. GC levels have to be assigned first, because the k-mer tables are indexed by the
 * level at each base. Counting then walks each gene once and fills emission tables, signal
 * windows, length histograms and state-to-state edges in one shared counts object. Writing smooths
 * these counts; states and transitions go out first, since their frequency values are collected on
 * the way for the second file. State names tie counting and writing together, so both sides must
 * spell them alike.
 */
#include "model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>

#include "readseq.h"
#include "set_profile.h"
#include "shared.h"

// Allocates 4^(k+1) zeroed cells per level, so order 4 gives 1024 cells. A second call discards
// the earlier counts.
void kmer_counts::init(int k, int lv) {
  order = k;
  levels = lv;
  n.assign(lv, std::vector<double>(static_cast<size_t>(1) << (2 * (k + 1)), 0.0));
}

// Reads the bases as digits of a base-4 number, oldest first: with order 1, G followed by T is 2 *
// 4 + 3 = 11. The caller must make sure that order bases exist before s, since the start of the
// sequence is not known here.
void kmer_counts::add(int level, const int8_t *s) {
  size_t idx = 0;
  for (int j = -order; j <= 0; j++) {
    if (s[j] > 3) return;
    idx = idx * 4 + static_cast<size_t>(s[j]);
  }
  n[level][idx] += 1.0;
}

// Cuts the levels so that they hold roughly equal shares of the bases. The gc tracks hold
// percentages during the first pass and are overwritten with level numbers at the end.
std::vector<int> assign_gc_levels(std::vector<sequence_record> &seqs, int levels) {
  // One level per percentage first, to find the quantiles.
  std::vector<int> percent_to(101);
  for (int i = 0; i <= 100; i++) percent_to[i] = i;
  std::vector<double> hist(101, 0.0);
  double total = 0;
  for (auto &r : seqs) {
    r.gc.assign(r.code.size() + 2, 0);
    compute_gc(static_cast<int>(r.code.size()), r.code.data(), r.gc.data(), 101, percent_to.data());
    // Cuts off the two spare entries so that gc and code have one entry per base again.
    r.gc.resize(r.code.size());
    for (int8_t p : r.gc) hist[p] += 1, total += 1;
  }
  std::vector<int> bounds;  // upper percentage of each level
  double acc = 0;
  // Leaves room for one more bound, because the top level is closed at 100 afterwards. With 2
  // levels and 1000 bases, the percentage at which the running count reaches 500 ends level 0.
  for (int p = 0; p <= 100 && static_cast<int>(bounds.size()) + 1 < levels; p++) {
    acc += hist[p];
    if (acc >= total * (bounds.size() + 1) / levels) bounds.push_back(p);
  }
  bounds.push_back(100);
  for (auto &r : seqs)
    for (auto &g : r.gc) {
      // The last bound is 100, so the search always ends. With bounds 41 and 100, a base at 41
      // gets level 0 and one at 42 gets level 1.
      int level = 0;
      while (bounds[level] < g) level++;
      g = static_cast<int8_t>(level);
    }
  return bounds;
}

namespace {

// Label characters by meaning; reverse-strand labels are derived by mirror().
const char LAB_X = label2char[0];
char coding_label(int phase) { return label2char[1 + phase]; }

// Labels 1 to 8 have their reverse-strand partner 8 places further on; label 0 comes back
// unchanged and so serves both strands.
char mirror_char(char c) {
  for (int i = 1; i <= 8; i++)
    if (label2char[i] == c) return label2char[i + 8];
  return c;
}

// The other strand meets a window from its far end, so the order is reversed as well as each label
// exchanged.
std::string mirror(const std::string &labels) {
  std::string r(labels.rbegin(), labels.rend());
  for (auto &c : r) c = mirror_char(c);
  return r;
}

const char *const EXON_TYPES[4] = {"single", "initial", "internal", "terminal"};

// The % operator keeps the sign of a negative operand, so 3 is added before the second remainder:
// -1 gives 2.
int mod3(long v) { return static_cast<int>(((v % 3) + 3) % 3); }

// Codon position of the first coding base in the donor window of intron phase k.
int donor_first_phase(int k, const window_sizes &w) { return mod3(k + 2 - (w.donor_exon - 1)); }

// Must be as long as the start window taken in count_gene, start_up + 3 + start_down. The bases
// after the start codon begin again at codon position 0.
std::string start_labels(const window_sizes &w) {
  std::string s(w.start_up, LAB_X);
  s += label2char[4];  // b
  s += coding_label(1);
  s += coding_label(2);
  for (int j = 0; j < w.start_down; j++) s += coding_label(j % 3);
  return s;
}

std::string stop_labels(const window_sizes &w) {
  std::string s;
  s += coding_label(0);
  s += coding_label(1);
  s += label2char[5];  // e
  return s + std::string(w.stop_down, LAB_X);
}

// The 2 added to donor_intron stands for the splice dinucleotide, which is labelled as part of the
// intron.
std::string donor_labels(int k, const window_sizes &w) {
  std::string s;
  for (int j = 0; j < w.donor_exon; j++) s += coding_label(mod3(donor_first_phase(k, w) + j));
  return s + std::string(2 + w.donor_intron, label2char[8]);  // d
}

// Here k is the codon position of the first exon base, so the exon part goes on in the frame that
// the donor window of the same k left.
std::string acceptor_labels(int k, const window_sizes &w) {
  std::string s(w.acceptor_intron + 2, label2char[7]);  // a
  for (int j = 0; j < w.acceptor_exon; j++) s += coding_label(mod3(k + j));
  return s;
}

std::string sub(const std::string &type, int phase) { return type + std::to_string(phase); }

// The first window fixes the number of columns, so later calls for the same matrix must pass the
// same len. Bases with a code of 4 or more add nothing, and the sums of two columns can therefore
// differ. The whole window must lie inside s.
void add_window(std::vector<std::vector<double>> &pwm, const std::vector<int8_t> &s, long from, long len) {
  if (pwm.empty()) pwm.assign(len, std::vector<double>(4, 0.0));
  for (long j = 0; j < len; j++)
    if (s[from + j] < 4) pwm[j][s[from + j]] += 1.0;
}

void add_length(model_counts &c, const std::string &name, long len) {
  auto &h = c.lengths[name];
  if (static_cast<long>(h.size()) <= len) h.resize(len + 1, 0.0);
  h[len] += 1.0;
}

// The edges of one strand's gene model, each given with its count so far.
void topology_edges(model_counts &c, const window_sizes &w) {
  // Adding zero creates a missing edge and leaves an existing count alone. An edge that no gene
  // used is thus still written, with the pseudocount as its weight.
  auto edge = [&](const std::string &a, const std::string &b) { c.edges[{a, b}] += 0.0; };
  int q0 = w.start_down % 3;
  edge("startcodon", sub("single", q0));
  edge("startcodon", sub("initial", q0));
  for (int k = 0; k < 3; k++) {
    int q = mod3(k + w.acceptor_exon);
    edge(sub("acc", k), sub("internal", q));
    edge(sub("acc", k), sub("terminal", q));
    // An intron has two routes, intr for explicit lengths and intl for longer ones, and only intl
    // may follow itself. Both carry k along, which keeps the reading frame across the intron.
    edge(sub("don", k), sub("intr", k));
    edge(sub("intr", k), sub("acc", k));
    edge(sub("don", k), sub("intl", k));
    edge(sub("intl", k), sub("intl", k));
    edge(sub("intl", k), sub("acc", k));
  }
  // Here e is the codon position at which the exon's whole codons end. With donor_exon = 3 and k =
  // 0 the donor window starts at position 0: e = 2 connects directly, e = 1 goes through pd1_2,
  // and e = 0 through pd1_1 and pd2_2.
  for (const char *t : {"initial", "internal"})
    for (int e = 0; e < 3; e++)
      for (int k = 0; k < 3; k++)
        if (mod3(donor_first_phase(k, w) - e - 1) == 0)
          edge(sub(t, e), sub("don", k));
        else
          edge(sub(t, e), sub("pd1_", mod3(e + 1)));
  for (int q = 0; q < 3; q++) {
    edge(sub("pd1_", q), sub("pd2_", mod3(q + 1)));
    for (int k = 0; k < 3; k++)
      if (donor_first_phase(k, w) == mod3(q + 1)) {
        edge(sub("pd1_", q), sub("don", k));
        edge(sub("pd2_", q), sub("don", k));
      }
  }
  // A stop codon begins at position 0, so the base before it must have position 2. That takes no
  // pad after 2, one after 1 and two after 0.
  for (const char *t : {"single", "terminal"}) {
    edge(sub(t, 2), "stopcodon");
    edge(sub(t, 1), "ps1_2");
    edge(sub(t, 0), "ps1_1");
  }
  edge("ps1_1", "ps2_2");
  edge("ps1_2", "stopcodon");
  edge("ps2_2", "stopcodon");
}

// Expects a gene that passed check_genes, with 0-based exons in reading direction, because windows
// and segments are taken without bounds tests.
void count_gene(const oriented_gene &g, const train_options &o, model_counts &c) {
  const window_sizes &w = o.w;
  const auto &s = g.code;
  long n = static_cast<long>(s.size());
  std::vector<int8_t> r = reverse_complement(s);
  std::vector<long> coding;
  for (const auto &e : g.exons)
    for (long p = e.first; p <= e.second; p++) coding.push_back(p);
  // Codon positions run on across introns; -1 marks the bases that are not coding.
  std::vector<int> phase(n, -1);
  for (size_t i = 0; i < coding.size(); i++) phase[coding[i]] = static_cast<int>(i % 3);

  // Emission tables, on this strand and mirrored onto the other one.
  auto both = [&](kmer_counts &fwd, kmer_counts &rev, long p) {
    // Both calls describe the same base: r[q] is the complement of s[p], and its context is made
    // of the bases after p. Each strand tests its own context, so near a sequence end one may be
    // counted without the other.
    if (p - fwd.order >= 0) fwd.add(g.gc[p], &s[p]);
    long q = n - 1 - p;
    if (q - rev.order >= 0) rev.add(g.gc[p], &r[q]);
  };
  // Leaves out the last three coding bases, because the stop codon has its own profile state.
  for (size_t i = 0; i + 3 < coding.size(); i++) both(c.coding[i % 3], c.rcoding[i % 3], coding[i]);

  long first = g.exons.front().first, last = g.exons.back().second;
  add_window(c.start, s, first - w.start_up, w.start_up + 3 + w.start_down);
  add_window(c.stop_flank, s, last + 1, w.stop_down);
  // Relies on a confirmed stop codon: its T is not looked at, and the second and third bases tell
  // the three kinds apart.
  int kind = s[last - 1] == 0 ? (s[last] == 0 ? 0 : 1) : 2;
  c.stop_kind[kind] += 1.0;

  auto edge = [&](const std::string &a, const std::string &b) { c.edges[{a, b}] += 1.0; };
  size_t m = g.exons.size();
  c.genes++;
  if (m == 1) c.single++;
  for (size_t i = 0; i < m; i++) {
    bool is_first = i == 0, is_last = i + 1 == m;
    // What remains between the signal windows is split into whole codons and 0 to 2 pad bases. An
    // initial exon 0..99 with start_down = 3 and donor_exon = 3 leaves 6..96, that is 91 bases: 30
    // codons and one pad.
    long from = g.exons[i].first + (is_first ? 3 + w.start_down : w.acceptor_exon);
    long to = g.exons[i].second - (is_last ? 3 : w.donor_exon);
    long nc = to - from + 1, pads = nc % 3, periods = nc / 3;
    std::string type = EXON_TYPES[is_first ? (is_last ? 0 : 1) : (is_last ? 3 : 2)];
    add_length(c, type, periods);
    // Needs at least one whole codon, or e would be read from in front of the segment. In the
    // example q is 0 and e is 2, so the pad is pd1_0; base 99 has position 0, so the donor is
    // don1.
    int q = phase[from], e = phase[from + 3 * periods - 1];
    edge(is_first ? "startcodon" : sub("acc", phase[g.exons[i].first]), sub(type, q));
    std::string next = is_last ? "stopcodon" : sub("don", mod3(phase[g.exons[i].second] + 1));
    std::string p1 = is_last ? "ps1_" : "pd1_", p2 = is_last ? "ps2_" : "pd2_";
    // Follows the same pad rule as topology_edges, so these calls raise edges that already exist.
    if (pads == 0) {
      edge(sub(type, e), next);
    } else {
      edge(sub(type, e), sub(p1, mod3(e + 1)));
      if (pads == 2) {
        edge(sub(p1, mod3(e + 1)), sub(p2, mod3(e + 2)));
        edge(sub(p2, mod3(e + 2)), next);
      } else {
        edge(sub(p1, mod3(e + 1)), next);
      }
    }
    if (is_last) break;
    // The intron after this exon.
    c.introns++;
    int k = mod3(phase[g.exons[i].second] + 1);
    long b = g.exons[i].second, a = g.exons[i + 1].first;
    add_window(c.donor, s, b - w.donor_exon + 1, w.donor_exon + 2 + w.donor_intron);
    add_window(c.acceptor, s, a - w.acceptor_intron - 2, w.acceptor_intron + 2 + w.acceptor_exon);
    // Skips the splice dinucleotides and the intron parts of both windows, which the profiles
    // cover. With b = 99, a = 200, donor_intron = 4 and acceptor_intron = 10 the interior is
    // 106..187, 82 bases.
    long in_from = b + 3 + w.donor_intron, in_to = a - w.acceptor_intron - 3;
    for (long p = in_from; p <= in_to; p++) both(c.intron, c.rintron, p);
    // Short introns take the explicit lengths, longer ones the geometric state.
    long len = in_to - in_from + 1;
    bool is_short = len <= o.intron_m;
    if (is_short) add_length(c, "intron", len);
    edge(sub("don", k), sub(is_short ? "intr" : "intl", k));
    edge(sub(is_short ? "intr" : "intl", k), sub("acc", k));
    // Staying len bases in one state takes len - 1 returns and one exit, so an interior of 82
    // bases adds 81 here.
    if (!is_short) c.edges[{sub("intl", k), sub("intl", k)}] += static_cast<double>(len - 1);
  }
}

}  // namespace

void count_genes(const std::vector<sequence_record> &seqs, const std::vector<annotated_gene> &annotated,
                 const std::vector<oriented_gene> &genes, const train_options &o, model_counts &c) {
  // The tables must have their size before the first gene, because add indexes them directly.
  for (int p = 0; p < 3; p++) {
    c.coding[p].init(o.coding_order, o.gc_levels);
    c.rcoding[p].init(o.coding_order, o.gc_levels);
  }
  c.intron.init(o.intron_order, o.gc_levels);
  c.rintron.init(o.intron_order, o.gc_levels);
  c.intergenic.init(o.intergenic_order, o.gc_levels);
  topology_edges(c, o.w);
  for (const auto &g : genes) count_gene(g, o, c);
  // Intergenic bases: outside every annotated gene, also the rejected ones,
  // read on both strands.
  std::map<std::string, std::vector<bool>> covered;
  for (const auto &r : seqs) covered[r.name].assign(r.code.size(), false);
  for (const auto &g : annotated) {
    auto it = covered.find(g.seq);
    if (it == covered.end() || g.exons.empty()) continue;
    long n = static_cast<long>(it->second.size());
    // Covers everything from the first to the last coding base, so introns are not learned as
    // intergenic. Annotation positions are 1-based and are clipped to the sequence, hence the
    // index p - 1.
    for (long p = std::max(1L, g.exons.front().first); p <= std::min(n, g.exons.back().second); p++)
      it->second[p - 1] = true;
  }
  for (const auto &r : seqs) {
    std::vector<int8_t> rc = reverse_complement(r.code);
    long n = static_cast<long>(r.code.size());
    int k = c.intergenic.order;
    for (long p = 0; p < n; p++) {
      // Only the counted base has to lie outside the genes; its context may reach into one.
      if (covered[r.name][p]) continue;
      if (p - k >= 0) c.intergenic.add(r.gc[p], &r.code[p]);
      // Both strands share one table. The level is read at p here too, because it belongs to the
      // place and not to the strand.
      if (n - 1 - p - k >= 0) c.intergenic.add(r.gc[p], &rc[n - 1 - p]);
    }
  }
}

namespace {

const char *BASES = "ACGT";

// Inverse of the index built in kmer_counts::add: 11 with length 2 gives GT.
std::string kmer_string(size_t idx, int len) {
  std::string s(len, 'A');
  for (int j = len - 1; j >= 0; j--, idx /= 4) s[j] = BASES[idx % 4];
  return s;
}

// Table values per gc level: counts plus the lower-order estimate (weight
// pseudo), and with several gc levels the all-level estimate (weight gc_prior).
std::vector<std::vector<double>> table_values(const kmer_counts &k, const train_options &o) {
  size_t size = k.n[0].size();
  std::vector<double> all(size, 0.0);
  for (const auto &lv : k.n)
    for (size_t i = 0; i < size; i++) all[i] += lv[i];
  // Probabilities of every order j <= k from the marginals, lowest first.
  std::vector<double> lower(4, 0.25);
  std::vector<double> values;
  // Each round builds order j from order j - 1: the prior of a cell is the lower-order probability
  // of the same bases without the oldest one.
  for (int j = 0; j <= k.order; j++) {
    size_t sz = static_cast<size_t>(1) << (2 * (j + 1));
    std::vector<double> cnt(sz, 0.0);
    // The oldest bases are the high digits of the index, so the remainder drops them and sums over
    // the longer contexts.
    for (size_t i = 0; i < size; i++) cnt[i % sz] += all[i];
    values.assign(sz, 0.0);
    std::vector<double> prob(sz, 0.0);
    for (size_t ctx = 0; ctx < sz / 4; ctx++) {
      double total = 0;
      for (int x = 0; x < 4; x++) total += cnt[ctx * 4 + x];
      for (int x = 0; x < 4; x++) {
        double prior = lower[(ctx * 4 + x) % (sz / 4)];
        // With order 0, pseudo = 1 and counts 3, 0, 0, 0 the first value is 3 + 0.25 = 3.25 and
        // its probability 3.25 / 4 = 0.8125.
        values[ctx * 4 + x] = cnt[ctx * 4 + x] + o.pseudo * prior;
        prob[ctx * 4 + x] = total + o.pseudo > 0 ? values[ctx * 4 + x] / (total + o.pseudo) : 0.25;
      }
    }
    lower = prob;
  }
  // With one level the pooled counts are that level's own, so no second prior is mixed in.
  if (k.levels == 1) return {values};
  std::vector<std::vector<double>> out;
  for (const auto &lv : k.n) {
    std::vector<double> v(size);
    // The pooled probabilities of one context sum to 1, so gc_prior acts like that many extra
    // observations: at 50, a context seen 50 times in this level is weighted half by its own data.
    for (size_t i = 0; i < size; i++) v[i] = lv[i] + o.gc_prior * lower[i];
    out.push_back(v);
  }
  return out;
}

// Entries of a coding table that would read a stop codon in frame.
bool is_stop_entry(size_t idx, int order, bool reverse) {
  // A codon needs three bases, and an order below 2 holds fewer.
  if (order < 2) return false;
  int x = static_cast<int>(idx % 4), c1 = static_cast<int>(idx / 4 % 4), c2 = static_cast<int>(idx / 16 % 4);
  if (!reverse) return c2 == 3 && ((c1 == 0 && (x == 0 || x == 2)) || (c1 == 2 && x == 0));
  // TTA, CTA, TCA read left to right on the other strand.
  return x == 0 && ((c2 == 3 && c1 == 3) || (c2 == 1 && c1 == 3) || (c2 == 3 && c1 == 1));
}

// Owns the stream. The destructor serves early exits through an exception and drops any error, so
// a finished file must go through close.
struct writer {
  FILE *f;
  explicit writer(const std::string &path) : f(fopen(path.c_str(), "w")) {
    if (!f) throw error("Cannot write %s", path.c_str());
  }
  ~writer() {
    if (f) fclose(f);
  }
  void close() {
    // fclose gives up the stream even when it fails, so f is cleared on both paths to keep the
    // destructor from closing it twice.
    if (fclose(f) != 0) {
      f = nullptr;
      throw error("Write error");
    }
    f = nullptr;
  }
};

// A stop_rule of -1 leaves the table as it is, 0 applies the forward stop codons and 1 the reverse
// ones.
void write_table(FILE *f, const std::string &name, const kmer_counts &k, const train_options &o, int stop_rule) {
  auto values = table_values(k, o);
  for (size_t lv = 0; lv < values.size(); lv++) {
    fprintf(f, "table: %s gc%zu %d\n", name.c_str(), lv, k.order);
    for (size_t i = 0; i < values[lv].size(); i++) {
      double v = values[lv][i];
      // Set after smoothing, which would otherwise leave a positive weight on these entries.
      if (stop_rule >= 0 && is_stop_entry(i, k.order, stop_rule == 1)) v = 0;
      fprintf(f, "%s %.6g\n", kmer_string(i, k.order + 1).c_str(), v);
    }
    fprintf(f, ":end\n");
  }
}

// A weight matrix item; fixed positions allow only their consensus base.
void write_pwm(FILE *f, double weight, const std::vector<std::vector<double>> &pwm, const train_options &o,
               const std::map<int, int> &fixed) {
  fprintf(f, "  pwm: %.6g\n", weight);
  for (size_t p = 0; p < pwm.size(); p++)
    for (int b = 0; b < 4; b++) {
      auto it = fixed.find(static_cast<int>(p));
      double v = it == fixed.end() ? pwm[p][b] + o.pseudo : (it->second == b ? 1.0 : 0.0);
      if (v > 0) fprintf(f, "    %c %zu %.6g\n", BASES[b], p, v);
    }
  fprintf(f, "  :end\n");
}

std::vector<std::vector<double>> reverse_pwm(const std::vector<std::vector<double>> &pwm) {
  std::vector<std::vector<double>> r(pwm.rbegin(), pwm.rend());
  for (auto &col : r) std::reverse(col.begin(), col.end());  // A<->T, C<->G
  return r;
}

// Must move positions just as reverse_pwm moves columns: with len 10, an A fixed at 4 becomes a T
// fixed at 5.
std::map<int, int> reverse_fixed(const std::map<int, int> &fixed, int len) {
  std::map<int, int> r;
  for (const auto &kv : fixed) r[len - 1 - kv.first] = 3 - kv.second;
  return r;
}

void write_profile_pair(FILE *f, const std::string &name, const std::vector<std::vector<double>> &pwm,
                        const std::map<int, int> &fixed, const train_options &o) {
  int len = static_cast<int>(pwm.size());
  fprintf(f, "profile: prof_%s * length: %d\n", name.c_str(), len);
  write_pwm(f, 1.0, pwm, o, fixed);
  fprintf(f, ":end\n");
  fprintf(f, "profile: prof_r%s * length: %d\n", name.c_str(), len);
  write_pwm(f, 1.0, reverse_pwm(pwm), o, reverse_fixed(fixed, len));
  fprintf(f, ":end\n");
}

// Smoothed length histogram with explicit lengths 1..m and a geometric tail
// whose mean matches the lengths beyond m.
void write_distribution(FILE *f, const std::string &name, std::vector<double> h, int period, int m,
                        const train_options &o, bool with_tail) {
  // h is a private copy, and padding it makes h[m] readable below.
  if (static_cast<int>(h.size()) <= m) h.resize(m + 1, 0.0);
  double tail = 0, excess = 0;
  for (size_t k = m; k < h.size(); k++) tail += h[k], excess += h[k] * (k - m);
  // A geometric tail that continues with probability g lies g / (1 - g) beyond m on average, and
  // this solves for g: a mean excess of 9 gives 0.9.
  double g = tail > 0 && with_tail ? (excess / tail) / (1.0 + excess / tail) : 0.0;
  std::vector<double> v(m + 1, 0.0);
  int width = static_cast<int>(o.smooth);
  // With a tail, v[m] is set separately, so smoothing stops at m - 1.
  for (int k = 1; k < (with_tail ? m : m + 1); k++) {
    double sum = 0, wsum = 0;
    for (int d = -width; d <= width; d++) {
      int j = k + d;
      // Neighbours outside the histogram lose their weight too, so the average is not pulled down
      // at the edges. For k = 1 and width 2 the weights are 3, 2, 1 with a sum of 6.
      if (j < 1 || j >= static_cast<int>(h.size())) continue;
      double wt = width + 1 - std::abs(d);
      sum += wt * h[j];
      wsum += wt;
    }
    v[k] = (wsum > 0 ? sum / wsum : 0.0) + o.pseudo;
  }
  // The tail adds up to v[m] * (1 + g + g^2 + ...), so the factor 1 - g makes it sum to tail plus
  // pseudo.
  if (with_tail) v[m] = tail * (1.0 - g) + o.pseudo * (1.0 - g);
  // Without any data (and no pseudocount) every explicit length is equally likely.
  if (std::all_of(v.begin(), v.end(), [](double x) { return x == 0; })) std::fill(v.begin() + 1, v.end(), 1.0);
  fprintf(f, "distribution: len_%s * period: %d g: %.8g m: %d minus: 0\n", name.c_str(), period, g, m);
  for (int k = 1; k <= m; k++) fprintf(f, "%.6g%s", v[k], k % 10 == 0 || k == m ? "\n" : " ");
  fprintf(f, ":end\n");
}

// Transitions name their frequency instead of holding the number. The values wait in freq_lines
// until the second file is open.
struct hmm_writer {
  FILE *f;
  std::vector<std::string> freq_lines;
  int nfreq = 0;
  void state_a(const std::string &name, char label, const std::string &table) {
    fprintf(f, "state %s A %c %s\n", name.c_str(), label, table.c_str());
  }
  std::string freq(double v) {
    std::string name = "f" + std::to_string(nfreq++);
    char buf[128];
    snprintf(buf, sizeof buf, "frequency: %s %.8g * :end", name.c_str(), v);
    freq_lines.push_back(buf);
    return name;
  }
  void edge(const std::string &a, const std::string &b, double v) {
    fprintf(f, "transition %s %s %s\n", a.c_str(), b.c_str(), freq(v).c_str());
  }
};

}  // namespace

void write_model(const std::string &base, const model_counts &c, const train_options &o,
                 const std::vector<int> &gc_bounds) {
  const window_sizes &w = o.w;
  writer hw(base + ".hmm");
  hmm_writer h{hw.f, {}, 0};
  FILE *f = hw.f;
  fprintf(f, "# Gene model trained by quorvane-train on %d genes (%d single-exon, %d introns)\n", c.genes, c.single,
          c.introns);
  // States: intergenic, then each strand's gene model; the other strand's
  // states carry an r prefix and mirrored labels.
  h.state_a("x", LAB_X, "tab_ig");
  h.state_a("begin", LAB_X, "tab_ig");
  for (int strand = 0; strand < 2; strand++) {
    std::string r = strand ? "r" : "";
    auto labels = [&](const std::string &s) { return strand ? mirror(s) : s; };
    fprintf(f, "state %sstartcodon B %s prof_%sstart\n", r.c_str(), labels(start_labels(w)).c_str(), r.c_str());
    fprintf(f, "state %sstopcodon B %s prof_%sstop\n", r.c_str(), labels(stop_labels(w)).c_str(), r.c_str());
    for (int k = 0; k < 3; k++) {
      fprintf(f, "state %sdon%d B %s prof_%sdonor\n", r.c_str(), k, labels(donor_labels(k, w)).c_str(), r.c_str());
      fprintf(f, "state %sacc%d B %s prof_%sacceptor\n", r.c_str(), k, labels(acceptor_labels(k, w)).c_str(),
              r.c_str());
      // Only intr is put under the length distribution; intl gets its lengths from its
      // self-transition.
      fprintf(f, "state %sintron%d C len_intron %sintr%d\n", r.c_str(), k, r.c_str(), k);
      for (const char *kind : {"intr", "intl"})
        h.state_a(r + sub(kind, k), strand ? mirror_char(label2char[6]) : label2char[6],
                  strand ? "tab_rintron" : "tab_intron");
    }
    for (const char *t : EXON_TYPES) {
      // The cycle runs in sequence order: codon positions 0 1 2 on this
      // strand, 2 1 0 on the other.
      fprintf(f, "state %s%s C len_%s", r.c_str(), t, t);
      for (int j = 0; j < 3; j++) fprintf(f, " %s%s%d", r.c_str(), t, strand ? 2 - j : j);
      fprintf(f, "\n");
      for (int p = 0; p < 3; p++)
        h.state_a(r + sub(t, p), labels(std::string(1, coding_label(p)))[0], (strand ? "tab_rcod" : "tab_cod") +
                                                                                 std::to_string(p));
    }
    // Only the pad states that some edge uses: before the stop codon the
    // pads always end at codon position 2.
    std::set<std::string> used;
    // Sources are enough, because each pad state in the topology has an outgoing edge. These names
    // carry no r prefix, so one set serves both strands.
    for (const auto &e : c.edges) used.insert({e.first.first, e.first.second});
    for (const char *pad : {"pd1_", "pd2_", "ps1_", "ps2_"})
      for (int p = 0; p < 3; p++)
        if (used.count(sub(pad, p)))
          h.state_a(r + sub(pad, p), labels(std::string(1, coding_label(p)))[0],
                  (strand ? "tab_rcod" : "tab_cod") + std::to_string(p));
  }
  fprintf(f, "\nstart begin %s\n", h.freq(1.0).c_str());
  // Gives a geometric length with the wanted mean. At 3000 the chance to leave is 1/3000, shared
  // as 1/6000 for each strand.
  double stay = 1.0 - 1.0 / o.intergenic_mean;
  h.edge("x", "x", stay);
  h.edge("x", "startcodon", (1.0 - stay) / 2);
  // Read from left to right, a gene on the other strand begins with its stop codon and ends with
  // its start codon.
  h.edge("x", "rstopcodon", (1.0 - stay) / 2);
  h.edge("stopcodon", "x", 1.0);
  h.edge("rstartcodon", "x", 1.0);
  h.edge("begin", "x", 1.0);
  // A sequence may begin inside any exon or intron of either strand.
  for (const std::string r : {"", "r"}) {
    for (const char *t : EXON_TYPES)
      for (int p = 0; p < 3; p++) h.edge("begin", r + sub(t, p), o.partial);
    for (int k = 0; k < 3; k++) h.edge("begin", r + sub("intl", k), o.partial);
  }
  // Gene edges with their counts; the other strand walks them backwards,
  // and the engine's per-state normalization turns the same counts into the
  // probabilities of that direction.
  for (const auto &e : c.edges) h.edge(e.first.first, e.first.second, e.second + o.pseudo);
  for (const auto &e : c.edges) h.edge("r" + e.first.second, "r" + e.first.first, e.second + o.pseudo);
  hw.close();

  writer tw(base + ".tab");
  f = tw.f;
  fprintf(f, "# Parameters trained by quorvane-train\ngccontent:");
  // Each level starts one above the bound before it: bounds 41 and 100 give gc0 0 41 and gc1 42
  // 100.
  for (size_t i = 0; i < gc_bounds.size(); i++)
    fprintf(f, " gc%zu %d %d", i, i ? gc_bounds[i - 1] + 1 : 0, gc_bounds[i]);
  fprintf(f, " :end\n");
  for (const auto &l : h.freq_lines) fprintf(f, "%s\n", l.c_str());
  const std::pair<const char *, int> exon_m[4] = {
      {"single", o.single_m}, {"initial", o.initial_m}, {"internal", o.internal_m}, {"terminal", o.terminal_m}};
  // An exon type that no gene had is absent from the map, and an empty histogram stands in for it.
  auto hist = [&](const char *name) { return c.lengths.count(name) ? c.lengths.at(name) : std::vector<double>(); };
  for (const auto &e : exon_m) write_distribution(f, e.first, hist(e.first), 3, e.second, o, true);
  // Interiors longer than intron_m were never entered in this histogram, so it is written without
  // a tail.
  write_distribution(f, "intron", hist("intron"), 1, o.intron_m, o, false);
  // A matrix that saw no window is empty; zero columns of the right length keep its profile
  // writable.
  auto window = [](const std::vector<std::vector<double>> &pwm, size_t len) {
    return pwm.empty() ? std::vector<std::vector<double>>(len, std::vector<double>(4, 0.0)) : pwm;
  };
  write_profile_pair(f, "start", window(c.start, w.start_up + 3 + w.start_down),
                     {{w.start_up, 0}, {w.start_up + 1, 3}, {w.start_up + 2, 2}}, o);
  int dl = w.donor_exon + 2 + w.donor_intron, al = w.acceptor_intron + 2 + w.acceptor_exon;
  write_profile_pair(f, "donor", window(c.donor, dl), {{w.donor_exon, 2}, {w.donor_exon + 1, 3}}, o);
  write_profile_pair(f, "acceptor", window(c.acceptor, al), {{w.acceptor_intron, 0}, {w.acceptor_intron + 1, 2}},
                     o);
  // Stop: one item per stop codon with the shared downstream flank.
  auto flank = window(c.stop_flank, w.stop_down);
  // Same order as stop_kind, so one index picks both codon and weight.
  const int stops[3][3] = {{3, 0, 0}, {3, 0, 2}, {3, 2, 0}};
  for (int strand = 0; strand < 2; strand++) {
    fprintf(f, "profile: prof_%sstop * length: %d\n", strand ? "r" : "", 3 + w.stop_down);
    for (int kind = 0; kind < 3; kind++) {
      // The codon columns stay zero because fixed supplies their values; only the flank comes from
      // counts.
      std::vector<std::vector<double>> pwm(3, std::vector<double>(4, 0.0));
      pwm.insert(pwm.end(), flank.begin(), flank.end());
      std::map<int, int> fixed = {{0, stops[kind][0]}, {1, stops[kind][1]}, {2, stops[kind][2]}};
      double weight = c.stop_kind[kind] + o.pseudo;
      if (strand)
        write_pwm(f, weight, reverse_pwm(pwm), o, reverse_fixed(fixed, 3 + w.stop_down));
      else
        write_pwm(f, weight, pwm, o, fixed);
    }
    fprintf(f, ":end\n");
  }
  write_table(f, "tab_ig", c.intergenic, o, -1);
  write_table(f, "tab_intron", c.intron, o, -1);
  write_table(f, "tab_rintron", c.rintron, o, -1);
  // The stop rule belongs to the base that completes a codon from left to right: position 2 on
  // this strand, position 0 on the other.
  for (int p = 0; p < 3; p++) write_table(f, "tab_cod" + std::to_string(p), c.coding[p], o, p == 2 ? 0 : -1);
  for (int p = 0; p < 3; p++) write_table(f, "tab_rcod" + std::to_string(p), c.rcoding[p], o, p == 0 ? 1 : -1);
  tw.close();
}
