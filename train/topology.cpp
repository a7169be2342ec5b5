#include "topology.h"

#include <algorithm>
#include <set>

#include "set_profile.h"
#include "shared.h"

const char *const EXON_TYPES[4] = {"single", "initial", "internal", "terminal"};

int mod3(long v) { return static_cast<int>(((v % 3) + 3) % 3); }

std::string sub(const std::string &type, int phase) { return type + std::to_string(phase); }

int donor_first_phase(int k, const window_sizes &w) { return mod3(k + 2 - (w.donor_exon_of(k) - 1)); }

window_rule sense_codon(int p, const std::string &known) {
  // The sense codons as four product sets: [ACG]NN, T[CT]N, TA[CT], TG[CGT].
  static const char *const SENSE[4][3] = {
      {"ACG", "ACGT", "ACGT"}, {"T", "CT", "ACGT"}, {"T", "A", "CT"}, {"T", "G", "CGT"}};
  window_rule rule;
  for (const auto &set : SENSE) {
    bool fits = true;
    for (size_t i = 0; i < known.size(); i++) fits = fits && std::string(set[i]).find(known[i]) != std::string::npos;
    if (!fits) continue;
    base_choice alt;
    for (size_t i = known.size(); i < 3; i++)
      if (std::string(set[i]) != "ACGT") alt[p + static_cast<int>(i - known.size())] = set[i];
    if (alt.empty()) return {};  // every completion is a sense codon
    rule.push_back(alt);
  }
  return rule;
}

const track_decl &topology::track(int phase, const std::string &before) const {
  const track_decl *other = nullptr;
  for (const auto &t : tracks)
    if (t.phase == phase) {
      if (!t.prefix.empty() && t.prefix == before) return t;
      if (t.prefix.empty()) other = &t;
    }
  if (!other) throw error("gene model: no intron track of phase %d", phase);
  return *other;
}

char mirror_label(char c) {
  for (int i = 1; i <= 8; i++)
    if (label2char[i] == c) return label2char[i + 8];
  return c;
}

std::string mirror_labels(const std::string &labels) {
  std::string r(labels.rbegin(), labels.rend());
  for (auto &c : r) c = mirror_label(c);
  return r;
}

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

bool topology::has_edge(const std::string &from, const std::string &to) const {
  for (const auto &e : edges)
    if (e.from == from && e.to == to) return true;
  return false;
}

