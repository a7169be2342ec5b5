#include "model_writer.h"

#include <algorithm>
#include <cstdarg>
#include <set>

#include "estimation.h"
#include "outputs.h"
#include "readseq.h"
#include "set_profile.h"
#include "shared.h"

namespace {

// One model file's text, built in memory and written through the shared
// output files.
struct text {
  std::string s;
  void printf(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
};

void text::printf(const char *fmt, ...) {
  char buffer[4096];
  va_list args;
  va_start(args, fmt);
  const int n = vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  if (n >= 0 && static_cast<size_t>(n) < sizeof buffer) {
    s.append(buffer, static_cast<size_t>(n));
    return;
  }
  std::vector<char> big(static_cast<size_t>(n) + 1);
  va_start(args, fmt);
  vsnprintf(big.data(), big.size(), fmt, args);
  va_end(args);
  s.append(big.data(), static_cast<size_t>(n));
}

std::string kmer_string(size_t idx, int len) {
  std::string s(len, 'A');
  for (int j = len - 1; j >= 0; j--, idx /= 4) s[j] = ALPHABET[idx % 4];
  return s;
}

// stop_rule: -1 none, 0 forward stop codons, 1 reverse-strand stop codons.
void write_table(text &f, const std::string &name, const kmer_counts &k,
                 const std::vector<std::vector<double>> &values, int stop_rule) {
  for (size_t lv = 0; lv < values.size(); lv++) {
    f.printf("table: %s gc%zu %d\n", name.c_str(), lv, k.order);
    for (size_t i = 0; i < values[lv].size(); i++) {
      double v = values[lv][i];
      if (stop_rule >= 0 && is_stop_entry(i, k.order, stop_rule == 1)) v = 0;
      f.printf("%s %.6g\n", kmer_string(i, k.order + 1).c_str(), v);
    }
    f.printf(":end\n");
  }
}

// A weight matrix item; fixed positions allow only their consensus base.
// Returns its weight.
double write_pwm(text &f, double weight, const std::vector<std::vector<double>> &pwm, const train_options &o,
               const std::map<int, int> &fixed) {
  f.printf("  pwm: %.6g\n", weight);
  for (size_t p = 0; p < pwm.size(); p++)
    for (int b = 0; b < 4; b++) {
      auto it = fixed.find(static_cast<int>(p));
      double v = it == fixed.end() ? pwm[p][b] + o.pseudo : (it->second == b ? 1.0 : 0.0);
      if (v > 0) f.printf("    %c %zu %.6g\n", ALPHABET[b], p, v);
    }
  f.printf("  :end\n");
  return weight;
}

std::vector<std::vector<double>> reverse_pwm(const std::vector<std::vector<double>> &pwm) {
  std::vector<std::vector<double>> r(pwm.rbegin(), pwm.rend());
  for (auto &col : r) std::reverse(col.begin(), col.end());  // A<->T, C<->G
  return r;
}

std::map<int, int> reverse_fixed(const std::map<int, int> &fixed, int len) {
  std::map<int, int> r;
  for (const auto &kv : fixed) r[len - 1 - kv.first] = 3 - kv.second;
  return r;
}

// One set of allowed windows per combination of the rules' alternatives.
std::vector<base_choice> rule_items(const signal_decl &sig) {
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
// mass of all allowed windows. Returns the sum of their weights.
double write_items(text &f, const std::vector<std::vector<double>> &pwm, const signal_decl &sig, const train_options &o,
                 bool reverse) {
  double sum = 0;
  for (const auto &item : rule_items(sig)) {
    std::vector<std::vector<double>> cut = pwm;
    double weight = 1.0;
    for (const auto &kv : item) {
      double all = 0, kept = 0;
      for (int b = 0; b < 4; b++) {
        double v = cut[kv.first][b] + o.pseudo;
        all += v;
        if (kv.second.find(ALPHABET[b]) != std::string::npos)
          kept += v;
        else
          cut[kv.first][b] = -o.pseudo;  // written as 0
      }
      weight *= all > 0 ? kept / all : 0.0;
    }
    if (reverse)
      sum += write_pwm(f, weight, reverse_pwm(cut), o, reverse_fixed(sig.fixed, sig.length));
    else
      sum += write_pwm(f, weight, cut, o, sig.fixed);
  }
  return sum;
}


void write_chain(text &f, const window_chain &c) {
  f.printf("  wam: %.6g %d\n", c.weight, c.order);
  for (size_t p = 0; p < c.q.size(); p++)
    for (size_t i = 0; i < c.q[p].size(); i++)
      if (c.q[p][i] > 0) {
        const int len = std::min(static_cast<int>(p), c.order) + 1;
        f.printf("    %s %zu %.6g\n", kmer_string(i, len).c_str(), p, c.q[p][i]);
      }
  f.printf("  :end\n");
}

// Weight array items for the windows the rules allow, as write_items does
// for matrices: one item per combination of alternatives. Returns the sum of
// their weights.
double write_chain_items(text &f, const std::vector<std::vector<double>> &kmers, int k, const signal_decl &sig,
                       const train_options &o, bool reverse) {
  double sum = 0;
  for (const auto &item : rule_items(sig)) {
    std::vector<unsigned> allowed(sig.length, 15u);
    for (const auto &kv : item) {
      allowed[kv.first] = 0;
      for (int b = 0; b < 4; b++)
        if (kv.second.find(ALPHABET[b]) != std::string::npos) allowed[kv.first] |= 1u << b;
    }
    window_chain c = restricted_chain(kmers, k, sig.offset, sig.length, allowed, sig.fixed, o);
    write_chain(f, reverse ? mirror_chain(c) : c);
    sum += c.weight;
  }
  return sum;
}


// A signal's profile on one strand: weight matrix items, or one item per
// stop codon sharing the window's downstream counts.
void write_signal(text &f, const signal_decl &sig, const model_counts &c, const train_options &o, bool reverse) {
  auto it = c.windows.find(sig.source);
  std::vector<std::vector<double>> pwm(sig.length, std::vector<double>(4, 0.0));
  if (it != c.windows.end())
    std::copy(it->second.begin() + sig.offset, it->second.begin() + sig.offset + sig.length, pwm.begin());
  f.printf("profile: prof_%s%s * length: %d\n", reverse ? "r" : "", sig.name.c_str(), sig.length);
  auto km = c.window_kmers.find(sig.source);
  double sum = 0;
  if (sig.kind == signal_kind::pwm && km != c.window_kmers.end()) {
    int k = 0;
    while ((static_cast<size_t>(1) << (2 * (k + 1))) < km->second[0].size()) k++;
    sum = write_chain_items(f, km->second, k, sig, o, reverse);
  } else if (sig.kind == signal_kind::pwm) {
    sum = write_items(f, pwm, sig, o, reverse);
  } else {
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
  const bool donor = sig.source == "donor", acceptor = sig.source == "acceptor";
  if (o.splice_evidence > 0 && (donor || acceptor) && !sig.fixed.empty() && sum > 0) {
    // The site's own base: the G of GT (the intron's first base) or of AG
    // (its last), where the splice-site evidence lies; weighted so that it
    // keeps splice_evidence once the engine normalizes the weights.
    int site = donor ? sig.fixed.begin()->first : sig.fixed.rbegin()->first;
    if (reverse) site = sig.length - 1 - site;
    const char label = donor ? (reverse ? 'D' : 'd') : (reverse ? 'A' : 'a');
    f.printf("  external: %.17g %c %d\n", o.splice_evidence * sum / (1 - o.splice_evidence), label, site);
  }
  f.printf(":end\n");
}

struct hmm_writer {
  text &f;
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
    f.printf("transition %s %s %s\n", a.c_str(), b.c_str(), freq(v).c_str());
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
        for (const auto &tab : t.tables)
          if (tab.name == s.object) mirrored_table = tab.mirrored;
        f.printf("state %s A %c tab_%s%s\n", name, reverse ? mirror_label(s.labels[0]) : s.labels[0],
                reverse && mirrored_table ? "r" : "", s.object.c_str());
        break;
      }
      case state_kind::signal:
        f.printf("state %s B %s prof_%s%s\n", name, (reverse ? mirror_labels(s.labels) : s.labels).c_str(),
                r.c_str(), s.object.c_str());
        break;
      case state_kind::composite:
        f.printf("state %s C len_%s", name, s.object.c_str());
        for (size_t j = 0; j < s.subs.size(); j++)
          f.printf(" %s%s", r.c_str(), s.subs[reverse ? s.subs.size() - 1 - j : j].c_str());
        f.printf("\n");
        break;
    }
  }
};

}  // namespace

