/*
 * Builds the description of the gene model that counting and the model writer work from: signals,
 * tables, lengths, states and edges, all derived from the options. gene_topology fills one
 * topology object in dependency order: names and intron tracks first, then signal windows, then
 * states, then edges, and last it drops the states that nothing reaches. Mostly the forward strand
 * is described; states and tables marked mirrored get their reverse copy, named with a leading
 * "r", when the model is written. The label builders and the signal declarations compute the same
 * window lengths separately, so a change to a window has to be made in both. The lookup methods
 * search the finished lists by name, phase or label.
 */
#include "topology.h"

#include <algorithm>
#include <set>

#include "set_profile.h"
#include "shared.h"

// The order matters: gene_edges takes these by index as single, initial, internal and terminal.
// The same strings also name the length distributions.
const char *const EXON_TYPES[4] = {"single", "initial", "internal", "terminal"};

// The remainder of a negative number is negative in C++, so 3 is added before the second
// remainder: -1 gives -1, then 2.
int mod3(long v) { return static_cast<int>(((v % 3) + 3) % 3); }

// States and the edges between them are tied together only by name, so both sides build names
// here: "initial" and 2 give "initial2".
std::string sub(const std::string &type, int phase) { return type + std::to_string(phase); }

// Codon position of the first exon base in the donor window of phase k, where k bases of the cut
// codon stand before the intron. The last exon base therefore has position k - 1, and the count
// goes back from there. With k = 1 and 4 exon bases, 1 + 2 - 3 = 0: the window reads 0 1 2 0.
int donor_first_phase(int k, const window_sizes &w) { return mod3(k + 2 - (w.donor_exon_of(k) - 1)); }

// Rule that keeps a codon from being a stop codon when its first bases are already known to be
// those in known; p is the window position of the first base still open. The result lists
// alternatives, each mapping window positions to their allowed bases, and positions that allow all
// four bases are left out. The four sets do not overlap and hold 48 + 8 + 2 + 3 = 61 codons, so no
// window is counted under two alternatives.
window_rule sense_codon(int p, const std::string &known) {
  // The sense codons as four product sets: [ACG]NN, T[CT]N, TA[CT], TG[CGT].
  static const char *const SENSE[4][3] = {
      {"ACG", "ACGT", "ACGT"}, {"T", "CT", "ACGT"}, {"T", "A", "CT"}, {"T", "G", "CGT"}};
  window_rule rule;
  for (const auto &set : SENSE) {
    bool fits = true;
    // Keeps the sets compatible with the known bases. "TA" fits only the third set and leaves C or
    // T at p; "T" fits the last three.
    for (size_t i = 0; i < known.size(); i++) fits = fits && std::string(set[i]).find(known[i]) != std::string::npos;
    if (!fits) continue;
    base_choice alt;
    // Positions are counted from the first open base, not from the start of the codon: with one
    // known base, the codon's second base lies at p.
    for (size_t i = known.size(); i < 3; i++)
      if (std::string(set[i]) != "ACGT") alt[p + static_cast<int>(i - known.size())] = set[i];
    // An empty rule stands for no restriction. gene_topology has to remove such rules, since
    // combining an empty list of alternatives with the others would leave no weight matrix item at
    // all.
    if (alt.empty()) return {};  // every completion is a sense codon
    rule.push_back(alt);
  }
  return rule;
}

// Intron track for a phase and the bases of the cut codon before the intron. An exact prefix match
// wins, otherwise the track of that phase without a prefix is used: with aligned windows, phase 2
// after "TA" gives the TA track, and after "CA" the N track.
const track_decl &topology::track(int phase, const std::string &before) const {
  const track_decl *other = nullptr;
  for (const auto &t : tracks)
    if (t.phase == phase) {
      if (!t.prefix.empty() && t.prefix == before) return t;
      if (t.prefix.empty()) other = &t;
    }
  // Reached when the phase has no track without a prefix and before matches none of the prefixed
  // ones.
  if (!other) throw error("gene model: no intron track of phase %d", phase);
  return *other;
}

