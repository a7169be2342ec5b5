#include "topology.h"

#include <algorithm>
#include <set>

#include "set_profile.h"
#include "shared.h"

const char *const EXON_TYPES[4] = {"single", "initial", "internal", "terminal"};

int mod3(long v) { return static_cast<int>(((v % 3) + 3) % 3); }

std::string sub(const std::string &type, int phase) { return type + std::to_string(phase); }

int donor_first_phase(int k, const window_sizes &w) { return mod3(k + 2 - (w.donor_exon - 1)); }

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
    if (t.labels.find(label) != std::string::npos) return &t;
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
  for (int j = 0; j < w.start_down; j++) s += coding_label(j % 3);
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
  for (int j = 0; j < w.donor_exon; j++) s += coding_label(mod3(donor_first_phase(k, w) + j));
  return s + std::string(2 + w.donor_intron, LAB_D);
}

std::string acceptor_labels(int k, const window_sizes &w) {
  std::string s(w.acceptor_intron + 2, LAB_A);
  for (int j = 0; j < w.acceptor_exon; j++) s += coding_label(mod3(k + j));
  return s;
}

// The counted edges of one strand's gene model.
std::vector<edge_decl> gene_edges(const window_sizes &w) {
  std::vector<edge_decl> out;
  auto edge = [&](const std::string &a, const std::string &b) { out.push_back({a, b, edge_weight::counted}); };
  int q0 = w.start_down % 3;
  edge("startcodon", sub("single", q0));
  edge("startcodon", sub("initial", q0));
  for (int k = 0; k < 3; k++) {
    int q = mod3(k + w.acceptor_exon);
    edge(sub("acc", k), sub("internal", q));
    edge(sub("acc", k), sub("terminal", q));
    edge(sub("don", k), sub("intr", k));
    edge(sub("intr", k), sub("acc", k));
    edge(sub("don", k), sub("intl", k));
    edge(sub("intl", k), sub("intl", k));
    edge(sub("intl", k), sub("acc", k));
  }
  // Coding segments end at any codon position; 0 to 2 pad bases reach the
  // position the next signal needs.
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
  for (const char *t : {"single", "terminal"}) {
    edge(sub(t, 2), "stopcodon");
    edge(sub(t, 1), "ps1_2");
    edge(sub(t, 0), "ps1_1");
  }
  edge("ps1_1", "ps2_2");
  edge("ps1_2", "stopcodon");
  edge("ps2_2", "stopcodon");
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
      {"ig", "", o.intergenic_order, false, 0, false, false},
      {"intron", std::string(1, LAB_I), o.intron_order, true, 1, false, false},
      {"cod0", {LAB_B, coding_label(0)}, o.coding_order, true, 2, false, true},
      {"cod1", std::string(1, coding_label(1)), o.coding_order, true, 2, false, false},
      {"cod2", std::string(1, coding_label(2)), o.coding_order, true, 2, true, false},
  };
  // Consensus bases (A=0 C=1 G=2 T=3): ATG, GT, AG; stop codons are items.
  t.signals = {
      {"start", w.start_up + 3 + w.start_down, {{w.start_up, 0}, {w.start_up + 1, 3}, {w.start_up + 2, 2}},
       signal_kind::pwm, true},
      {"donor", w.donor_exon + 2 + w.donor_intron, {{w.donor_exon, 2}, {w.donor_exon + 1, 3}}, signal_kind::pwm,
       true},
      {"acceptor", w.acceptor_intron + 2 + w.acceptor_exon, {{w.acceptor_intron, 0}, {w.acceptor_intron + 1, 2}},
       signal_kind::pwm, true},
      {"stop", 3 + w.stop_down, {}, signal_kind::stop_codons, false},
  };
  t.lengths = {
      {"single", 3, o.single_m, true},   {"initial", 3, o.initial_m, true},   {"internal", 3, o.internal_m, true},
      {"terminal", 3, o.terminal_m, true}, {"intron", 1, o.intron_m, false},
  };

  auto table_state = [&](const std::string &name, char label, const std::string &table, bool mirrored) {
    t.states.push_back({name, state_kind::table, std::string(1, label), table, {}, mirrored});
  };
  auto signal_state = [&](const std::string &name, const std::string &labels, const std::string &signal) {
    t.states.push_back({name, state_kind::signal, labels, signal, {}, true});
  };
  table_state("x", LAB_X, "ig", false);
  table_state(t.begin_state, LAB_X, "ig", false);
  signal_state("startcodon", start_labels(w), "start");
  signal_state("stopcodon", stop_labels(w), "stop");
  for (int k = 0; k < 3; k++) {
    signal_state(sub("don", k), donor_labels(k, w), "donor");
    signal_state(sub("acc", k), acceptor_labels(k, w), "acceptor");
    t.states.push_back({sub("intron", k), state_kind::composite, "", "intron", {sub("intr", k)}, true});
    table_state(sub("intr", k), LAB_I, "intron", true);
    table_state(sub("intl", k), LAB_I, "intron", true);
  }
  for (const char *type : EXON_TYPES) {
    t.states.push_back({type, state_kind::composite, "", type, {sub(type, 0), sub(type, 1), sub(type, 2)}, true});
    for (int p = 0; p < 3; p++) table_state(sub(type, p), coding_label(p), sub("cod", p), true);
  }
  for (const char *pad : {"pd1_", "pd2_", "ps1_", "ps2_"})
    for (int p = 0; p < 3; p++) table_state(sub(pad, p), coding_label(p), sub("cod", p), true);

  // Edges weighted by the options, in the order written.
  t.edges = {{"x", "x", edge_weight::intergenic_stay},
             {"x", "startcodon", edge_weight::gene_entry},
             {"x", "rstopcodon", edge_weight::gene_entry},
             {"stopcodon", "x", edge_weight::one},
             {"rstartcodon", "x", edge_weight::one},
             {t.begin_state, "x", edge_weight::one}};
  // A sequence may begin inside any exon or intron of either strand.
  for (const std::string r : {"", "r"}) {
    for (const char *type : EXON_TYPES)
      for (int p = 0; p < 3; p++) t.edges.push_back({t.begin_state, r + sub(type, p), edge_weight::partial});
    for (int k = 0; k < 3; k++) t.edges.push_back({t.begin_state, r + sub("intl", k), edge_weight::partial});
  }
  for (const auto &e : gene_edges(w)) t.edges.push_back(e);

  // Only the states some edge touches (pads before a stop codon always end
  // at codon position 2); composites are entered through their substates.
  std::set<std::string> used;
  for (const auto &e : t.edges) used.insert({e.from, e.to});
  t.states.erase(std::remove_if(t.states.begin(), t.states.end(),
                                [&](const state_decl &s) {
                                  return s.kind != state_kind::composite && !used.count(s.name) &&
                                         s.name != t.begin_state;
                                }),
                 t.states.end());
  return t;
}
