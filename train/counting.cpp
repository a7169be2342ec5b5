/*
 * Turns each accepted gene into a list of steps through the model's states and adds what those
 * steps show to one shared model_counts. count_genes drives it: it sizes the tables, then runs
 * gene_path and count_path on each gene, and last adds the bases outside the annotated genes. The
 * sizing has to come first, because init zeroes a table and add indexes into storage it expects to
 * find. The step list is the only link between the two halves, so window sizes matter in gene_path
 * alone while count_path trusts the positions it is given.
 */
#include "counting.h"

#include <algorithm>

#include "readseq.h"
#include "shared.h"

void kmer_counts::init(int k, int lv) {
  order = k;
  levels = lv;
  n.assign(lv, std::vector<double>(static_cast<size_t>(1) << (2 * (k + 1)), 0.0));
}

// The index reads the bases as digits in base 4, so with order 2 the bases 0, 3, 2 give 0*16 + 3*4
// + 2 = 14. The caller must ensure that `order` bases exist before s, since nothing here checks
// the start of the sequence.
void kmer_counts::add(int level, const int8_t *s) {
  size_t idx = 0;
  for (int j = -order; j <= 0; j++) {
    if (s[j] > 3) return;
    idx = idx * 4 + static_cast<size_t>(s[j]);
  }
  n[level][idx] += 1.0;
}


namespace {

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

// A composite cycles through its substates, so the one it is left from follows from entry and
// length: with three substates, entry 1 and 6 bases it is (1 + 6 - 1) % 3 = 0.
const std::string &exit_state(const path_step &s, const topology &t) {
  const state_decl &d = t.state(s.state);
  return d.kind == state_kind::composite ? d.subs[(s.entry + s.len - 1) % d.subs.size()] : d.name;
}

}  // namespace

std::vector<path_step> gene_path(const oriented_gene &g, const topology &t, const train_options &o) {
  const window_sizes &w = o.w;
  // Codon position of each coding base, counted on across introns; bases outside the exons keep
  // -1.
  std::vector<int> phase(g.code.size(), -1);
  int i_coding = 0;
  for (const auto &e : g.exons)
    for (long p = e.first; p <= e.second; p++) phase[p] = i_coding++ % 3;
  auto signal = [&](const std::string &state, long from) {
    return path_step{state, from, t.signal(t.state(state).object).length, 0};
  };
  std::vector<path_step> path;
  long first = g.exons.front().first, last = g.exons.back().second;
  path.push_back(signal(t.gene.start, first - w.start_up));
  size_t m = g.exons.size();
  for (size_t i = 0; i < m; i++) {
    bool is_first = i == 0, is_last = i + 1 == m;
    // The coding segment takes whole codons between the signal windows,
    // then 0 to 2 pad bases reach the codon position the next window needs.
    long from = g.exons[i].first + (is_first ? 3 + w.start_coding() : w.acceptor_exon_of(phase[g.exons[i].first]));
    // Stops just before the next window: the stop codon's three bases, or the exon part of the
    // donor window, which depends on how many bases of a codon the exon leaves open.
    long to = g.exons[i].second - (is_last ? 3 : w.donor_exon_of(mod3(phase[g.exons[i].second] + 1)));
    // With 11 bases left, the segment takes 3 periods (9 bases) and two pads follow. The segment
    // may begin inside a codon, so its entry is the phase of its first base.
    long nc = to - from + 1, periods = nc / 3;
    const std::string &type = t.gene.exons[is_first ? (is_last ? 0 : 1) : (is_last ? 3 : 2)];
    path.push_back({type, from, 3 * periods, phase[from]});
    for (long j = 0; j < nc % 3; j++) {
      long p = from + 3 * periods + j;
      path.push_back({sub((is_last ? t.gene.stop_pads : t.gene.donor_pads)[j], phase[p]), p, 1, 0});
    }
    if (is_last) {
      path.push_back(signal(t.gene.stop, last - 2));
      break;
    }
    long b = g.exons[i].second, a = g.exons[i + 1].first;
    // Number of bases of the split codon that lie before the intron: an exon ending at phase 0
    // gives 1, one ending at phase 2 gives 0 and an empty `before`.
    int k = mod3(phase[b] + 1);
    // The intron's track: the codon bases before it.
    std::string before;
    for (long p = b - k + 1; p <= b; p++) before += ALPHABET[g.code[p]];
    const track_decl &tr = t.track(k, before);
    path.push_back(signal(tr.donor, b - w.donor_exon_of(k) + 1));
    // Short introns take the explicit lengths, longer ones a self-loop:
    // that of the medium ones if declared, else that of the long ones.
    long in_from = b + 3 + w.donor_intron, in_to = a - w.acceptor_intron - 3, len = in_to - in_from + 1;
    const std::string &intron = len <= t.gene.short_intron_max && tr.short_introns ? tr.short_intron
                                : len <= t.gene.medium_intron_max               ? tr.medium_intron
                                                                                : tr.long_intron;
    path.push_back({intron, in_from, len, 0});
    path.push_back(signal(tr.acceptor, a - w.acceptor_intron - 2));
  }
  return path;
}