// The reverse-strand counterpart of forward label i, for i from 1 to 8, stands 8 places later in
// label2char. Other characters, among them the label at index 0 and labels that are already
// reverse, come back unchanged, so a second call does not undo the first.
char mirror_label(char c) {
  for (int i = 1; i <= 8; i++)
    if (label2char[i] == c) return label2char[i + 8];
  return c;
}

// The reverse strand is read left to right in the opposite order, so the string is turned round as
// well as translated.
std::string mirror_labels(const std::string &labels) {
  std::string r(labels.rbegin(), labels.rend());
  for (auto &c : r) c = mirror_label(c);
  return r;
}

// Tells whether a sequence that ends right after this state, on the given strand, ends outside
// genes. The writer gives such ends full weight and the others the partial weight.
bool state_decl::ends_outside(bool reverse) const {
  return outside_genes == strands::both || outside_genes == (reverse ? strands::reverse : strands::forward);
}

// An unknown name is an error here and in signal, whereas table returns null and leaves the
// decision to the caller. The reference points into the states vector and is good only until that
// vector changes.
const state_decl &topology::state(const std::string &name) const {
  for (const auto &s : states)
    if (s.name == name) return s;
  throw error("gene model: no state %s", name.c_str());
}

const signal_decl &topology::signal(const std::string &name) const {
  for (const auto &s : signals)
    if (s.name == name) return s;
  throw error("gene model: no signal %s", name.c_str());
}

// Tables with a parent are passed over, so a label leads to the general table and not to one
// refined from it. Null means that no such table carries the label.
const table_decl *topology::table_of_label(char label) const {
  for (const auto &t : tables)
    if (t.parent.empty() && t.labels.find(label) != std::string::npos) return &t;
  return nullptr;
}

const table_decl *topology::table(const std::string &name) const {
  for (const auto &t : tables)
    if (t.name == name) return &t;
  return nullptr;
}

// Compares the end points only; weight and the counted flag play no part.
bool topology::has_edge(const std::string &from, const std::string &to) const {
  for (const auto &e : edges)
    if (e.from == from && e.to == to) return true;
  return false;
}

