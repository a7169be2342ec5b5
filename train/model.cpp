/*
 * Turns annotated genes into the parameters of a gene-finding hidden Markov model and writes them
 * as a .hmm and a .tab file. Each gene is laid out as a path of model states, and walking that
 * path adds edge, length, window and k-mer counts to one shared model_counts. The counts stay raw
 * until write_model, where smoothing and priors turn them into values. K-mer tables are indexed by
 * gc level, so the gc tracks must hold levels, not percentages, before counting begins, and
 * count_genes sizes the tables before any path is counted. Reverse-strand parameters come from
 * mirroring the forward ones, except for k-mer tables, which are counted on both strands.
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

// Must run before add, which indexes n without checking. A table of order k holds one cell per
// (k+1)-mer, so order 2 gives 4^3 = 64 cells for each gc level.
void kmer_counts::init(int k, int lv) {
  order = k;
  levels = lv;
  n.assign(lv, std::vector<double>(static_cast<size_t>(1) << (2 * (k + 1)), 0.0));
}

// Counts the base at s together with the order bases before it, so the caller must make sure that
// s[-order] is still inside the sequence. The oldest base is the most significant digit and the
// predicted base the least: with A, C, G, T as 0 to 3, CA at order 1 is cell 1 * 4 + 0 = 4. A
// k-mer with an ambiguous base (code above 3) is dropped as a whole.
void kmer_counts::add(int level, const int8_t *s) {
  size_t idx = 0;
  for (int j = -order; j <= 0; j++) {
    if (s[j] > 3) return;
    idx = idx * 4 + static_cast<size_t>(s[j]);
  }
  n[level][idx] += 1.0;
}

// Uses each record's gc track twice: first it holds percentages, from which the histogram and the
// bounds are taken, then the same entries are overwritten with level numbers. Code that runs later
// therefore sees levels only.
std::vector<int> assign_gc_levels(std::vector<sequence_record> &seqs, int levels) {
  // One level per percentage first, to find the quantiles.
  std::vector<int> percent_to(101);
  for (int i = 0; i <= 100; i++) percent_to[i] = i;
  std::vector<double> hist(101, 0.0);
  double total = 0;
  for (auto &r : seqs) {
    // compute_gc gets a buffer two entries longer than the sequence; the extra entries are cut off
    // again below so that they do not enter the histogram.
    r.gc.assign(r.code.size() + 2, 0);
    compute_gc(static_cast<int>(r.code.size()), r.code.data(), r.gc.data(), 101, percent_to.data());
    r.gc.resize(r.code.size());
    for (int8_t p : r.gc) hist[p] += 1, total += 1;
  }
  std::vector<int> bounds;  // upper percentage of each level
  double acc = 0;
  for (int p = 0; p <= 100 && static_cast<int>(bounds.size()) + 1 < levels; p++) {
    acc += hist[p];
    // Closes a level once its share of the positions is reached: with 900 positions and 3 levels,
    // the first bound falls where acc reaches 300 and the second where it reaches 600. At most one
    // bound is added per percentage, so a percentage that crosses two quantiles moves the second
    // bound to the next one.
    if (acc >= total * (bounds.size() + 1) / levels) bounds.push_back(p);
  }
  // The last level is open up to 100, which also guarantees that the search for a level below
  // ends.
  bounds.push_back(100);
  for (auto &r : seqs)
    for (auto &g : r.gc) {
      int level = 0;
      while (bounds[level] < g) level++;
      g = static_cast<int8_t>(level);
    }
  return bounds;
}

namespace {

// Grows the histogram on demand, so its size is the longest length seen plus one and not a fixed
// limit. Readers have to check the size before indexing.
void add_length(model_counts &c, const std::string &name, long len) {
  auto &h = c.lengths[name];
  if (static_cast<long>(h.size()) <= len) h.resize(len + 1, 0.0);
  h[len] += 1.0;
}

// The state a step is left from and the one it is entered at.
const std::string &entry_state(const path_step &s, const topology &t) {
  const state_decl &d = t.state(s.state);
  return d.kind == state_kind::composite ? d.subs[s.entry] : d.name;
}

// A composite is left from the substate its last base falls on: with 3 substates, entry 1 and 9
// bases, that is (1 + 9 - 1) % 3 = 0. Edges are thus counted between substates, not between
// composites.
const std::string &exit_state(const path_step &s, const topology &t) {
  const state_decl &d = t.state(s.state);
  return d.kind == state_kind::composite ? d.subs[(s.entry + s.len - 1) % d.subs.size()] : d.name;
}

}  // namespace

// Lays the gene out from left to right as adjoining steps: start window, then for each exon a
// coding segment with its pad bases, followed by the donor window, intron and acceptor window, or
// by the stop codon after the last exon. Exons must be sorted, inclusive at both ends, and given
// on the gene's own strand, with the start codon at the beginning of the first one.
std::vector<path_step> gene_path(const oriented_gene &g, const topology &t, const train_options &o) {
  const window_sizes &w = o.w;
  // Codon position of each coding base, counted on across introns, and -1 elsewhere. If the first
  // exon has 100 bases, its last base has phase 0 and the next exon starts at phase 1.
  std::vector<int> phase(g.code.size(), -1);
  int i_coding = 0;
  for (const auto &e : g.exons)
    for (long p = e.first; p <= e.second; p++) phase[p] = i_coding++ % 3;
  auto signal = [&](const std::string &state, long from) {
    return path_step{state, from, t.signal(t.state(state).object).length, 0};
  };
  std::vector<path_step> path;
  long first = g.exons.front().first, last = g.exons.back().second;
  path.push_back(signal("startcodon", first - w.start_up));
  size_t m = g.exons.size();
  for (size_t i = 0; i < m; i++) {
    bool is_first = i == 0, is_last = i + 1 == m;
    // The coding segment takes whole codons between the signal windows,
    // then 0 to 2 pad bases reach the codon position the next window needs.
    long from = g.exons[i].first + (is_first ? 3 + w.start_coding() : w.acceptor_exon_of(phase[g.exons[i].first]));
    // The window after an internal exon depends on how many bases of a split codon lie before the
    // intron, hence the phase of the base that would follow the exon. In the last exon only the
    // stop codon is taken off.
    long to = g.exons[i].second - (is_last ? 3 : w.donor_exon_of(mod3(phase[g.exons[i].second] + 1)));
    // With 11 bases left between the windows, periods is 3: the coding segment takes 9 bases and
    // two single-base pad states take the other 2.
    long nc = to - from + 1, periods = nc / 3;
    // Index 0 is a single-exon gene, 1 the first exon, 2 an internal one and 3 the last.
    const char *type = EXON_TYPES[is_first ? (is_last ? 0 : 1) : (is_last ? 3 : 2)];
    path.push_back({type, from, 3 * periods, phase[from]});
    for (long j = 0; j < nc % 3; j++) {
      long p = from + 3 * periods + j;
      path.push_back({sub(std::string(is_last ? "ps" : "pd") + std::to_string(j + 1) + "_", phase[p]), p, 1, 0});
    }
    if (is_last) {
      path.push_back(signal("stopcodon", last - 2));
      break;
    }
    long b = g.exons[i].second, a = g.exons[i + 1].first;
    // Number of bases of an unfinished codon before the intron: phase 0 at the last exon base
    // gives 1, phase 1 gives 2, and phase 2 gives 0 because the codon is complete.
    int k = mod3(phase[b] + 1);
    // The intron's track: the codon bases before it.
    std::string before;
    // These bases must be unambiguous, since their codes index a string of four letters. For k = 0
    // the loop does not run and before stays empty.
    for (long p = b - k + 1; p <= b; p++) before += "ACGT"[g.code[p]];
    const track_decl &tr = t.track(k, before);
    const std::string &x = tr.suffix;
    path.push_back(signal(sub("don", k) + x, b - w.donor_exon_of(k) + 1));
    // Short introns take the explicit lengths, longer ones a self-loop:
    // that of the medium ones if declared, else that of the long ones.
    long in_from = b + 3 + w.donor_intron, in_to = a - w.acceptor_intron - 3, len = in_to - in_from + 1;
    // The length left for the intron state excludes both windows. With b = 100, a = 201,
    // donor_intron = 4 and acceptor_intron = 10, the donor window ends at 106 and the acceptor
    // window begins at 189, so the state covers 107 to 188, 82 of the 100 intron bases. The choice
    // of state is made on this shorter length.
    const char *kind = len <= short_intron_max(o) && tr.short_introns ? "intron"
                       : len <= o.intron_split                         ? "intm"
                                                                       : "intl";
    path.push_back({sub(kind, k) + x, in_from, len, 0});
    path.push_back(signal(sub("acc", k) + x, a - w.acceptor_intron - 2));
  }
  return path;
}

// Adds one gene to the counts. The path must be that of gene_path for the same gene, since
// positions in it index g.code and g.gc directly. flank_length holds the upstream length first,
// then the downstream one.
void count_path(const oriented_gene &g, const std::vector<path_step> &path, const topology &t, model_counts &c,
                const long flank_length[2]) {
  const auto &s = g.code;
  long n = static_cast<long>(s.size());
  std::vector<int8_t> r = reverse_complement(s);
  // Throwing here keeps a path that the topology cannot produce from adding an edge the model does
  // not declare.
  auto edge = [&](const std::string &a, const std::string &b, double count) {
    if (!t.has_edge(a, b))
      throw error("gene model: a gene passes from %s to %s, which has no edge", a.c_str(), b.c_str());
    c.edges[{a, b}] += count;
  };
  // A base of a counted label, on this strand and mirrored onto the other one.
  auto count_into = [&](const std::string &name, long p) {
    // Base p is position n - 1 - p of the reverse complement, where its context is made of the
    // bases that follow it on this strand. Each strand has its own check for enough context,
    // because a base near one end of the sequence lacks it on one strand only. The gc level is
    // that of p in both cases.
    kmer_counts &fwd = c.tables[name], &rev = c.tables["r" + name];
    if (p - fwd.order >= 0) fwd.add(g.gc[p], &s[p]);
    long q = n - 1 - p;
    if (q - rev.order >= 0) rev.add(g.gc[p], &r[q]);
  };
  auto base = [&](char label, long p) {
    if (const table_decl *tab = t.table_of_label(label)) count_into(tab->name, p);
  };
  // A table state's base: its label's table, and its own table where it has one.
  auto state_base = [&](const state_decl &st, long p) {
    // A table with a parent is counted in addition to the table of the label, so the parent also
    // sees these bases. A table without a parent gets its counts through the label alone.
    base(st.labels[0], p);
    const table_decl *own = t.table(st.object);
    if (own && !own->parent.empty()) count_into(own->name, p);
  };
  for (size_t i = 0; i < path.size(); i++) {
    const path_step &step = path[i];
    const state_decl &d = t.state(step.state);
    // Steps are joined by one edge each. Moves between the substates inside a composite are not
    // counted as edges; its length histogram describes them instead.
    if (i > 0) edge(exit_state(path[i - 1], t), entry_state(step, t), 1.0);
    if (d.kind == state_kind::signal) {
      const signal_decl &sig = t.signal(d.object);
      // Counts are kept per source window, not per signal. Signals that name the same source
      // therefore add to the same matrix, each at its own offset.
      auto &pwm = c.windows[sig.source];
      if (pwm.empty()) pwm.assign(t.window_width.at(sig.source), std::vector<double>(4, 0.0));
      for (long j = 0; j < step.len; j++) {
        int8_t x = s[step.from + j];
        if (x < 4) pwm[sig.offset + j][x] += 1.0;
        // Some signals also feed the k-mer tables of their labels, so their bases are counted both
        // in the window and in the tables.
        if (sig.tables) base(d.labels[j], step.from + j);
      }
      auto ko = t.window_order.find(sig.source);
      if (ko != t.window_order.end() && ko->second > 0) {
        const int k = ko->second;
        auto &km = c.window_kmers[sig.source];
        if (km.empty())
          km.assign(t.window_width.at(sig.source), std::vector<double>(static_cast<size_t>(1) << (2 * (k + 1)), 0.0));
        for (long j = 0; j < step.len; j++) {
          long p = step.from + j;
          size_t idx = 0;
          // The context may reach to the left of the window but not past the start of the
          // sequence. A k-mer with an ambiguous base is skipped; the mask only keeps the index
          // arithmetic in range until the loop stops.
          bool ok = p - k >= 0;
          for (long q = p - k; ok && q <= p; q++) {
            ok = s[q] < 4;
            idx = idx * 4 + static_cast<size_t>(s[q] & 3);
          }
          if (ok) km[sig.offset + j][idx] += 1.0;
        }
      }
      if (sig.kind == signal_kind::stop_codons) {
        const int8_t *codon = &s[step.from];
        // Tells the stop codons apart by their second and third base: 0 is TAA, 1 is TAG, and a
        // second base other than A gives 2, TGA. write_signal lists its codons in the same order,
        // so both have to change together.
        c.stop_kind[codon[1] == 0 ? (codon[2] == 0 ? 0 : 1) : 2] += 1.0;
      }
    } else if (d.kind == state_kind::composite) {
      const length_decl *ld = nullptr;
      for (const auto &l : t.lengths)
        if (l.name == d.object) ld = &l;
      if (!ld) throw error("gene model: no length class %s", d.object.c_str());
      // Lengths are recorded in periods, not bases: a segment of 9 bases with period 3 adds to
      // length 3.
      add_length(c, ld->name, step.len / ld->period);
      for (long j = 0; j < step.len; j++)
        state_base(t.state(d.subs[(step.entry + j) % d.subs.size()]), step.from + j);
    } else {
      // A state that covers len bases one at a time takes its self-loop len - 1 times; the step
      // that enters it was counted above.
      if (step.len > 1) edge(d.name, d.name, static_cast<double>(step.len - 1));
      for (long j = 0; j < step.len; j++) state_base(d, step.from + j);
    }
  }
  // The stretches before the start codon window and after the stop codon window.
  for (const auto &tab : t.tables)
    if (tab.flank) {
      const path_step &start = path.front(), &stop = path.back();
      // Both stretches are clipped to the sequence, so a gene near an end contributes fewer bases,
      // or none. The range is half-open, with to excluded.
      long from = tab.flank < 0 ? std::max(0L, start.from - flank_length[0]) : stop.from + stop.len;
      long to = tab.flank < 0 ? start.from : std::min(n, from + flank_length[1]);
      for (long p = from; p < to; p++) count_into(tab.name, p);
    }
  c.genes++;
  long introns = static_cast<long>(g.exons.size()) - 1;
  if (introns == 0) c.single++;
  c.introns += static_cast<int>(introns);
}

// Runs all the counting in the order it needs: tables are sized, declared edges entered, genes
// walked, and then intergenic bases added. The genes in genes supply the gene counts, while
// annotated is used only to mask positions.
void count_genes(const std::vector<sequence_record> &seqs, const std::vector<annotated_gene> &annotated,
                 const std::vector<oriented_gene> &genes, const train_options &o, const topology &t,
                 model_counts &c) {
  for (const auto &tab : t.tables) {
    c.tables[tab.name].init(tab.order, o.gc_levels);
    if (tab.mirrored) c.tables["r" + tab.name].init(tab.order, o.gc_levels);
  }
  // Entering every counted edge with 0 makes write_model list it even if no training gene passes
  // it; it then gets just the pseudocount.
  for (const auto &e : t.edges)
    if (e.weight == edge_weight::counted) c.edges[{e.from, e.to}] += 0.0;
  const long flanks[2] = {o.upstream, o.downstream};
  for (const auto &g : genes) count_path(g, gene_path(g, t, o), t, c, flanks);
  // Intergenic bases: outside every annotated gene, also the rejected ones,
  // read on both strands.
  std::map<std::string, std::vector<bool>> covered;
  for (const auto &r : seqs) covered[r.name].assign(r.code.size(), false);
  for (const auto &g : annotated) {
    auto it = covered.find(g.seq);
    if (it == covered.end() || g.exons.empty()) continue;
    long n = static_cast<long>(it->second.size());
    // Annotated coordinates are 1-based and inclusive, hence the p - 1 below, and are clipped to
    // the sequence. The span runs from the first exon to the last, so introns are masked as well.
    for (long p = std::max(1L, g.exons.front().first); p <= std::min(n, g.exons.back().second); p++)
      it->second[p - 1] = true;
  }
  for (const auto &tab : t.tables) {
    // What remains are tables without labels, flank or parent, which no gene path fills.
    if (!tab.labels.empty() || tab.flank || !tab.parent.empty()) continue;
    kmer_counts &ig = c.tables[tab.name];
    for (const auto &r : seqs) {
      std::vector<int8_t> rc = reverse_complement(r.code);
      long n = static_cast<long>(r.code.size());
      int k = ig.order;
      for (long p = 0; p < n; p++) {
        // Only the counted base itself has to lie outside the genes; its context may reach into
        // one. Both strands add to the same table.
        if (covered[r.name][p]) continue;
        if (p - k >= 0) ig.add(r.gc[p], &r.code[p]);
        if (n - 1 - p - k >= 0) ig.add(r.gc[p], &rc[n - 1 - p]);
      }
    }
  }
}

namespace {

const char *BASES = "ACGT";

// Inverse of the index built in kmer_counts::add, filled from the last base backwards: index 4
// with length 2 gives CA.
std::string kmer_string(size_t idx, int len) {
  std::string s(len, 'A');
  for (int j = len - 1; j >= 0; j--, idx /= 4) s[j] = BASES[idx % 4];
  return s;
}

}  // namespace

// Smooths the counts by falling back on shorter contexts. Each order adds lower_weight
// pseudocounts, shared out by the probabilities of the order below, starting from 0.25 per base.
// With counts 6, 2, 1, 1 and weight 4, the order-0 value of A is 6 + 4 * 0.25 = 7 and its
// probability 7 / 14 = 0.5. The results are pseudocounted counts, not probabilities, one table per
// level.
std::vector<std::vector<double>> table_values(const kmer_counts &k, double lower_weight, double gc_prior) {
  size_t size = k.n[0].size();
  std::vector<double> all(size, 0.0);
  for (const auto &lv : k.n)
    for (size_t i = 0; i < size; i++) all[i] += lv[i];
  // Probabilities of every order j <= k from the marginals, lowest first.
  std::vector<double> lower(4, 0.25);
  std::vector<double> values;
  for (int j = 0; j <= k.order; j++) {
    size_t sz = static_cast<size_t>(1) << (2 * (j + 1));
    std::vector<double> cnt(sz, 0.0);
    // The newest base is the lowest digit, so the remainder keeps the last j + 1 bases and sums
    // over the older ones.
    for (size_t i = 0; i < size; i++) cnt[i % sz] += all[i];
    values.assign(sz, 0.0);
    std::vector<double> prob(sz, 0.0);
    for (size_t ctx = 0; ctx < sz / 4; ctx++) {
      double total = 0;
      for (int x = 0; x < 4; x++) total += cnt[ctx * 4 + x];
      for (int x = 0; x < 4; x++) {
        // Dropping the highest digit removes the oldest base, which gives the same k-mer in the
        // table one order lower. At order 0 the remainder is 0 and the prior 0.25.
        double prior = lower[(ctx * 4 + x) % (sz / 4)];
        values[ctx * 4 + x] = cnt[ctx * 4 + x] + lower_weight * prior;
        prob[ctx * 4 + x] = total + lower_weight > 0 ? values[ctx * 4 + x] / (total + lower_weight) : 0.25;
      }
    }
    lower = prob;
  }
  if (k.levels == 1) return {values};
  std::vector<std::vector<double>> out;
  for (const auto &lv : k.n) {
    std::vector<double> v(size);
    // Each level starts from the highest-order estimate over all levels, so a level with few
    // positions stays close to the pooled table. With a single level this step would only repeat
    // the same data, hence the early return.
    for (size_t i = 0; i < size; i++) v[i] = lv[i] + gc_prior * lower[i];
    out.push_back(v);
  }
  return out;
}

// Adds weight pseudocounts per context, shared out as in the parent, so a context the child never
// saw takes the parent's distribution. Parent and child need the same order, since both are read
// at the same index.
std::vector<std::vector<double>> values_under_parent(const kmer_counts &k,
                                                     const std::vector<std::vector<double>> &parent, double weight) {
  std::vector<std::vector<double>> out;
  for (size_t lv = 0; lv < k.n.size(); lv++) {
    // A parent with a single table serves all levels of the child.
    const auto &pv = parent[std::min(lv, parent.size() - 1)];
    std::vector<double> v(k.n[lv].size());
    for (size_t ctx = 0; ctx + 4 <= v.size(); ctx += 4) {
      double total = pv[ctx] + pv[ctx + 1] + pv[ctx + 2] + pv[ctx + 3];
      for (size_t x = 0; x < 4; x++) v[ctx + x] = k.n[lv][ctx + x] + weight * (total > 0 ? pv[ctx + x] / total : 0.25);
    }
    out.push_back(v);
  }
  return out;
}

// Turns a length histogram into values for the lengths 1 to m and returns the ratio g of the
// geometric tail through the reference. With a tail, cell m stands for the length m alone and each
// longer length is g times the one before. Cell 0 stays 0, so a length of zero cannot occur.
std::vector<double> length_values(std::vector<double> h, int m, bool with_tail, const train_options &o, double &g) {
  if (static_cast<int>(h.size()) <= m) h.resize(m + 1, 0.0);
  double tail = 0, excess = 0;
  for (size_t k = m; k < h.size(); k++) tail += h[k], excess += h[k] * (k - m);
  // The ratio is fitted to the mean excess over m. With m = 10 and one length each of 10 and 14,
  // the mean excess is 2 and g is 2 / 3; cell 10 then gets 2 * (1 - 2 / 3), and the geometric
  // series sums back to the 2 observations.
  g = tail > 0 && with_tail ? (excess / tail) / (1.0 + excess / tail) : 0.0;
  std::vector<double> v(m + 1, 0.0);
  int width = static_cast<int>(o.smooth);
  for (int k = 1; k < (with_tail ? m : m + 1); k++) {
    double sum = 0, wsum = 0;
    for (int d = -width; d <= width; d++) {
      int j = k + d;
      if (j < 1 || j >= static_cast<int>(h.size())) continue;
      // Triangular weights, for width 2 the row 1 2 3 2 1. Dividing by the weights actually used
      // keeps the values near length 1 from shrinking where part of the row falls outside the
      // histogram.
      double wt = width + 1 - std::abs(d);
      sum += wt * h[j];
      wsum += wt;
    }
    v[k] = (wsum > 0 ? sum / wsum : 0.0) + o.pseudo;
  }
  if (with_tail) v[m] = tail * (1.0 - g) + o.pseudo * (1.0 - g);
  // Without any data (and no pseudocount) every explicit length is equally likely.
  if (std::all_of(v.begin(), v.end(), [](double x) { return x == 0; })) std::fill(v.begin() + 1, v.end(), 1.0);
  return v;
}

namespace {

// Entries of a coding table that would read a stop codon in frame.
bool is_stop_entry(size_t idx, int order, bool reverse) {
  // Fewer than two context bases cannot show a whole codon. Otherwise only the last three bases
  // decide, whatever the older context: at order 2, TAG is index 3 * 16 + 0 * 4 + 2 = 50.
  if (order < 2) return false;
  int x = static_cast<int>(idx % 4), c1 = static_cast<int>(idx / 4 % 4), c2 = static_cast<int>(idx / 16 % 4);
  if (!reverse) return c2 == 3 && ((c1 == 0 && (x == 0 || x == 2)) || (c1 == 2 && x == 0));
  // TTA, CTA, TCA read left to right on the other strand.
  return x == 0 && ((c2 == 3 && c1 == 3) || (c2 == 1 && c1 == 3) || (c2 == 3 && c1 == 1));
}

// Owns the output file. The destructor closes it when an exception cuts writing short, while a
// normal end should go through close, which reports a failure.
struct writer {
  FILE *f;
  explicit writer(const std::string &path) : f(fopen(path.c_str(), "w")) {
    if (!f) throw error("Cannot write %s", path.c_str());
  }
  ~writer() {
    if (f) fclose(f);
  }
  void close() {
    // fclose writes out what is still buffered, so a full disk may show up only here. f is cleared
    // on both ways out because a stream must not be closed twice, even after a failed close.
    if (fclose(f) != 0) {
      f = nullptr;
      throw error("Write error");
    }
    f = nullptr;
  }
};

// stop_rule: -1 none, 0 forward stop codons, 1 reverse-strand stop codons.
std::vector<std::vector<double>> coding_or_other_values(const kmer_counts &k, const train_options &o, bool coding) {
  return table_values(k, coding && o.coding_prior >= 0 ? o.coding_prior : o.pseudo, o.gc_prior);
}

// Writes one table per gc level. Entries that would complete a stop codon are set to 0 after the
// smoothing, since the priors would otherwise give them a positive value.
void write_table(FILE *f, const std::string &name, const kmer_counts &k,
                 const std::vector<std::vector<double>> &values, int stop_rule) {
  for (size_t lv = 0; lv < values.size(); lv++) {
    fprintf(f, "table: %s gc%zu %d\n", name.c_str(), lv, k.order);
    for (size_t i = 0; i < values[lv].size(); i++) {
      double v = values[lv][i];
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
      // A fixed position ignores counts and pseudocount and gets 1 for its base. Entries that come
      // out as 0 are not written.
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

// Position and base are both mirrored: in a window of length 9, a G (2) at position 3 becomes a C
// (1) at position 5.
std::map<int, int> reverse_fixed(const std::map<int, int> &fixed, int len) {
  std::map<int, int> r;
  for (const auto &kv : fixed) r[len - 1 - kv.first] = 3 - kv.second;
  return r;
}

// One set of allowed windows per combination of the rules' alternatives.
std::vector<base_choice> rule_items(const signal_decl &sig) {
  // Starting from one empty item makes a signal without rules yield one unrestricted item. Two
  // rules with two alternatives each yield four; where two rules name the same position, the later
  // one replaces the earlier.
  std::vector<base_choice> items = {{}};
  for (const auto &rule : sig.rules) {
    std::vector<base_choice> next;
    for (const auto &item : items)
      for (const auto &alt : rule) {
        base_choice both = item;
        for (const auto &kv : alt) both[kv.first] = kv.second;
        next.push_back(both);
      }
    items = next;
  }
  return items;
}

// Weight matrix items that score exactly the windows the rules allow: one
// item per combination of the rules' alternatives, its columns cut to the
// allowed bases and its weight the mass it kept, so that after the engine's
// normalization a window scores as under the plain matrix, divided by the
// mass of all allowed windows.
void write_items(FILE *f, const std::vector<std::vector<double>> &pwm, const signal_decl &sig, const train_options &o,
                 bool reverse) {
  for (const auto &item : rule_items(sig)) {
    std::vector<std::vector<double>> cut = pwm;
    double weight = 1.0;
    for (const auto &kv : item) {
      double all = 0, kept = 0;
      for (int b = 0; b < 4; b++) {
        double v = cut[kv.first][b] + o.pseudo;
        all += v;
        if (kv.second.find(BASES[b]) != std::string::npos)
          kept += v;
        else
          cut[kv.first][b] = -o.pseudo;  // written as 0
      }
      // The weight makes up for the renormalized column: with counts 6, 0, 3, 1, no pseudocount
      // and AG allowed, the weight is 0.9 and A becomes 6 / 9, and 0.9 * 6 / 9 is the plain 0.6.
      weight *= all > 0 ? kept / all : 0.0;
    }
    if (reverse)
      write_pwm(f, weight, reverse_pwm(cut), o, reverse_fixed(sig.fixed, sig.length));
    else
      write_pwm(f, weight, cut, o, sig.fixed);
  }
}

}  // namespace

namespace {

// Number of k-mers of length e, and also the modulus that keeps the last e bases of an index.
size_t pow4(int e) { return static_cast<size_t>(1) << (2 * e); }

}  // namespace

// Builds a position-specific Markov chain over one window that can only produce allowed windows;
// its weight is the probability of staying allowed under the unrestricted estimates. allowed has
// one bit per base and position, and offset is the signal's place inside the source window that
// kmers covers.
window_chain restricted_chain(const std::vector<std::vector<double>> &kmers, int k, int offset, int length,
                              const std::vector<unsigned> &allowed, const std::map<int, int> &fixed,
                              const train_options &o) {
  window_chain c;
  c.order = k;
  c.q.resize(length);
  for (int p = 0; p < length; p++) {
    // The context cannot reach before the window, so it grows from 0 bases at position 0 up to k.
    // q[p] therefore has 4^(cp + 1) entries, a size that mirror_chain and write_chain rely on.
    const int cp = std::min(p, k);
    const std::vector<double> &n = kmers[offset + p];
    // Orders 0 .. cp at this position, each context's counts (the bases
    // before the window summed out) plus the lower order's estimate.
    std::vector<double> lower(4, 0.25);
    for (int j = 0; j <= cp; j++) {
      std::vector<double> cnt(pow4(j + 1), 0.0), prob(pow4(j + 1), 0.0);
      for (size_t i = 0; i < n.size(); i++) cnt[i % cnt.size()] += n[i];
      for (size_t ctx = 0; ctx < pow4(j); ctx++) {
        double total = 0;
        for (int b = 0; b < 4; b++) total += cnt[ctx * 4 + b];
        // Order 0 as the weight matrix: counts plus the pseudocount.
        const double prior = j == 0 ? 4 * o.pseudo : o.signal_prior;
        for (int b = 0; b < 4; b++) {
          double v = cnt[ctx * 4 + b] + prior * lower[(ctx * 4 + b) % pow4(j)];
          prob[ctx * 4 + b] = total + prior > 0 ? v / (total + prior) : 0.25;
        }
      }
      lower = prob;
    }
    auto fx = fixed.find(p);
    for (size_t i = 0; i < lower.size(); i++) {
      const int b = static_cast<int>(i % 4);
      // Fixed and forbidden bases are zeroed without renormalizing; the pass from right to left
      // needs the lost mass to work out the weight. A fixed base that is not allowed leaves
      // nothing, and the weight becomes 0.
      if (fx != fixed.end()) lower[i] = fx->second == b ? 1.0 : 0.0;
      if (!(allowed[p] >> b & 1u)) lower[i] = 0.0;
    }
    c.q[p] = lower;
  }
  // Mass of the allowed continuations from each context, right to left; the
  // chain conditioned on staying allowed moves by q times the mass reached.
  std::vector<double> after(1, 1.0);
  for (int p = length - 1; p >= 0; p--) {
    const int cp = std::min(p, k), next = p + 1 < length ? std::min(p + 1, k) : 0;
    std::vector<double> mass(pow4(cp), 0.0);
    std::vector<double> &q = c.q[p];
    for (size_t i = 0; i < q.size(); i++) {
      // after is indexed by the context of the next position, which is the last next bases of this
      // k-mer. For example, with order 0 and allowed masses 0.7 and 0.9 at two positions, after is
      // 0.9 at the first, and its mass, the final weight, is 0.63.
      q[i] *= after[i % pow4(next)];
      mass[i / 4] += q[i];
    }
    for (size_t i = 0; i < q.size(); i++) q[i] = mass[i / 4] > 0 ? q[i] / mass[i / 4] : 0.0;
    after = mass;
  }
  c.weight = after[0];
  return c;
}

// Rewrites the chain for the reverse complement, where each base depends on the bases that follow
// it on the forward strand. Turning the conditionals around takes the joint probabilities, so
// marginals are built first and then divided the other way. The set of windows and their
// probabilities stay the same, and so does the weight.
window_chain mirror_chain(const window_chain &c) {
  const int l = static_cast<int>(c.q.size()), k = c.order;
  // Marginal of the min(p, k) + 1 bases ending at p, left to right.
  std::vector<std::vector<double>> m(l);
  for (int p = 0; p < l; p++) {
    m[p] = c.q[p];
    if (p == 0) continue;
    const int cp = std::min(p, k);
    std::vector<double> before(pow4(cp), 0.0);  // the cp bases before p
    for (size_t i = 0; i < m[p - 1].size(); i++) before[i % pow4(cp)] += m[p - 1][i];
    // Conditional probability times that of its context gives the joint; i / 4 drops the base at p
    // and leaves the context.
    for (size_t i = 0; i < m[p].size(); i++) m[p][i] *= before[i / 4];
  }
  window_chain r;
  r.order = k;
  r.weight = c.weight;
  r.q.resize(l);
  for (int p = 0; p < l; p++) {
    // Base p given the d bases after it: the joint of p .. p+d from the
    // marginal ending at p+d.
    const int d = std::min(l - 1 - p, k);
    std::vector<double> joint(pow4(d + 1), 0.0);
    for (size_t i = 0; i < m[p + d].size(); i++) joint[i % pow4(d + 1)] += m[p + d][i];
    std::vector<double> &q = r.q[l - 1 - p];
    q.assign(pow4(d + 1), 0.0);
    for (size_t i = 0; i < joint.size(); i++) {
      // i: base p (most significant), then the d bases after it; mirrored:
      // their complements from p+d down, then p's complement.
      size_t mirrored = 0;
      // Reads the digits from the last base to the first and complements each: AG, index 2,
      // becomes CT, index 1 * 4 + 3 = 7.
      for (int j = 0; j <= d; j++) mirrored = mirrored * 4 + (3 - i / pow4(j) % 4);
      double rest = 0;
      // Sums over base p, the highest digit, with the d bases after it held fixed. On the other
      // strand those bases are the context, so the division gives the conditional needed there.
      for (int b = 0; b < 4; b++) rest += joint[i % pow4(d) + b * pow4(d)];
      q[mirrored] = rest > 0 ? joint[i] / rest : 0.0;
    }
  }
  return r;
}

namespace {

void write_chain(FILE *f, const window_chain &c) {
  fprintf(f, "  wam: %.6g %d\n", c.weight, c.order);
  for (size_t p = 0; p < c.q.size(); p++)
    for (size_t i = 0; i < c.q[p].size(); i++)
      if (c.q[p][i] > 0) {
        // Matches the growing context: at order 2 the k-mers have one base at position 0, two at
        // position 1 and three from there on.
        const int len = std::min(static_cast<int>(p), c.order) + 1;
        fprintf(f, "    %s %zu %.6g\n", kmer_string(i, len).c_str(), p, c.q[p][i]);
      }
  fprintf(f, "  :end\n");
}

// Weight array items for the windows the rules allow, as write_items does
// for matrices: one item per combination of alternatives.
void write_chain_items(FILE *f, const std::vector<std::vector<double>> &kmers, int k, const signal_decl &sig,
                       const train_options &o, bool reverse) {
  for (const auto &item : rule_items(sig)) {
    // 15 has all four bits set, so positions that no rule names accept every base; AG would give 1
    // + 4 = 5.
    std::vector<unsigned> allowed(sig.length, 15u);
    for (const auto &kv : item) {
      allowed[kv.first] = 0;
      for (int b = 0; b < 4; b++)
        if (kv.second.find(BASES[b]) != std::string::npos) allowed[kv.first] |= 1u << b;
    }
    window_chain c = restricted_chain(kmers, k, sig.offset, sig.length, allowed, sig.fixed, o);
    write_chain(f, reverse ? mirror_chain(c) : c);
  }
}


// A signal's profile on one strand: weight matrix items, or one item per
// stop codon sharing the window's downstream counts.
void write_signal(FILE *f, const signal_decl &sig, const model_counts &c, const train_options &o, bool reverse) {
  auto it = c.windows.find(sig.source);
  // A source window that no gene filled leaves zeros here, so the profile consists of pseudocounts
  // alone.
  std::vector<std::vector<double>> pwm(sig.length, std::vector<double>(4, 0.0));
  if (it != c.windows.end())
    std::copy(it->second.begin() + sig.offset, it->second.begin() + sig.offset + sig.length, pwm.begin());
  fprintf(f, "profile: prof_%s%s * length: %d\n", reverse ? "r" : "", sig.name.c_str(), sig.length);
  auto km = c.window_kmers.find(sig.source);
  if (sig.kind == signal_kind::pwm && km != c.window_kmers.end()) {
    // The order is read back from the table size: 64 cells are 4^3, which gives k = 2.
    int k = 0;
    while (pow4(k + 1) < km->second[0].size()) k++;
    write_chain_items(f, km->second, k, sig, o, reverse);
  } else if (sig.kind == signal_kind::pwm) {
    write_items(f, pwm, sig, o, reverse);
  } else {
    // One item per codon keeps the three bases tied together; a single matrix would also accept
    // TGG, which mixes TGA and TAG. The observed codon counts become the item weights.
    const int stops[3][3] = {{3, 0, 0}, {3, 0, 2}, {3, 2, 0}};  // TAA TAG TGA
    for (int kind = 0; kind < 3; kind++) {
      std::vector<std::vector<double>> item = pwm;
      std::map<int, int> fixed;
      for (int j = 0; j < 3; j++) {
        item[j].assign(4, 0.0);
        fixed[j] = stops[kind][j];
      }
      double weight = c.stop_kind[kind] + o.pseudo;
      if (reverse)
        write_pwm(f, weight, reverse_pwm(item), o, reverse_fixed(fixed, sig.length));
      else
        write_pwm(f, weight, item, o, fixed);
    }
  }
  fprintf(f, ":end\n");
}

// Writes the .hmm lines and collects the numbers they refer to. Each value gets a fresh name, the
// .hmm file holds only that name, and freq_lines keeps the definitions for the .tab file, so they
// can be written only after the last call to freq.
struct hmm_writer {
  FILE *f;
  std::vector<std::string> freq_lines;
  int nfreq = 0;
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
  // A state on one strand; the reverse copy has mirrored labels and its
  // composite substates in the other sequence order.
  void state(const state_decl &s, const topology &t, bool reverse) {
    std::string r = reverse ? "r" : "";
    std::string full = r + s.name;
    const char *name = full.c_str();
    switch (s.kind) {
      case state_kind::table: {
        bool mirrored_table = false;
        // A table counted for one strand only is shared by both copies of the state, so the r is
        // put before the table name only if a mirrored table exists.
        for (const auto &tab : t.tables)
          if (tab.name == s.object) mirrored_table = tab.mirrored;
        fprintf(f, "state %s A %c tab_%s%s\n", name, reverse ? mirror_label(s.labels[0]) : s.labels[0],
                reverse && mirrored_table ? "r" : "", s.object.c_str());
        break;
      }
      case state_kind::signal:
        fprintf(f, "state %s B %s prof_%s%s\n", name, (reverse ? mirror_labels(s.labels) : s.labels).c_str(),
                r.c_str(), s.object.c_str());
        break;
      case state_kind::composite:
        fprintf(f, "state %s C len_%s", name, s.object.c_str());
        for (size_t j = 0; j < s.subs.size(); j++)
          fprintf(f, " %s%s", r.c_str(), s.subs[reverse ? s.subs.size() - 1 - j : j].c_str());
        fprintf(f, "\n");
        break;
    }
  }
};

}  // namespace

// Writes the .hmm file first, because its edges and start and end lines create the frequency names
// that the .tab file has to define. It expects counts from count_genes made with the same topology
// and options, since tables are looked up with at and a missing one throws.
void write_model(const std::string &base, const model_counts &c, const train_options &o, const topology &t,
                 const std::vector<int> &gc_bounds) {
  writer hw(base + ".hmm");
  hmm_writer h{hw.f, {}, 0};
  FILE *f = hw.f;
  fprintf(f, "# Gene model trained by quorvane-train on %d genes (%d single-exon, %d introns)\n", c.genes, c.single,
          c.introns);
  for (bool reverse : {false, true})
    for (const auto &s : t.states)
      if (!reverse || s.mirrored) h.state(s, t, reverse);
  fprintf(f, "\nstart %s %s\n", t.begin_state.c_str(), h.freq(1.0).c_str());
  if (o.end_partial > 0) {
    // Composites end as a whole; their substates are not named.
    std::set<std::string> subs;
    for (const auto &s : t.states) subs.insert(s.subs.begin(), s.subs.end());
    // The two values are shared: each end line refers to one of these two names rather than
    // getting its own.
    const std::string outside = h.freq(1.0), inside = h.freq(o.end_partial);
    for (bool reverse : {false, true})
      for (const auto &s : t.states) {
        if ((reverse && !s.mirrored) || subs.count(s.name)) continue;
        const std::string name = (reverse ? "r" : "") + s.name;
        fprintf(f, "end %s %s\n", name.c_str(), (t.outside_genes.count(name) ? outside : inside).c_str());
      }
  }
  // A self-loop of probability stay gives a geometric length with mean 1 / (1 - stay). A mean of
  // 1000 gives 0.999, and each gene_entry edge then gets 0.0005.
  double stay = 1.0 - 1.0 / o.intergenic_mean;
  for (const auto &e : t.edges) {
    double v = 0;
    switch (e.weight) {
      // Counted edges are written below from c.edges, where their counts are; writing them here
      // too would declare them twice.
      case edge_weight::counted: continue;
      case edge_weight::intergenic_stay: v = stay; break;
      case edge_weight::gene_entry: v = (1.0 - stay) / 2; break;
      case edge_weight::one: v = 1.0; break;
      case edge_weight::partial: v = o.partial; break;
      case edge_weight::upstream_stay: v = 1.0 - 1.0 / o.upstream; break;
      case edge_weight::upstream_leave: v = 1.0 / o.upstream; break;
      case edge_weight::downstream_stay: v = 1.0 - 1.0 / o.downstream; break;
      case edge_weight::downstream_leave: v = 1.0 / o.downstream; break;
    }
    h.edge(e.from, e.to, v);
  }
  // Gene edges with their counts; the other strand walks them backwards,
  // and the engine's per-state normalization turns the same counts into the
  // probabilities of that direction.
  for (const auto &e : c.edges) h.edge(e.first.first, e.first.second, e.second + o.pseudo);
  for (const auto &e : c.edges) h.edge("r" + e.first.second, "r" + e.first.first, e.second + o.pseudo);
  // Closed explicitly so that a write error is raised before the second file is begun.
  hw.close();

  writer tw(base + ".tab");
  f = tw.f;
  fprintf(f, "# Parameters trained by quorvane-train\ngccontent:");
  // Ranges are inclusive and follow on from each other: bounds 40, 55 and 100 give 0 to 40, 41 to
  // 55 and 56 to 100.
  for (size_t i = 0; i < gc_bounds.size(); i++)
    fprintf(f, " gc%zu %d %d", i, i ? gc_bounds[i - 1] + 1 : 0, gc_bounds[i]);
  fprintf(f, " :end\n");
  for (const auto &l : h.freq_lines) fprintf(f, "%s\n", l.c_str());
  for (const auto &l : t.lengths) {
    auto it = c.lengths.find(l.name);
    double g;
    // A length class that no gene used passes an empty histogram, which length_values fills from
    // the pseudocount or, without one, with equal values.
    auto v = length_values(it == c.lengths.end() ? std::vector<double>() : it->second, l.m, l.tail, o, g);
    fprintf(f, "distribution: len_%s * period: %d g: %.8g m: %d minus: 0\n", l.name.c_str(), l.period, g, l.m);
    for (int k = 1; k <= l.m; k++) fprintf(f, "%.6g%s", v[k], k % 10 == 0 || k == l.m ? "\n" : " ");
    fprintf(f, ":end\n");
  }
  for (const auto &sig : t.signals)
    for (bool reverse : {false, true}) write_signal(f, sig, c, o, reverse);
  int groups = 0;
  for (const auto &tab : t.tables) groups = std::max(groups, tab.group + 1);
  // Tables go out group by group, and within a group all forward tables come before the mirrored
  // ones.
  for (int grp = 0; grp < groups; grp++)
    for (bool reverse : {false, true})
      for (const auto &tab : t.tables) {
        if (tab.group != grp || (reverse && !tab.mirrored)) continue;
        std::string name = reverse ? "r" + tab.name : tab.name;
        bool stops = reverse ? tab.mirror_ends_codon : tab.ends_codon;
        const kmer_counts &k = c.tables.at(name);
        // A table with a parent is smoothed towards the parent's finished values, not its raw
        // counts. A mirrored table takes the mirrored parent, so that both describe the same
        // strand.
        auto values = tab.parent.empty()
                          ? coding_or_other_values(k, o, tab.coding)
                          : values_under_parent(
                                k, coding_or_other_values(c.tables.at(reverse ? "r" + tab.parent : tab.parent), o,
                                                          tab.coding),
                                tab.parent_weight);
        write_table(f, "tab_" + name, k, values, stops ? (reverse ? 1 : 0) : -1);
      }
  tw.close();
}