void count_path(const oriented_gene &g, const std::vector<path_step> &path, const topology &t, model_counts &c) {
  const auto &s = g.code;
  long n = static_cast<long>(s.size());
  std::vector<int8_t> r = reverse_complement(s);
  // Throwing here keeps a path that the topology cannot produce from adding an edge of its own to
  // the counts.
  auto edge = [&](const std::string &a, const std::string &b, double count) {
    if (!t.has_edge(a, b))
      throw error("gene model: a gene passes from %s to %s, which has no edge", a.c_str(), b.c_str());
    c.edges[{a, b}] += count;
  };
  // A base of a counted label, on this strand and mirrored onto the other one.
  auto count_into = [&](const std::string &name, long p) {
    kmer_counts &fwd = c.tables[name], &rev = c.tables["r" + name];
    if (p - fwd.order >= 0) fwd.add(g.gc[p], &s[p]);
    // Position p is n - 1 - p on the other strand, so its context there is the complement of the
    // bases after p. Each direction has its own bounds check, and both use the gc level of p.
    long q = n - 1 - p;
    if (q - rev.order >= 0) rev.add(g.gc[p], &r[q]);
  };
  auto base = [&](char label, long p) {
    if (const table_decl *tab = t.table_of_label(label)) count_into(tab->name, p);
  };
  // A table state's base: its label's table, and its own table where it has one.
  auto state_base = [&](const state_decl &st, long p) {
    base(st.labels[0], p);
    // A table with a parent refines the label's table, so the base counts in both; an own table
    // without a parent is not counted a second time here.
    const table_decl *own = t.table(st.object);
    if (own && !own->parent.empty()) count_into(own->name, p);
  };
  for (size_t i = 0; i < path.size(); i++) {
    const path_step &step = path[i];
    const state_decl &d = t.state(step.state);
    if (i > 0) edge(exit_state(path[i - 1], t), entry_state(step, t), 1.0);
    if (d.kind == state_kind::signal) {
      const signal_decl &sig = t.signal(d.object);
      // Signals with the same source share one matrix, each writing at its own offset, so the
      // matrix has the width of the source and not of the signal.
      auto &pwm = c.windows[sig.source];
      if (pwm.empty()) pwm.assign(t.window_width.at(sig.source), std::vector<double>(4, 0.0));
      for (long j = 0; j < step.len; j++) {
        int8_t x = s[step.from + j];
        if (x < 4) pwm[sig.offset + j][x] += 1.0;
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
          // The context may reach back before the window into the sequence, but not before its
          // start. The mask in the loop keeps the index in range for N, and `ok` then drops that
          // k-mer.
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
        // Only the second and third base are looked at: A then A is 0, A then another base is 1,
        // and a second base other than A is 2.
        c.stop_kind[codon[1] == 0 ? (codon[2] == 0 ? 0 : 1) : 2] += 1.0;
      }
    } else if (d.kind == state_kind::composite) {
      const length_decl *ld = nullptr;
      for (const auto &l : t.lengths)
        if (l.name == d.object) ld = &l;
      if (!ld) throw error("gene model: no length class %s", d.object.c_str());
      add_length(c, ld->name, step.len / ld->period);
      for (long j = 0; j < step.len; j++)
        state_base(t.state(d.subs[(step.entry + j) % d.subs.size()]), step.from + j);
    } else {
      // A stretch of 5 bases stays in its state 4 times; entering and leaving it were counted as
      // edges between steps.
      if (step.len > 1) edge(d.name, d.name, static_cast<double>(step.len - 1));
      for (long j = 0; j < step.len; j++) state_base(d, step.from + j);
    }
  }
  // The flank stretches before the start codon window and after the stop codon window.
  for (const auto &f : t.flanks) {
    const path_step &start = path.front(), &stop = path.back();
    // Flanks are half-open ranges cut off at the sequence ends, so a gene near an end adds fewer
    // bases.
    long from = f.side < 0 ? std::max(0L, start.from - f.length) : stop.from + stop.len;
    long to = f.side < 0 ? start.from : std::min(n, from + f.length);
    for (long p = from; p < to; p++) count_into(f.name, p);
  }
  c.genes++;
  long introns = static_cast<long>(g.exons.size()) - 1;
  if (introns == 0) c.single++;
  c.introns += static_cast<int>(introns);
}

