// The declared gene model is consistent: every edge joins declared states,
// every state's object exists and every signal state labels its window.
#include "topology.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Builds twelve models, three window sizes by four variants: even variants are aligned, and
// variants 2 and 3 add the optional states. Names are collected first, with an r in front for the
// mirror of a state, so that every later reference can be looked up.
TEST(TopologyTest, DeclarationsFitTogether) {
  for (const window_sizes &sizes :
       {window_sizes{}, window_sizes{0, 0, 0, 1, 1, 1, 1}, window_sizes{4, 5, 5, 2, 3, 10, 4}})
    for (int variant = 0; variant < 4; variant++) {
      train_options o;
      o.w = sizes;
      // Set after the copy of sizes, which would overwrite it.
      o.w.align = variant % 2 == 0;
      if (variant >= 2) {
        // Flank stretches, medium introns and a table of long introns.
        o.upstream = 50;
        o.downstream = 40;
        o.intron_tail = 60;
        o.intron_split = 2000;
        o.long_intron_prior = 5;
      }
      const window_sizes &w = o.w;
      topology t = gene_topology(o);
      std::set<std::string> names;
      for (const auto &s : t.states) {
        EXPECT_TRUE(names.insert(s.name).second) << s.name;
        if (s.mirrored) names.insert("r" + s.name);
      }
      std::set<std::string> touched;
      // A substate counts as connected through its composite, even if no edge names it.
      for (const auto &st : t.states) touched.insert(st.subs.begin(), st.subs.end());
      for (const auto &e : t.edges) {
        EXPECT_TRUE(names.count(e.from)) << e.from;
        EXPECT_TRUE(names.count(e.to)) << e.to;
        touched.insert({e.from, e.to});
      }
      for (const auto &s : t.states) {
        switch (s.kind) {
          case state_kind::table: {
            bool found = false;
            for (const auto &tab : t.tables)
              found |= tab.name == s.object || (tab.mirrored && "r" + tab.name == s.object);
            EXPECT_TRUE(found) << s.name;
            EXPECT_EQ(s.labels.size(), 1u) << s.name;
            // The begin state may stand without an edge.
            EXPECT_TRUE(touched.count(s.name) || s.name == t.begin_state) << s.name << " has no edge";
            break;
          }
          case state_kind::signal:
            EXPECT_EQ(static_cast<int>(s.labels.size()), t.signal(s.object).length) << s.name;
            EXPECT_TRUE(touched.count(s.name)) << s.name << " has no edge";
            break;
          case state_kind::composite: {
            bool found = false;
            // The substates are the steps of one period: a composite over a length distribution of
            // period 3 needs three.
            for (const auto &l : t.lengths) found |= l.name == s.object && static_cast<int>(s.subs.size()) == l.period;
            EXPECT_TRUE(found) << s.name;
            for (const auto &x : s.subs) EXPECT_TRUE(names.count(x)) << x;
            break;
          }
        }
      }
      // The states a gene's path is parsed into are declared, and so are
      // each flank's state and table.
      std::vector<std::string> parts = {t.gene.start, t.gene.stop};
      parts.insert(parts.end(), std::begin(t.gene.exons), std::end(t.gene.exons));
      for (const auto &tr : t.tracks) {
        parts.insert(parts.end(), {tr.donor, tr.acceptor, tr.long_intron});
        if (tr.short_introns) parts.push_back(tr.short_intron);
        if (o.intron_split > 0) parts.push_back(tr.medium_intron);
      }
      // The pads are checked only in unaligned models, where an exon can have bases left over
      // beyond whole codons.
      for (const auto &pads : {t.gene.donor_pads, t.gene.stop_pads})
        for (const auto &pad : {pads[0], pads[1]})
          if (!o.w.align) parts.push_back(pad + "2");
      for (const auto &p : parts) EXPECT_TRUE(names.count(p)) << p;
      EXPECT_EQ(t.flanks.size(), variant >= 2 ? 2u : 0u);
      for (const auto &f : t.flanks) {
        EXPECT_TRUE(names.count(f.name) && names.count("r" + f.name)) << f.name;
        // The next check dereferences this pointer, so a missing table must stop the test.
        ASSERT_NE(t.table(f.name), nullptr) << f.name;
        EXPECT_TRUE(t.table(f.name)->mirrored) << f.name;
        EXPECT_TRUE(t.state(f.name).ends_outside(false) && t.state(f.name).ends_outside(true)) << f.name;
      }
      // Signal windows hold their consensus bases where the labels say.
      EXPECT_EQ(t.state("startcodon").labels.substr(w.start_up, 3), "b12");
      // The window begins with its exon bases, so with 5 of them the donor's two labels are at
      // offsets 5 and 6.
      EXPECT_EQ(t.state("don0").labels.substr(w.donor_exon_of(0), 2), "dd");
    }
}

TEST(TopologyTest, LabelsCountIntoTheirTables) {
  topology t = gene_topology(train_options());
  // Each string holds a label, a space and the table's name, which starts at offset 2. The b of a
  // start codon is codon position 0 and shares cod0.
  for (const char *lt : {"b cod0", "0 cod0", "1 cod1", "2 cod2", "i intron"}) {
    const table_decl *tab = t.table_of_label(lt[0]);
    ASSERT_NE(tab, nullptr) << lt;
    EXPECT_EQ(tab->name, std::string(lt + 2));
  }
  for (char c : std::string("xdae")) EXPECT_EQ(t.table_of_label(c), nullptr) << c;
  // Mirroring reverses the order and swaps each label for its other-strand one: xb12 turns into
  // 21bx, then 54Bx.
  EXPECT_EQ(mirror_labels("xb12"), "54Bx");
}

}  // namespace

namespace {

// A rule is a list of alternatives, each a map from window position to allowed bases. One
// alternative with all its positions satisfied is enough; an empty rule matches nothing.
bool matches(const window_rule &rule, const std::string &window) {
  for (const auto &alt : rule) {
    bool all = true;
    for (const auto &kv : alt) all = all && alt.at(kv.first).find(window[kv.first]) != std::string::npos;
    if (all) return true;
  }
  return false;
}

TEST(TopologyTest, SenseCodonRulesAllowExactlyTheSenseCodons) {
  const std::string bases = "ACGT";
  for (const std::string known : {"", "T", "TA", "TG"})
    for (char a : bases)
      for (char b : bases)
        for (char c : bases) {
          std::string codon = {a, b, c};
          // Only codons that begin with the known bases are tried: 'TA' leaves four of the 64.
          if (codon.compare(0, known.size(), known) != 0) continue;
          bool sense = codon != "TAA" && codon != "TAG" && codon != "TGA";
          // The window holds the codon's unknown bases from position 2 on.
          std::string window = "xx" + codon.substr(known.size());
          // For TA the codon TAC gives the window xxC, which must match, and TAA gives xxA, which
          // must not.
          EXPECT_EQ(matches(sense_codon(2, known), window), sense) << known << " " << codon;
        }
  // After A, C, G or TC, TT nothing can complete a stop: no rule at all.
  for (const char *known : {"A", "C", "G", "TC", "TT"}) EXPECT_TRUE(sense_codon(0, known).empty()) << known;
}

}  // namespace