void write_model(const std::string &base, const model_counts &c, const train_options &o, const topology &t,
                 const std::vector<int> &gc_bounds) {
  text hmm_text, tab_text;
  hmm_writer h{hmm_text, {}, 0};
  text &f = hmm_text;
  f.printf("# Gene model trained by quorvane-train on %d genes (%d single-exon, %d introns)\n", c.genes, c.single,
          c.introns);
  for (bool reverse : {false, true})
    for (const auto &s : t.states)
      if (!reverse || s.mirrored) h.state(s, t, reverse);
  f.printf("\nstart %s %s\n", t.begin_state.c_str(), h.freq(1.0).c_str());
  if (o.end_partial > 0) {
    // Composites end as a whole; their substates are not named.
    std::set<std::string> subs;
    for (const auto &s : t.states) subs.insert(s.subs.begin(), s.subs.end());
    const std::string outside = h.freq(1.0), inside = h.freq(o.end_partial);
    for (bool reverse : {false, true})
      for (const auto &s : t.states) {
        if ((reverse && !s.mirrored) || subs.count(s.name)) continue;
        const std::string name = (reverse ? "r" : "") + s.name;
        f.printf("end %s %s\n", name.c_str(), (s.ends_outside(reverse) ? outside : inside).c_str());
      }
  }
  for (const auto &e : t.edges)
    if (!e.counted) h.edge(e.from, e.to, e.weight);
  // Gene edges with their counts; the other strand walks them backwards,
  // and the engine's per-state normalization turns the same counts into the
  // probabilities of that direction.
  for (const auto &e : c.edges) h.edge(e.first.first, e.first.second, e.second + o.pseudo);
  for (const auto &e : c.edges) h.edge("r" + e.first.second, "r" + e.first.first, e.second + o.pseudo);

  tab_text.printf("# Parameters trained by quorvane-train\ngccontent:");
  for (size_t i = 0; i < gc_bounds.size(); i++)
    tab_text.printf(" gc%zu %d %d", i, i ? gc_bounds[i - 1] + 1 : 0, gc_bounds[i]);
  tab_text.printf(" :end\n");
  for (const auto &l : h.freq_lines) tab_text.printf("%s\n", l.c_str());
  for (const auto &l : t.lengths) {
    auto it = c.lengths.find(l.name);
    double g;
    auto v = length_values(it == c.lengths.end() ? std::vector<double>() : it->second, l.m, l.tail, o, g);
    tab_text.printf("distribution: len_%s * period: %d g: %.8g m: %d minus: 0\n", l.name.c_str(), l.period, g, l.m);
    for (int k = 1; k <= l.m; k++) tab_text.printf("%.6g%s", v[k], k % 10 == 0 || k == l.m ? "\n" : " ");
    tab_text.printf(":end\n");
  }
  for (const auto &sig : t.signals)
    for (bool reverse : {false, true}) write_signal(tab_text, sig, c, o, reverse);
  int groups = 0;
  for (const auto &tab : t.tables) groups = std::max(groups, tab.group + 1);
  for (int grp = 0; grp < groups; grp++)
    for (bool reverse : {false, true})
      for (const auto &tab : t.tables) {
        if (tab.group != grp || (reverse && !tab.mirrored)) continue;
        std::string name = reverse ? "r" + tab.name : tab.name;
        bool stops = reverse ? tab.mirror_ends_codon : tab.ends_codon;
        const kmer_counts &k = c.tables.at(name);
        auto values = tab.parent.empty()
                          ? table_estimate(k, o, tab.coding)
                          : values_under_parent(
                                k, table_estimate(c.tables.at(reverse ? "r" + tab.parent : tab.parent), o,
                                                          tab.coding),
                                tab.parent_weight);
        write_table(tab_text, "tab_" + name, k, values, stops ? (reverse ? 1 : 0) : -1);
      }

  // Both files complete: written under temporary names, renamed together.
  output_file hmm_file(base + ".hmm"), tab_file(base + ".tab");
  hmm_file.write(hmm_text.s);
  tab_file.write(tab_text.s);
  commit_outputs({&hmm_file, &tab_file});
}