namespace {

// Label characters by meaning.
const char LAB_X = label2char[0];
// The phase must be 0, 1 or 2, because the next label characters have other meanings.
char coding_label(int phase) { return label2char[1 + phase]; }
const char LAB_B = label2char[4], LAB_E = label2char[5], LAB_I = label2char[6], LAB_A = label2char[7],
           LAB_D = label2char[8];

// One label per base of the start window. LAB_B takes the place of codon position 0 on the first
// base of ATG, so positions 1 and 2 follow it; with 4 further coding bases the window goes on 0 1
// 2 0.
std::string start_labels(const window_sizes &w) {
  std::string s(w.start_up, LAB_X);
  s += LAB_B;
  s += coding_label(1);
  s += coding_label(2);
  for (int j = 0; j < w.start_coding(); j++) s += coding_label(j % 3);
  return s;
}

// The last base of the stop codon carries LAB_E in place of codon position 2, marking where the
// gene ends.
std::string stop_labels(const window_sizes &w) {
  std::string s;
  s += coding_label(0);
  s += coding_label(1);
  s += LAB_E;
  return s + std::string(w.stop_down, LAB_X);
}

// Exon bases count up from donor_first_phase so that the last one has position k - 1; the 2 added
// to the intron part is the GT.
std::string donor_labels(int k, const window_sizes &w) {
  std::string s;
  for (int j = 0; j < w.donor_exon_of(k); j++) s += coding_label(mod3(donor_first_phase(k, w) + j));
  return s + std::string(2 + w.donor_intron, LAB_D);
}

// The first exon base continues the codon that the intron cut, so it has position k.
std::string acceptor_labels(int k, const window_sizes &w) {
  std::string s(w.acceptor_intron + 2, LAB_A);
  for (int j = 0; j < w.acceptor_exon_of(k); j++) s += coding_label(mod3(k + j));
  return s;
}

// The counted edges of one strand's gene model.
std::vector<edge_decl> gene_edges(const window_sizes &w, const topology &top, bool medium) {
  const std::vector<track_decl> &tracks = top.tracks;
  const gene_parts &g = top.gene;
  std::vector<edge_decl> out;
  // Collects edges with the counted flag set; their weights come from the training counts, not
  // from here.
  auto edge = [&](const std::string &a, const std::string &b) { out.push_back({.from = a, .to = b, .counted = true}); };
  const std::string &single = g.exons[0], &initial = g.exons[1], &internal = g.exons[2], &terminal = g.exons[3];
  // Codon position of the base after the start window, where the first coding segment must begin:
  // 4 coding bases after ATG give 1.
  int q0 = w.start_coding() % 3;
  edge(g.start, sub(single, q0));
  edge(g.start, sub(initial, q0));
  for (const auto &t : tracks) {
    // Codon position after the acceptor window: phase 1 with 4 exon bases gives 5 mod 3 = 2, so
    // the next segment is entered at its substate 2.
    int k = t.phase, q = mod3(k + w.acceptor_exon_of(k));
    edge(t.acceptor, sub(internal, q));
    edge(t.acceptor, sub(terminal, q));
    if (t.short_introns) {
      // The composite's one substate is the state entered and left.
      const std::string &one = top.state(t.short_intron).subs.front();
      edge(t.donor, one);
      edge(one, t.acceptor);
    }
    // A long intron is a single state with a self-loop, so its length follows from the loop's
    // trained probability instead of a length table.
    edge(t.donor, t.long_intron);
    edge(t.long_intron, t.long_intron);
    edge(t.long_intron, t.acceptor);
    if (medium) {
      edge(t.donor, t.medium_intron);
      edge(t.medium_intron, t.medium_intron);
      edge(t.medium_intron, t.acceptor);
    }
  }
  // Coding segments end at any codon position; 0 to 2 pad bases reach the
  // position the next signal needs. With aligned windows every segment runs
  // from codon position 0 to 2 and needs no pad.
  for (const std::string &type : {initial, internal})
    for (int e = 0; e < 3; e++)
      for (const auto &t : tracks)
        if (mod3(donor_first_phase(t.phase, w) - e - 1) == 0)
          edge(sub(type, e), t.donor);
        else if (!w.align)
          edge(sub(type, e), sub(g.donor_pads[0], mod3(e + 1)));
  // A segment ending on codon position 2 leaves a complete codon and can go straight to the stop
  // codon.
  for (const std::string &t : {single, terminal}) edge(sub(t, 2), g.stop);
  // Donor pads hold the one or two bases between a segment and the donor window. If the donor
  // starts at position 0, a segment ending at 1 passes pd1_2, and one ending at 0 passes pd1_1 and
  // then pd2_2. Each pad moves to the donor whose first position follows its own.
  for (int q = 0; q < 3 && !w.align; q++) {
    edge(sub(g.donor_pads[0], q), sub(g.donor_pads[1], mod3(q + 1)));
    for (const auto &t : tracks)
      if (donor_first_phase(t.phase, w) == mod3(q + 1)) {
        edge(sub(g.donor_pads[0], q), t.donor);
        edge(sub(g.donor_pads[1], q), t.donor);
      }
  }
  if (!w.align) {
    // The stop codon starts at position 0, so a segment ending at 1 needs one pad base and a
    // segment ending at 0 needs two.
    for (const std::string &t : {single, terminal}) {
      edge(sub(t, 1), sub(g.stop_pads[0], 2));
      edge(sub(t, 0), sub(g.stop_pads[0], 1));
    }
    edge(sub(g.stop_pads[0], 1), sub(g.stop_pads[1], 2));
    edge(sub(g.stop_pads[0], 2), g.stop);
    edge(sub(g.stop_pads[1], 2), g.stop);
  }
  // Edges are unique; a repeated declaration would be counted twice.
  std::sort(out.begin(), out.end(), [](const edge_decl &a, const edge_decl &b) {
    // Repeats do occur: each track that a segment's end does not fit adds the same pad edge.
    // std::unique removes only neighbouring equals, so the sort has to come first.
    return std::make_pair(a.from, a.to) < std::make_pair(b.from, b.to);
  });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const edge_decl &a, const edge_decl &b) { return a.from == b.from && a.to == b.to; }),
            out.end());
  return out;
}