namespace {

// Label characters by meaning.
const char LAB_X = label2char[0];
char coding_label(int phase) { return label2char[1 + phase]; }
const char LAB_B = label2char[4], LAB_E = label2char[5], LAB_I = label2char[6], LAB_A = label2char[7],
           LAB_D = label2char[8];

std::string start_labels(const window_sizes &w) {
  std::string s(w.start_up, LAB_X);
  s += LAB_B;
  s += coding_label(1);
  s += coding_label(2);
  for (int j = 0; j < w.start_coding(); j++) s += coding_label(j % 3);
  return s;
}

std::string stop_labels(const window_sizes &w) {
  std::string s;
  s += coding_label(0);
  s += coding_label(1);
  s += LAB_E;
  return s + std::string(w.stop_down, LAB_X);
}

std::string donor_labels(int k, const window_sizes &w) {
  std::string s;
  for (int j = 0; j < w.donor_exon_of(k); j++) s += coding_label(mod3(donor_first_phase(k, w) + j));
  return s + std::string(2 + w.donor_intron, LAB_D);
}

std::string acceptor_labels(int k, const window_sizes &w) {
  std::string s(w.acceptor_intron + 2, LAB_A);
  for (int j = 0; j < w.acceptor_exon_of(k); j++) s += coding_label(mod3(k + j));
  return s;
}

// The counted edges of one strand's gene model.
std::vector<edge_decl> gene_edges(const window_sizes &w, const std::vector<track_decl> &tracks, bool medium) {
  std::vector<edge_decl> out;
  auto edge = [&](const std::string &a, const std::string &b) { out.push_back({a, b, edge_weight::counted}); };
  int q0 = w.start_coding() % 3;
  edge("startcodon", sub("single", q0));
  edge("startcodon", sub("initial", q0));
  for (const auto &t : tracks) {
    int k = t.phase, q = mod3(k + w.acceptor_exon_of(k));
    std::string don = sub("don", k) + t.suffix, acc = sub("acc", k) + t.suffix, intr = sub("intr", k) + t.suffix,
                intl = sub("intl", k) + t.suffix;
    edge(acc, sub("internal", q));
    edge(acc, sub("terminal", q));
    if (t.short_introns) {
      edge(don, intr);
      edge(intr, acc);
    }
    edge(don, intl);
    edge(intl, intl);
    edge(intl, acc);
    if (medium) {
      std::string intm = sub("intm", k) + t.suffix;
      edge(don, intm);
      edge(intm, intm);
      edge(intm, acc);
    }
  }
  // Coding segments end at any codon position; 0 to 2 pad bases reach the
  // position the next signal needs. With aligned windows every segment runs
  // from codon position 0 to 2 and needs no pad.
  for (const char *type : {"initial", "internal"})
    for (int e = 0; e < 3; e++)
      for (const auto &t : tracks)
        if (mod3(donor_first_phase(t.phase, w) - e - 1) == 0)
          edge(sub(type, e), sub("don", t.phase) + t.suffix);
        else if (!w.align)
          edge(sub(type, e), sub("pd1_", mod3(e + 1)));
  for (const char *t : {"single", "terminal"}) edge(sub(t, 2), "stopcodon");
  for (int q = 0; q < 3 && !w.align; q++) {
    edge(sub("pd1_", q), sub("pd2_", mod3(q + 1)));
    for (const auto &t : tracks)
      if (donor_first_phase(t.phase, w) == mod3(q + 1)) {
        edge(sub("pd1_", q), sub("don", t.phase) + t.suffix);
        edge(sub("pd2_", q), sub("don", t.phase) + t.suffix);
      }
  }
  if (!w.align) {
    for (const char *t : {"single", "terminal"}) {
      edge(sub(t, 1), "ps1_2");
      edge(sub(t, 0), "ps1_1");
    }
    edge("ps1_1", "ps2_2");
    edge("ps1_2", "stopcodon");
    edge("ps2_2", "stopcodon");
  }
  // Edges are unique; a repeated declaration would be counted twice.
  std::sort(out.begin(), out.end(), [](const edge_decl &a, const edge_decl &b) {
    return std::make_pair(a.from, a.to) < std::make_pair(b.from, b.to);
  });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const edge_decl &a, const edge_decl &b) { return a.from == b.from && a.to == b.to; }),
            out.end());
  return out;
}

}  // namespace