void count_genes(const std::vector<sequence_record> &seqs, const std::vector<annotated_gene> &annotated,
                 const std::vector<oriented_gene> &genes, const train_options &o, const topology &t,
                 model_counts &c) {
  for (const auto &tab : t.tables) {
    c.tables[tab.name].init(tab.order, o.gc_levels);
    if (tab.mirrored) c.tables["r" + tab.name].init(tab.order, o.gc_levels);
  }
  for (const auto &e : t.edges)
    if (e.counted) c.edges[{e.from, e.to}] += 0.0;
  for (const auto &g : genes) count_path(g, gene_path(g, t, o), t, c);
  // Intergenic bases: outside every annotated gene, also the rejected ones,
  // read on both strands.
  std::map<std::string, std::vector<bool>> covered;
  for (const auto &r : seqs) covered[r.name].assign(r.code.size(), false);
  for (const auto &g : annotated) {
    auto it = covered.find(g.seq);
    if (it == covered.end() || g.exons.empty()) continue;
    long n = static_cast<long>(it->second.size());
    // The whole span counts as covered, introns included, which relies on exons in ascending
    // order. Coordinates are 1-based and are clipped to the sequence: 101..200 marks indices
    // 100..199.
    for (long p = std::max(1L, g.exons.front().first); p <= std::min(n, g.exons.back().second); p++)
      it->second[p - 1] = true;
  }
  for (const auto &tab : t.tables) {
    if (!tab.intergenic) continue;
    kmer_counts &ig = c.tables[tab.name];
    for (const auto &r : seqs) {
      std::vector<int8_t> rc = reverse_complement(r.code);
      long n = static_cast<long>(r.code.size());
      int k = ig.order;
      for (long p = 0; p < n; p++) {
        // Only the base itself must lie outside the genes; its context may still reach into one.
        // Both strands go into the same table, so a base with full context on either side counts
        // twice.
        if (covered[r.name][p]) continue;
        if (p - k >= 0) ig.add(r.gc[p], &r.code[p]);
        if (n - 1 - p - k >= 0) ig.add(r.gc[p], &rc[n - 1 - p]);
      }
    }
  }
}