// A flank stretch on the genes' way in or out, on both strands: the edge
// from A to B that passes by it now enters it (keeping its weight), and it
// loops on itself and leaves to B with the weights of its mean length.
void insert_flank(topology &t, const flank_decl &f) {
  // A side below 0 is the stretch at the start codon, otherwise the one at the stop codon; on the
  // reverse strand these still lie at the same end of the gene.
  const std::string &gene_end = f.side < 0 ? t.gene.start : t.gene.stop;
  std::string from[2], to[2];
  for (int r = 0; r < 2; r++) {
    // Left to right, the forward strand meets the start codon before the
    // gene and the stop codon after it; the reverse strand the other way.
    const std::string end = (r ? "r" : "") + gene_end;
    // True where the stretch comes before the gene from left to right: upstream on the forward
    // strand and downstream on the reverse. An upstream flank thus splits x to startcodon and
    // rstartcodon to x.
    const bool before = (f.side < 0) == (r == 0);
    from[r] = before ? t.intergenic_state : end;
    to[r] = before ? end : t.intergenic_state;
    auto e = std::find_if(t.edges.begin(), t.edges.end(),
                          [&](const edge_decl &d) { return d.from == from[r] && d.to == to[r]; });
    if (e == t.edges.end())
      throw error("gene model: no edge from %s to %s for the flank %s", from[r].c_str(), to[r].c_str(), f.name.c_str());
    // Only the target changes, so the total chance of entering or leaving genes stays as it was.
    e->to = (r ? "r" : "") + f.name;
  }
  for (int r = 0; r < 2; r++) {
    const std::string name = (r ? "r" : "") + f.name;
    // A loop of weight 1 - 1/L with an exit of 1/L gives a mean stay of L bases; a length of 100
    // gives 0.99 and 0.01.
    t.edges.push_back({.from = name, .to = name, .weight = 1.0 - 1.0 / f.length});
    t.edges.push_back({.from = name, .to = to[r], .weight = 1.0 / f.length});
  }
}

}  // namespace