topology gene_topology(const train_options &o) {
  const window_sizes &w = o.w;
  topology t;
  t.begin_state = "begin";
  t.tables = {
      {"ig", "", o.intergenic_order, false, 0, false, false, false},
      {"intron", std::string(1, LAB_I), o.intron_order, true, 1, false, false, false},
      {"cod0", {LAB_B, coding_label(0)}, o.coding_order, true, 2, false, true, true},
      {"cod1", std::string(1, coding_label(1)), o.coding_order, true, 2, false, false, true},
      {"cod2", std::string(1, coding_label(2)), o.coding_order, true, 2, true, false, true},
  };
  if (o.upstream > 0) t.tables.push_back({"up", "", o.intergenic_order, true, 0, false, false, false, -1});
  if (o.downstream > 0) t.tables.push_back({"dn", "", o.intergenic_order, true, 0, false, false, false, 1});
  const bool own_long = o.long_intron_prior > 0;
  if (own_long)
    t.tables.push_back({"lintron", "", o.intron_order, true, 1, false, false, false, 0, "intron", o.long_intron_prior});
  // Introns by phase; with aligned windows phases 1 and 2 split by the
  // codon bases before them that a stop codon could begin with.
  if (w.align)
    t.tracks = {{0, "", "", {}, true},
                {1, "T", "T", {{{0, "T"}}}, o.rare_short_introns},
                {1, "N", "", {{{0, "ACG"}}}, true},
                {2, "TA", "TA", {{{0, "T"}, {1, "A"}}}, o.rare_short_introns},
                {2, "TG", "TG", {{{0, "T"}, {1, "G"}}}, o.rare_short_introns},
                {2, "N", "", {{{0, "ACG"}}, {{0, "T"}, {1, "CT"}}}, true}};
  else
    t.tracks = {{0, "", "", {}, true}, {1, "", "", {}, true}, {2, "", "", {}, true}};

  // Consensus bases (A=0 C=1 G=2 T=3): ATG, GT, AG; stop codons are items.
  const int sc = w.start_coding(), di = w.donor_intron, ai = w.acceptor_intron;
  signal_decl start{"start", w.start_up + 3 + sc, {{w.start_up, 0}, {w.start_up + 1, 3}, {w.start_up + 2, 2}},
                    signal_kind::pwm, true, "start", 0, {}};
  if (w.align)
    for (int j = 0; j + 3 <= sc; j += 3) start.rules.push_back(sense_codon(w.start_up + 3 + j));
  t.signals.push_back(start);
  int max_e = 0, max_a = 0;
  for (int k = 0; k < 3; k++)
    max_e = std::max(max_e, w.donor_exon_of(k)), max_a = std::max(max_a, w.acceptor_exon_of(k));
  t.window_width = {
      {"start", start.length}, {"donor", max_e + 2 + di}, {"acceptor", ai + 2 + max_a}, {"stop", 3 + w.stop_down}};
  t.window_order = {{"start", o.start_order}, {"donor", o.donor_order}, {"acceptor", o.acceptor_order}, {"stop", 0}};
  // Without alignment all phases share one donor and one acceptor profile.
  for (const auto &tr : w.align ? t.tracks : std::vector<track_decl>{t.tracks[0]}) {
    int e = w.donor_exon_of(tr.phase), split = e - tr.phase;
    signal_decl d{w.align ? sub("donor", tr.phase) + tr.suffix : "donor", e + 2 + di, {{e, 2}, {e + 1, 3}},
                  signal_kind::pwm, true, "donor", max_e - e, {}};
    for (int j = 0; w.align && j + 3 <= split; j += 3) d.rules.push_back(sense_codon(j));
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
    int a = w.acceptor_exon_of(tr.phase), done = (3 - tr.phase) % 3;
    signal_decl d{w.align ? sub("acceptor", tr.phase) + tr.suffix : "acceptor", ai + 2 + a, {{ai, 0}, {ai + 1, 2}},
                  signal_kind::pwm, true, "acceptor", 0, {}};
    if (!tr.prefix.empty()) d.rules.push_back(sense_codon(ai + 2, tr.prefix));
    for (int j = done; w.align && j + 3 <= a; j += 3) d.rules.push_back(sense_codon(ai + 2 + j));
    t.signals.push_back(d);
  }
  t.signals.push_back({"stop", 3 + w.stop_down, {}, signal_kind::stop_codons, false, "stop", 0, {}});
  // A rule every completion satisfies needs no item of its own.
  for (auto &sig : t.signals)
    sig.rules.erase(std::remove_if(sig.rules.begin(), sig.rules.end(), [](const window_rule &r) { return r.empty(); }),
                    sig.rules.end());
  t.lengths = {
      {"single", 3, o.single_m, true},   {"initial", 3, o.initial_m, true},   {"internal", 3, o.internal_m, true},
      {"terminal", 3, o.terminal_m, true}, {"intron", 1, o.intron_m, o.intron_tail > 0},
  };

  auto table_state = [&](const std::string &name, char label, const std::string &table, bool mirrored) {
    t.states.push_back({name, state_kind::table, std::string(1, label), table, {}, mirrored});
  };
  auto signal_state = [&](const std::string &name, const std::string &labels, const std::string &signal) {
    t.states.push_back({name, state_kind::signal, labels, signal, {}, true});
  };
  table_state("x", LAB_X, "ig", false);
  table_state(t.begin_state, LAB_X, "ig", false);
  if (o.upstream > 0) table_state("up", LAB_X, "up", true);
  if (o.downstream > 0) table_state("dn", LAB_X, "dn", true);
  signal_state("startcodon", start_labels(w), "start");
  signal_state("stopcodon", stop_labels(w), "stop");
  for (const auto &tr : t.tracks) {
    int k = tr.phase;
    std::string x = tr.suffix;
    signal_state(sub("don", k) + x, donor_labels(k, w), w.align ? sub("donor", k) + x : "donor");
    signal_state(sub("acc", k) + x, acceptor_labels(k, w), w.align ? sub("acceptor", k) + x : "acceptor");
    if (tr.short_introns) {
      t.states.push_back({sub("intron", k) + x, state_kind::composite, "", "intron", {sub("intr", k) + x}, true});
      table_state(sub("intr", k) + x, LAB_I, "intron", true);
    }
    const char *long_table = own_long ? "lintron" : "intron";
    table_state(sub("intl", k) + x, LAB_I, long_table, true);
    if (o.intron_split > 0) table_state(sub("intm", k) + x, LAB_I, long_table, true);
  }
  for (const char *type : EXON_TYPES) {
    t.states.push_back({type, state_kind::composite, "", type, {sub(type, 0), sub(type, 1), sub(type, 2)}, true});
    for (int p = 0; p < 3; p++) table_state(sub(type, p), coding_label(p), sub("cod", p), true);
  }
  for (const char *pad : {"pd1_", "pd2_", "ps1_", "ps2_"})
    for (int p = 0; p < 3; p++) table_state(sub(pad, p), coding_label(p), sub("cod", p), true);

  t.outside_genes = {"x", t.begin_state, "stopcodon", "rstartcodon"};
  if (o.upstream > 0) t.outside_genes.insert({"up", "rup"});
  if (o.downstream > 0) t.outside_genes.insert({"dn", "rdn"});

  // Edges weighted by the options, in the order written.
  // Genes are entered and left through the flank states where there are some.
  const bool up = o.upstream > 0, dn = o.downstream > 0;
  t.edges = {{"x", "x", edge_weight::intergenic_stay},
             {"x", up ? "up" : "startcodon", edge_weight::gene_entry},
             {"x", dn ? "rdn" : "rstopcodon", edge_weight::gene_entry},
             {"stopcodon", dn ? "dn" : "x", edge_weight::one},
             {"rstartcodon", up ? "rup" : "x", edge_weight::one},
             {t.begin_state, "x", edge_weight::one}};
  // Each flank state loops on itself, then leaves to the state after it on its strand.
  struct flank_edges {
    bool used;
    std::string name, next, rnext;
    edge_weight stay, leave;
  };
  using ew = edge_weight;
  for (const auto &fl : {flank_edges{up, "up", "startcodon", "x", ew::upstream_stay, ew::upstream_leave},
                         flank_edges{dn, "dn", "x", "rstopcodon", ew::downstream_stay, ew::downstream_leave}})
    if (fl.used)
      for (const std::string r : {"", "r"}) {
        t.edges.push_back({r + fl.name, r + fl.name, fl.stay});
        t.edges.push_back({r + fl.name, r.empty() ? fl.next : fl.rnext, fl.leave});
      }
  // A sequence may begin inside any exon or intron of either strand.
  for (const std::string r : {"", "r"}) {
    for (const char *type : EXON_TYPES)
      for (int p = 0; p < 3; p++)
        if (!w.align || p == (r.empty() ? 0 : 2))
          t.edges.push_back({t.begin_state, r + sub(type, p), edge_weight::partial});
    for (const auto &tr : t.tracks)
      t.edges.push_back({t.begin_state, r + sub("intl", tr.phase) + tr.suffix, edge_weight::partial});
    for (const auto &tr : t.tracks)
      if (o.intron_split > 0)
        t.edges.push_back({t.begin_state, r + sub("intm", tr.phase) + tr.suffix, edge_weight::partial});
  }
  if (w.align) {
    // Aligned coding segments run from codon position 0 to 2 (2 to 0 left to
    // right on the reverse strand), so one entered at the sequence start is
    // preceded by the one or two bases of the cut codon: these states, one
    // pair per strand, declared as they are written.
    for (const std::string r : {"", "r"}) {
      const int pads[2] = {1, r.empty() ? 2 : 0};
      std::string first = r + "begin_pad1", second = r + sub("begin_pad", pads[1]);
      for (int p : pads) {
        char label = r.empty() ? coding_label(p) : mirror_label(coding_label(p));
        t.states.push_back({r + sub("begin_pad", p), state_kind::table, std::string(1, label), r + sub("cod", p), {},
                            false});
      }
      t.edges.push_back({t.begin_state, first, edge_weight::partial});
      t.edges.push_back({t.begin_state, second, edge_weight::partial});
      t.edges.push_back({first, second, edge_weight::one});
      for (const char *type : EXON_TYPES)
        t.edges.push_back({second, r + sub(type, r.empty() ? 0 : 2), edge_weight::one});
    }
  }
  for (const auto &e : gene_edges(w, t.tracks, o.intron_split > 0)) t.edges.push_back(e);

  // Only the states some edge touches (pads before a stop codon always end
  // at codon position 2) and the substates of composites.
  std::set<std::string> used;
  for (const auto &e : t.edges) used.insert({e.from, e.to});
  for (const auto &st : t.states) used.insert(st.subs.begin(), st.subs.end());
  t.states.erase(std::remove_if(t.states.begin(), t.states.end(),
                                [&](const state_decl &s) {
                                  return s.kind != state_kind::composite && !used.count(s.name) &&
                                         s.name != t.begin_state;
                                }),
                 t.states.end());
  return t;
}