// The steps depend on each other: tracks must have their names before signals and states use them,
// states must exist before gene_edges looks up short introns, and the plain intergenic edges must
// exist before the flanks are cut into them.
topology gene_topology(const train_options &o) {
  const window_sizes &w = o.w;
  topology t;
  t.begin_state = "begin";
  t.intergenic_state = "x";
  t.gene = {.start = "startcodon",
            .stop = "stopcodon",
            .exons = {EXON_TYPES[0], EXON_TYPES[1], EXON_TYPES[2], EXON_TYPES[3]},
            .donor_pads = {"pd1_", "pd2_"},
            .stop_pads = {"ps1_", "ps2_"},
            .short_intron_max = short_intron_max(o),
            .medium_intron_max = o.intron_split};
  if (o.upstream > 0) t.flanks.push_back({.name = "up", .side = -1, .length = o.upstream});
  if (o.downstream > 0) t.flanks.push_back({.name = "dn", .side = 1, .length = o.downstream});

  const std::string coding[3] = {"cod0", "cod1", "cod2"};
  // The two codon-end flags tell the writer in which tables to set stop codon entries to zero.
  // Going left to right, a codon is completed at position 2 on the forward strand but at position
  // 0 on the reverse, hence ends_codon on cod2 and mirror_ends_codon on cod0. LAB_B belongs to
  // cod0 because the first base of ATG has codon position 0.
  t.tables = {
      {.name = "ig", .order = o.intergenic_order, .intergenic = true},
      {.name = "intron", .labels = std::string(1, LAB_I), .order = o.intron_order, .mirrored = true, .group = 1},
      {.name = coding[0], .labels = {LAB_B, coding_label(0)}, .order = o.coding_order, .mirrored = true, .group = 2,
       .mirror_ends_codon = true, .coding = true},
      {.name = coding[1], .labels = std::string(1, coding_label(1)), .order = o.coding_order, .mirrored = true,
       .group = 2, .coding = true},
      {.name = coding[2], .labels = std::string(1, coding_label(2)), .order = o.coding_order, .mirrored = true,
       .group = 2, .ends_codon = true, .coding = true},
  };
  for (const auto &f : t.flanks) t.tables.push_back({.name = f.name, .order = o.intergenic_order, .mirrored = true});
  // With a positive prior, long and medium introns get a table of their own, estimated under the
  // general intron table with this weight. Otherwise they share that table.
  const bool own_long = o.long_intron_prior > 0;
  if (own_long)
    t.tables.push_back({.name = "lintron", .order = o.intron_order, .mirrored = true, .group = 1, .parent = "intron",
                        .parent_weight = o.long_intron_prior});
  // Introns by phase; with aligned windows phases 1 and 2 split by the
  // codon bases before them that a stop codon could begin with.
  if (w.align)
    t.tracks = {{.phase = 0, .suffix = "", .prefix = "", .before = {}, .short_introns = true},
                {.phase = 1, .suffix = "T", .prefix = "T", .before = {{{0, "T"}}}, .short_introns = o.rare_short_introns},
                {.phase = 1, .suffix = "N", .prefix = "", .before = {{{0, "ACG"}}}, .short_introns = true},
                {.phase = 2, .suffix = "TA", .prefix = "TA", .before = {{{0, "T"}, {1, "A"}}},
                 .short_introns = o.rare_short_introns},
                {.phase = 2, .suffix = "TG", .prefix = "TG", .before = {{{0, "T"}, {1, "G"}}},
                 .short_introns = o.rare_short_introns},
                {.phase = 2, .suffix = "N", .prefix = "", .before = {{{0, "ACG"}}, {{0, "T"}, {1, "CT"}}},
                 .short_introns = true}};
  else
    for (int k = 0; k < 3; k++)
      t.tracks.push_back({.phase = k, .suffix = "", .prefix = "", .before = {}, .short_introns = true});
  // The suffix keeps tracks of one phase apart, for example don2TA and don2TG. A short or medium
  // intron name left empty means the track has no such state, and later steps test for that.
  for (auto &tr : t.tracks) {
    tr.donor = sub("don", tr.phase) + tr.suffix;
    tr.acceptor = sub("acc", tr.phase) + tr.suffix;
    if (tr.short_introns) tr.short_intron = sub("intron", tr.phase) + tr.suffix;
    if (o.intron_split > 0) tr.medium_intron = sub("intm", tr.phase) + tr.suffix;
    tr.long_intron = sub("intl", tr.phase) + tr.suffix;
  }

  // Consensus bases (A=0 C=1 G=2 T=3): ATG, GT, AG; stop codons are items.
  const int sc = w.start_coding(), di = w.donor_intron, ai = w.acceptor_intron;
  // The length must equal that of start_labels. With 10 bases before ATG and 6 after it, the
  // window is 19 long, ATG lies at 10 to 12, and aligned codon rules start at 13 and 16.
  signal_decl start{.name = "start",
                    .length = w.start_up + 3 + sc,
                    .fixed = {{w.start_up, 0}, {w.start_up + 1, 3}, {w.start_up + 2, 2}},
                    .source = "start"};
  if (w.align)
    for (int j = 0; j + 3 <= sc; j += 3) start.rules.push_back(sense_codon(w.start_up + 3 + j));
  t.signals.push_back(start);
  // Donor windows differ in their exon part by phase, while the counts are kept in one window wide
  // enough for the longest.
  int max_e = 0, max_a = 0;
  for (int k = 0; k < 3; k++)
    max_e = std::max(max_e, w.donor_exon_of(k)), max_a = std::max(max_a, w.acceptor_exon_of(k));
  t.window_width = {
      {"start", start.length}, {"donor", max_e + 2 + di}, {"acceptor", ai + 2 + max_a}, {"stop", 3 + w.stop_down}};
  t.window_order = {{"start", o.start_order}, {"donor", o.donor_order}, {"acceptor", o.acceptor_order}, {"stop", 0}};
  // Without alignment all phases share one donor and one acceptor profile.
  for (const auto &tr : w.align ? t.tracks : std::vector<track_decl>{t.tracks[0]}) {
    // split is the window position where the codon cut by the intron begins. With 4 exon bases and
    // phase 1 it is 3: positions 0 to 2 are a whole codon and position 3 is the first base of the
    // cut one.
    int e = w.donor_exon_of(tr.phase), split = e - tr.phase;
    signal_decl d{.name = w.align ? sub("donor", tr.phase) + tr.suffix : "donor",
                  .length = e + 2 + di,
                  .fixed = {{e, 2}, {e + 1, 3}},
                  .source = "donor",
                  .offset = max_e - e};
    // GC donors turn the second intron base from a fixed T into a choice of T or C. As a rule with
    // two alternatives it yields separate items, each weighted by the share of the mass it keeps.
    if (w.gc_donors) {
      d.fixed.erase(e + 1);
      d.rules.push_back({{{e + 1, "T"}}, {{e + 1, "C"}}});
    }
    for (int j = 0; w.align && j + 3 <= split; j += 3) d.rules.push_back(sense_codon(j));
    // The track's conditions count from the start of the cut codon and are moved to window
    // positions here: with split 3, a T at 0 and C or T at 1 become positions 3 and 4. The phase 2
    // tracks TA, TG and N together cover all 16 base pairs once, so each donor fits one track.
    if (!tr.before.empty()) {
      window_rule r;
      for (const auto &alt : tr.before) {
        base_choice shifted;
        for (const auto &kv : alt) shifted[split + kv.first] = kv.second;
        r.push_back(shifted);
      }
      d.rules.push_back(r);
    }
    t.signals.push_back(d);
  }
  for (const auto &tr : w.align ? t.tracks : std::vector<track_decl>{t.tracks[0]}) {
    // done is the number of exon bases that finish the cut codon: 0, 2 and 1 for phases 0, 1 and
    // 2. Whole codons begin after them.
    int a = w.acceptor_exon_of(tr.phase), done = (3 - tr.phase) % 3;
    signal_decl d{.name = w.align ? sub("acceptor", tr.phase) + tr.suffix : "acceptor",
                  .length = ai + 2 + a,
                  .fixed = {{ai, 0}, {ai + 1, 2}},
                  .source = "acceptor"};
    // Carries the donor side's knowledge across the intron: after TA only C or T may follow, so
    // that no stop codon forms from the two exon ends. Tracks without a prefix need no rule, since
    // their first bases cannot begin a stop codon.
    if (!tr.prefix.empty()) d.rules.push_back(sense_codon(ai + 2, tr.prefix));
    for (int j = done; w.align && j + 3 <= a; j += 3) d.rules.push_back(sense_codon(ai + 2 + j));
    t.signals.push_back(d);
  }
  t.signals.push_back(
      {.name = "stop", .length = 3 + w.stop_down, .kind = signal_kind::stop_codons, .tables = false, .source = "stop"});
  // A rule every completion satisfies needs no item of its own.
  for (auto &sig : t.signals)
    sig.rules.erase(std::remove_if(sig.rules.begin(), sig.rules.end(), [](const window_rule &r) { return r.empty(); }),
                    sig.rules.end());
  // The periods match the composites that use these lengths: exons cycle through three
  // codon-position substates, short introns have one.
  t.lengths = {
      {.name = EXON_TYPES[0], .period = 3, .m = o.single_m, .tail = true},
      {.name = EXON_TYPES[1], .period = 3, .m = o.initial_m, .tail = true},
      {.name = EXON_TYPES[2], .period = 3, .m = o.internal_m, .tail = true},
      {.name = EXON_TYPES[3], .period = 3, .m = o.terminal_m, .tail = true},
      {.name = "intron", .period = 1, .m = o.intron_m, .tail = o.intron_tail > 0},
  };

  // States, in the order written.
  const std::string &x_state = t.intergenic_state;
  auto table_state = [&](const std::string &name, char label, const std::string &table) {
    t.states.push_back({.name = name, .labels = std::string(1, label), .object = table});
  };
  auto signal_state = [&](const std::string &name, const std::string &labels, const std::string &signal,
                          strands outside = strands::none) {
    t.states.push_back(
        {.name = name, .kind = state_kind::signal, .labels = labels, .object = signal, .outside_genes = outside});
  };
  // Neither x nor begin is mirrored, as intergenic sequence has no strand and one copy serves
  // both.
  t.states.push_back({.name = x_state, .labels = std::string(1, LAB_X), .object = "ig", .mirrored = false,
                      .outside_genes = strands::both});
  t.states.push_back({.name = t.begin_state, .labels = std::string(1, LAB_X), .object = "ig", .mirrored = false,
                      .outside_genes = strands::both});
  for (const auto &f : t.flanks)
    t.states.push_back(
        {.name = f.name, .labels = std::string(1, LAB_X), .object = f.name, .outside_genes = strands::both});
  // A gene ends outside genes with its stop codon, on the reverse strand (left
  // to right) with its start codon.
  signal_state(t.gene.start, start_labels(w), "start", strands::reverse);
  signal_state(t.gene.stop, stop_labels(w), "stop", strands::forward);
  const char *long_table = own_long ? "lintron" : "intron";
  for (const auto &tr : t.tracks) {
    int k = tr.phase;
    std::string x = tr.suffix;
    signal_state(tr.donor, donor_labels(k, w), w.align ? sub("donor", k) + x : "donor");
    signal_state(tr.acceptor, acceptor_labels(k, w), w.align ? sub("acceptor", k) + x : "acceptor");
    // The composite names a length distribution and its one substate supplies the bases. Edges
    // refer to the substate, not to the composite.
    if (tr.short_introns) {
      const std::string one = sub("intr", k) + x;
      t.states.push_back({.name = tr.short_intron, .kind = state_kind::composite, .object = "intron", .subs = {one}});
      table_state(one, LAB_I, "intron");
    }
    table_state(tr.long_intron, LAB_I, long_table);
    if (!tr.medium_intron.empty()) table_state(tr.medium_intron, LAB_I, long_table);
  }
  for (int i = 0; i < 4; i++) {
    const std::string &type = t.gene.exons[i];
    t.states.push_back({.name = type,
                        .kind = state_kind::composite,
                        .object = EXON_TYPES[i],
                        .subs = {sub(type, 0), sub(type, 1), sub(type, 2)}});
    // The substates are ordinary table states, each tied to the coding table of its codon
    // position.
    for (int p = 0; p < 3; p++) table_state(sub(type, p), coding_label(p), coding[p]);
  }
  for (const auto &pads : {t.gene.donor_pads, t.gene.stop_pads})
    for (int j = 0; j < 2; j++)
      for (int p = 0; p < 3; p++) table_state(sub(pads[j], p), coding_label(p), coding[p]);

  // Fixed-weight edges in the order written. Genes are entered and left
  // through the flank states where there are some.
  const double stay = 1.0 - 1.0 / o.intergenic_mean, entry = (1.0 - stay) / 2;
  // The chance of leaving x is shared equally by the two strands: a mean of 1000 gives 0.999 for
  // staying and 0.0005 for each entry. From left to right a reverse gene is met at its stop codon
  // and left at its start codon.
  t.edges = {{.from = x_state, .to = x_state, .weight = stay},
             {.from = x_state, .to = t.gene.start, .weight = entry},
             {.from = x_state, .to = "r" + t.gene.stop, .weight = entry},
             {.from = t.gene.stop, .to = x_state, .weight = 1.0},
             {.from = "r" + t.gene.start, .to = x_state, .weight = 1.0},
             {.from = t.begin_state, .to = x_state, .weight = 1.0}};
  for (const auto &f : t.flanks) insert_flank(t, f);
  // A sequence may begin inside any exon or intron of either strand.
  auto partial = [&](const std::string &to) { t.edges.push_back({.from = t.begin_state, .to = to, .weight = o.partial}); };
  for (const std::string r : {"", "r"}) {
    // With aligned windows a segment can only be entered at the codon position it starts from, 0
    // forward and 2 reverse; the cut codons in front of it are handled by the begin pads below.
    // Without alignment all three positions are open.
    for (const std::string &type : t.gene.exons)
      for (int p = 0; p < 3; p++)
        if (!w.align || p == (r.empty() ? 0 : 2)) partial(r + sub(type, p));
    for (const auto &tr : t.tracks) partial(r + tr.long_intron);
    for (const auto &tr : t.tracks)
      if (!tr.medium_intron.empty()) partial(r + tr.medium_intron);
  }
  if (w.align) {
    // Aligned coding segments run from codon position 0 to 2 (2 to 0 left to
    // right on the reverse strand), so one entered at the sequence start is
    // preceded by the one or two bases of the cut codon: these states, one
    // pair per strand, declared as they are written.
    for (const std::string r : {"", "r"}) {
      // Codon positions in reading order from left to right: 1 then 2 on the forward strand, 1
      // then 0 on the reverse.
      const int pads[2] = {1, r.empty() ? 2 : 0};
      std::string first = r + "begin_pad1", second = r + sub("begin_pad", pads[1]);
      // These states are not mirrored because each strand's pair is declared here with its own
      // labels and table names; a mirrored flag would make the writer produce further reverse
      // copies.
      for (int p : pads) {
        char label = r.empty() ? coding_label(p) : mirror_label(coding_label(p));
        t.states.push_back({.name = r + sub("begin_pad", p), .labels = std::string(1, label),
                            .object = r + coding[p], .mirrored = false});
      }
      // Starting in the first pad leaves two bases of the cut codon, starting in the second leaves
      // one. Both paths then enter a segment at its first codon position as read.
      partial(first);
      partial(second);
      t.edges.push_back({.from = first, .to = second, .weight = 1.0});
      for (const std::string &type : t.gene.exons)
        t.edges.push_back({.from = second, .to = r + sub(type, r.empty() ? 0 : 2), .weight = 1.0});
    }
  }
  // Only forward gene edges are added. The writer takes their weights from the counts and writes
  // the reverse strand by swapping the two ends.
  for (const auto &e : gene_edges(w, t, o.intron_split > 0)) t.edges.push_back(e);

  // Only the states some edge touches (pads before a stop codon always end
  // at codon position 2) and the substates of composites.
  std::set<std::string> used;
  // For example, aligned windows never use the donor and stop pads, and without alignment ps1_0 is
  // unreachable.
  for (const auto &e : t.edges) used.insert({e.from, e.to});
  for (const auto &st : t.states) used.insert(st.subs.begin(), st.subs.end());
  t.states.erase(std::remove_if(t.states.begin(), t.states.end(),
                                [&](const state_decl &s) {
                                  // Composites are exempt because edges name their substates, so a
                                  // composite would look unused.
                                  return s.kind != state_kind::composite && !used.count(s.name) &&
                                         s.name != t.begin_state;
                                }),
                 t.states.end());
  return t;
}
