// Counting a gene along the declared model and estimating tables and
// lengths, on fixtures small enough to check by hand.
#include "model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "error_of.h"

namespace {

std::vector<int8_t> codes(const std::string &bases) {
  std::vector<int8_t> out;
  for (char b : bases) out.push_back(static_cast<int8_t>(std::string("ACGT").find(b)));
  return out;
}

// Small windows: no start or stop flanks, one exon and one intron base
// beside each splice site, not aligned to codons; order-0 tables, raw counts.
train_options small_options() {
  train_options o;
  o.w = {0, 0, 0, 1, 1, 1, 1};
  o.w.align = false;
  o.coding_order = o.intron_order = o.intergenic_order = 0;
  o.pseudo = 0;
  o.smooth = 0;
  o.intron_m = 3;
  o.single_m = o.initial_m = o.internal_m = o.terminal_m = 2;
  return o;
}

// A ATGAAAC GTTTTTAG GGCCCTGA A: exons 1-7 and 16-23 (0-based), a phase-1
// intron with the interior TT between the splice windows, stop codon TGA.
struct two_exon_gene {
  sequence_record rec{"s", codes("AATGAAACGTTTTTAGGGCCCTGAA"), std::vector<int8_t>(25, 0)};
  oriented_gene g;
  two_exon_gene() {
    g.rec = &rec;
    g.code = rec.code;
    g.gc = rec.gc;
    g.exons = {{1, 7}, {16, 23}};
  }
};

std::string describe(const std::vector<path_step> &path) {
  std::string s;
  for (const auto &p : path)
    s += p.state + "@" + std::to_string(p.from) + "+" + std::to_string(p.len) + "/" + std::to_string(p.entry) + " ";
  return s;
}

std::map<char, double> order0(const kmer_counts &k) {
  std::map<char, double> m;
  for (int b = 0; b < 4; b++)
    if (k.n[0][b] != 0) m["ACGT"[b]] = k.n[0][b];
  return m;
}

TEST(ModelTest, PathOfATwoExonGene) {
  two_exon_gene f;
  train_options o = small_options();
  topology t = gene_topology(o);
  // Start window ATG; AAA as the initial segment from codon position 0; the
  // donor window C|GT|T of a phase-1 intron; interior TT; acceptor T|AG|G;
  // terminal segment GCC from position 2, one pad base C; stop TGA.
  EXPECT_EQ(describe(gene_path(f.g, t, o)),
            "startcodon@1+3/0 initial@4+3/0 don1@7+4/0 intron1@11+2/0 acc1@13+4/0 terminal@17+3/2 ps1_2@20+1/0 "
            "stopcodon@21+3/0 ");
  // A longer intron takes the self-looping state instead of the explicit lengths.
  o.intron_m = 1;
  EXPECT_NE(describe(gene_path(f.g, gene_topology(o), o)).find(" intl1@11+2/0 "), std::string::npos);
  // With a tail up to 2 bases it is a short intron again, and its length
  // class gets the geometric tail.
  o.intron_tail = 2;
  t = gene_topology(o);
  EXPECT_NE(describe(gene_path(f.g, t, o)).find(" intron1@11+2/0 "), std::string::npos);
  model_counts c;
  count_genes({f.rec}, {}, {f.g}, o, t, c);
  EXPECT_EQ(c.lengths.at("intron"), (std::vector<double>{0, 0, 1}));
  auto intron = std::find_if(t.lengths.begin(), t.lengths.end(), [](const length_decl &l) { return l.name == "intron"; });
  ASSERT_NE(intron, t.lengths.end());
  EXPECT_TRUE(intron->tail);
  EXPECT_EQ(intron->m, 1);
  // Without the tail but with a medium self-loop up to 2 bases.
  o.intron_tail = 0;
  o.intron_split = 2;
  EXPECT_NE(describe(gene_path(f.g, gene_topology(o), o)).find(" intm1@11+2/0 "), std::string::npos);
}

TEST(ModelTest, PathWithCodonAlignedWindows) {
  two_exon_gene f;
  train_options o = small_options();
  o.w.align = true;
  topology t = gene_topology(o);
  // The phase-1 intron follows C: the track of all but T. Its donor keeps one
  // exon base (C), its acceptor the two (GG) that complete the codon, so the
  // terminal segment begins at codon position 0 and needs no pad.
  EXPECT_EQ(describe(gene_path(f.g, t, o)),
            "startcodon@1+3/0 initial@4+3/0 don1N@7+4/0 intron1N@11+2/0 acc1N@13+5/0 terminal@18+3/0 "
            "stopcodon@21+3/0 ");
  // After T the intron takes the track whose acceptor forbids completing a
  // stop; a rare track has only the self-looping intron state unless asked.
  f.g.code[7] = 3;
  EXPECT_NE(describe(gene_path(f.g, t, o)).find(" don1T@7+4/0 intl1T@11+2/0 acc1T@13+5/0 "), std::string::npos);
  o.rare_short_introns = true;
  EXPECT_NE(describe(gene_path(f.g, gene_topology(o), o)).find(" don1T@7+4/0 intron1T@11+2/0 acc1T@13+5/0 "),
            std::string::npos);
}

TEST(ModelTest, CountsOfATwoExonGene) {
  two_exon_gene f;
  train_options o = small_options();
  topology t = gene_topology(o);
  model_counts c;
  count_genes({f.rec}, {}, {f.g}, o, t, c);
  EXPECT_EQ(c.genes, 1);
  EXPECT_EQ(c.introns, 1);
  // Coding bases but the stop codon, ATG AAA C|GG CCC, by codon position;
  // the other strand reads their complements.
  using m = std::map<char, double>;
  EXPECT_EQ(order0(c.tables.at("cod0")), (m{{'A', 2}, {'C', 2}}));
  EXPECT_EQ(order0(c.tables.at("cod1")), (m{{'A', 1}, {'C', 1}, {'G', 1}, {'T', 1}}));
  EXPECT_EQ(order0(c.tables.at("cod2")), (m{{'A', 1}, {'C', 1}, {'G', 2}}));
  EXPECT_EQ(order0(c.tables.at("rcod0")), (m{{'G', 2}, {'T', 2}}));
  EXPECT_EQ(order0(c.tables.at("intron")), (m{{'T', 2}}));
  EXPECT_EQ(order0(c.tables.at("rintron")), (m{{'A', 2}}));
  // No annotation given: the whole sequence is intergenic, on both strands.
  EXPECT_EQ(order0(c.tables.at("ig")), (m{{'A', 15}, {'C', 10}, {'G', 10}, {'T', 15}}));

  std::vector<std::pair<std::string, std::string>> used;
  for (const auto &e : c.edges)
    if (e.second != 0) used.push_back(e.first);
  EXPECT_EQ(used, (std::vector<std::pair<std::string, std::string>>{{"acc1", "terminal2"},
                                                                   {"don1", "intr1"},
                                                                   {"initial2", "don1"},
                                                                   {"intr1", "acc1"},
                                                                   {"ps1_2", "stopcodon"},
                                                                   {"startcodon", "initial0"},
                                                                   {"terminal1", "ps1_2"}}));
  EXPECT_EQ(c.lengths.at("intron"), (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(c.lengths.at("initial"), (std::vector<double>{0, 1}));
  EXPECT_EQ(c.stop_kind[2], 1);  // TGA
  EXPECT_EQ(c.windows.at("donor"), (std::vector<std::vector<double>>{{0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},
                                                                      {0, 0, 0, 1}}));
}

TEST(ModelTest, FlankStretchesCountBesideTheGeneAndEnterIt) {
  two_exon_gene f;
  f.rec.code = codes("CAATGAAACGTTTTTAGGGCCCTGAGT");  // two bases before the gene, two after
  f.rec.gc.assign(27, 0);
  f.g.code = f.rec.code;
  f.g.gc = f.rec.gc;
  f.g.exons = {{2, 8}, {17, 24}};
  train_options o = small_options();
  o.upstream = 1;
  o.downstream = 5;  // longer than what follows the stop codon: only GT counts
  topology t = gene_topology(o);
  model_counts c;
  count_genes({f.rec}, {}, {f.g}, o, t, c);
  using m = std::map<char, double>;
  EXPECT_EQ(order0(c.tables.at("up")), (m{{'A', 1}}));  // the one base before ATG, not the C before it
  EXPECT_EQ(order0(c.tables.at("rup")), (m{{'T', 1}}));
  EXPECT_EQ(order0(c.tables.at("dn")), (m{{'G', 1}, {'T', 1}}));
  EXPECT_EQ(order0(c.tables.at("rdn")), (m{{'A', 1}, {'C', 1}}));
  // The plain intergenic table still reads every base outside annotated genes
  // (none here), on both strands: 5 C and 7 G.
  EXPECT_EQ(order0(c.tables.at("ig")).at('C'), 12);
  // Genes are entered and left only through the flank states, on both
  // strands: the gene entries keep their weight, each flank loops with the
  // weights of its mean length.
  std::map<std::pair<std::string, std::string>, double> edges;
  for (const auto &e : t.edges)
    if (!e.counted) edges[{e.from, e.to}] = e.weight;
  const double entry = 1.0 / o.intergenic_mean / 2;
  const double up_stay = 1.0 - 1.0 / o.upstream, up_leave = 1.0 / o.upstream;
  const double dn_stay = 1.0 - 1.0 / o.downstream, dn_leave = 1.0 / o.downstream;
  const std::map<std::pair<std::string, std::string>, double> expected = {
      {{"x", "up"}, entry},         {{"up", "up"}, up_stay},     {{"up", "startcodon"}, up_leave},
      {{"stopcodon", "dn"}, 1},     {{"dn", "dn"}, dn_stay},     {{"dn", "x"}, dn_leave},
      {{"x", "rdn"}, entry},        {{"rdn", "rdn"}, dn_stay},   {{"rdn", "rstopcodon"}, dn_leave},
      {{"rstartcodon", "rup"}, 1},  {{"rup", "rup"}, up_stay},   {{"rup", "x"}, up_leave}};
  for (const auto &e : expected) {
    ASSERT_TRUE(edges.count(e.first)) << e.first.first << " -> " << e.first.second;
    EXPECT_NEAR(edges.at(e.first), e.second, 1e-15) << e.first.first << " -> " << e.first.second;
  }
  for (const auto &gone : {std::make_pair("x", "startcodon"), std::make_pair("stopcodon", "x"),
                           std::make_pair("x", "rstopcodon"), std::make_pair("rstartcodon", "x")})
    EXPECT_FALSE(edges.count(gone)) << gone.first << " -> " << gone.second;
}

TEST(ModelTest, LongIntronsCountIntoTheirOwnTableAndTheSharedOne) {
  two_exon_gene f;
  train_options o = small_options();
  o.long_intron_prior = 2;
  using m = std::map<char, double>;
  for (int intron_m : {3, 1}) {  // the 2-base interior: a short intron, then a long one
    o.intron_m = intron_m;
    topology t = gene_topology(o);
    model_counts c;
    count_genes({f.rec}, {}, {f.g}, o, t, c);
    EXPECT_EQ(order0(c.tables.at("intron")), (m{{'T', 2}}));
    EXPECT_EQ(order0(c.tables.at("lintron")), intron_m == 1 ? (m{{'T', 2}}) : m{}) << intron_m;
    EXPECT_EQ(order0(c.tables.at("rlintron")), intron_m == 1 ? (m{{'A', 2}}) : m{}) << intron_m;
    EXPECT_EQ(t.state("intl1").object, "lintron");
    EXPECT_EQ(t.state("intr1").object, "intron");
  }
}

TEST(ModelTest, ValuesUnderParentAddTheParentsProbabilities) {
  kmer_counts k;
  k.init(0, 2);
  k.n[0] = {0, 0, 0, 2};
  k.n[1] = {1, 0, 0, 0};
  // Parent values per level, unnormalized: level 0 A:C:G:T = 1:1:1:9, level 1 all equal.
  const std::vector<std::vector<double>> parent = {{1, 1, 1, 9}, {5, 5, 5, 5}};
  auto v = values_under_parent(k, parent, 4);
  ASSERT_EQ(v.size(), 2u);
  const std::vector<double> level0 = {1.0 / 3, 1.0 / 3, 1.0 / 3, 2 + 3}, level1 = {2, 1, 1, 1};
  for (int b = 0; b < 4; b++) {
    EXPECT_DOUBLE_EQ(v[0][b], level0[b]) << b;
    EXPECT_DOUBLE_EQ(v[1][b], level1[b]) << b;
  }
}

TEST(ModelTest, LongIntronCountsItsSelfLoop) {
  two_exon_gene f;
  train_options o = small_options();
  o.intron_m = 1;
  topology t = gene_topology(o);
  model_counts c;
  count_genes({f.rec}, {}, {f.g}, o, t, c);
  EXPECT_EQ(c.edges.at({"don1", "intl1"}), 1);
  EXPECT_EQ(c.edges.at({"intl1", "intl1"}), 1);  // two interior bases: one step of the loop
  EXPECT_EQ(c.lengths.count("intron"), 0u);
}

TEST(ModelTest, PathThroughAnUndeclaredEdgeIsAnError) {
  two_exon_gene f;
  train_options o = small_options();
  topology t = gene_topology(o);
  t.edges.erase(std::remove_if(t.edges.begin(), t.edges.end(),
                               [](const edge_decl &e) { return e.from == "don1" && e.to == "intr1"; }),
                t.edges.end());
  model_counts c;
  EXPECT_EQ(error_of([&] { count_genes({f.rec}, {}, {f.g}, o, t, c); }),
            "gene model: a gene passes from don1 to intr1, which has no edge");
}

TEST(ModelTest, TableValuesBlendLowerOrders) {
  train_options o;
  o.pseudo = 1;
  o.gc_prior = 10;
  kmer_counts k;
  k.init(1, 1);
  const int AA = 0, AC = 1, CG = 6;
  k.n[0][AA] = 2, k.n[0][AC] = 1, k.n[0][CG] = 1;
  // Order 0: marginals A2 C1 G1 T0 plus a quarter each: 2.25 1.25 1.25 0.25 of 5.
  // Order 1: counts plus those probabilities 0.45 0.25 0.25 0.05.
  auto v = table_values(k, o.pseudo, o.gc_prior);
  ASSERT_EQ(v.size(), 1u);
  std::vector<double> ctx_a(v[0].begin(), v[0].begin() + 4), ctx_c(v[0].begin() + 4, v[0].begin() + 8);
  for (int i = 0; i < 4; i++) {
    EXPECT_DOUBLE_EQ(ctx_a[i], (std::vector<double>{2.45, 1.25, 0.25, 0.05})[i]) << i;
    EXPECT_DOUBLE_EQ(ctx_c[i], (std::vector<double>{0.45, 0.25, 1.25, 0.05})[i]) << i;
  }
  // A heavier lower-order weight, 4: order 0 is 3 2 2 1 of 8, and context A
  // gets its counts 2 1 0 0 plus 4 times those probabilities.
  auto heavy = table_values(k, 4, o.gc_prior);
  for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(heavy[0][i], (std::vector<double>{3.5, 2, 1, 0.5})[i]) << i;
  // Two gc levels: each level's counts plus 10 times the all-level
  // probabilities (context A: 2.45 / 4 for AA).
  kmer_counts two;
  two.init(1, 2);
  two.n[0][AA] = 2, two.n[1][AC] = 1, two.n[1][CG] = 1;
  auto lv = table_values(two, o.pseudo, o.gc_prior);
  ASSERT_EQ(lv.size(), 2u);
  EXPECT_DOUBLE_EQ(lv[0][AA], 2 + 10 * 2.45 / 4);
  EXPECT_DOUBLE_EQ(lv[1][AA], 10 * 2.45 / 4);
  EXPECT_DOUBLE_EQ(lv[1][CG], 1 + 10 * 1.25 / 2);
}

// A window of two bases, order 1; counts of (base before, base): at position
// 0 AA 2, CA 1, AC 1 (A 3, C 1); at position 1 AA 1, AC 2, CG 1.
TEST(ModelTest, WindowChainSmoothsAndConditionsOnTheAllowedWindows) {
  train_options o;
  o.pseudo = 0;
  o.signal_prior = 2;
  const int AA = 0, AC = 1, CA = 4, CG = 6;
  std::vector<std::vector<double>> kmers(2, std::vector<double>(16, 0.0));
  kmers[0][AA] = 2, kmers[0][CA] = 1, kmers[0][AC] = 1;
  kmers[1][AA] = 1, kmers[1][AC] = 2, kmers[1][CG] = 1;
  // Position 1 after A: (count + 2 x order 0 (A 1/4 C 2/4 G 1/4)) / (3 + 2);
  // after C: (count + 2 x order 0) / 3; after G, never seen: order 0.
  window_chain all = restricted_chain(kmers, 1, 0, 2, {15u, 15u}, {}, o);
  EXPECT_DOUBLE_EQ(all.weight, 1);
  const std::vector<double> free0 = {0.75, 0.25, 0, 0},
                            free1 = {0.3, 0.6, 0.1, 0, 0.5 / 3, 1.0 / 3, 0.5, 0, 0.25, 0.5, 0.25, 0};
  for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(all.q[0][i], free0[i]) << i;
  for (int i = 0; i < 12; i++) EXPECT_DOUBLE_EQ(all.q[1][i], free1[i]) << i;
  // Only C or G at position 1: the kept mass is 0.7 after A, 5/6 after C,
  // so the weight is 0.75 x 0.7 + 0.25 x 5/6 and the chain conditioned on it
  // moves to A with 0.525 / weight.
  window_chain cg = restricted_chain(kmers, 1, 0, 2, {15u, 6u}, {}, o);
  const double w = 0.75 * 0.7 + 0.25 * 5 / 6;
  EXPECT_DOUBLE_EQ(cg.weight, w);
  EXPECT_DOUBLE_EQ(cg.q[0][0], 0.525 / w);
  EXPECT_DOUBLE_EQ(cg.q[1][0], 0);
  EXPECT_DOUBLE_EQ(cg.q[1][1], 6.0 / 7);
  EXPECT_DOUBLE_EQ(cg.q[1][2], 1.0 / 7);
  EXPECT_DOUBLE_EQ(cg.q[1][6], 0.6);
  // A fixed G at position 1 is certain after every context: no mass lost.
  window_chain g = restricted_chain(kmers, 1, 0, 2, {15u, 15u}, {{1, 2}}, o);
  EXPECT_DOUBLE_EQ(g.weight, 1);
  for (int ctx = 0; ctx < 4; ctx++) EXPECT_EQ(g.q[1][ctx * 4 + 2], 1) << ctx;
}

// Every window scores weight x the product of its conditional values; the
// allowed windows sum to the weight, on both strands alike.
TEST(ModelTest, MirroredWindowChainScoresTheReverseComplement) {
  train_options o;
  o.signal_prior = 3;
  const int length = 5;
  for (int k = 1; k <= 2; k++) {
    SCOPED_TRACE(k);
    std::vector<std::vector<double>> kmers(length + 1, std::vector<double>(static_cast<size_t>(1) << (2 * k + 2)));
    for (size_t p = 0; p < kmers.size(); p++)
      for (size_t i = 0; i < kmers[p].size(); i++) kmers[p][i] = static_cast<double>((p * 7 + i * 13) % 5);
    // Offset 1 into the counted window; position 1 C or T, position 3 fixed A.
    window_chain c = restricted_chain(kmers, k, 1, length, {15u, 10u, 15u, 15u, 15u}, {{3, 0}}, o);
    window_chain r = mirror_chain(c);
    auto score = [&](const window_chain &ch, const std::vector<int> &x) {
      double v = ch.weight;
      for (int p = 0; p < length; p++) {
        size_t idx = 0;
        for (int j = p - std::min(p, k); j <= p; j++) idx = idx * 4 + x[j];
        v *= ch.q[p][idx];
      }
      return v;
    };
    double total = 0;
    for (int n = 0; n < 1 << (2 * length); n++) {
      std::vector<int> x(length), rc(length);
      for (int p = 0; p < length; p++) x[p] = n >> (2 * p) & 3;
      for (int p = 0; p < length; p++) rc[length - 1 - p] = 3 - x[p];
      double v = score(c, x);
      EXPECT_NEAR(score(r, rc), v, 1e-15);
      if ((x[1] != 1 && x[1] != 3) || x[3] != 0) {
        EXPECT_EQ(v, 0);
      }
      total += v;
    }
    EXPECT_NEAR(total, c.weight, 1e-12);
    EXPECT_GT(c.weight, 0.2);
    EXPECT_LT(c.weight, 0.8);
  }
}

TEST(ModelTest, LengthValuesSmoothAndFitTheTail) {
  train_options o;
  o.pseudo = 0;
  o.smooth = 1;
  double g = -1;
  // Lengths 1 (twice), 3 and 6 (three times); explicit up to 4.
  auto v = length_values({0, 2, 0, 1, 0, 0, 3}, 4, true, o, g);
  // Beyond 4: three lengths 2 past it on average, so g = 2 / 3; kernel 1 2 1.
  EXPECT_DOUBLE_EQ(g, 2.0 / 3);
  EXPECT_DOUBLE_EQ(v[1], 4.0 / 3);
  EXPECT_DOUBLE_EQ(v[2], 3.0 / 4);
  EXPECT_DOUBLE_EQ(v[3], 2.0 / 4);
  EXPECT_DOUBLE_EQ(v[4], 3 * (1 - 2.0 / 3));
  // Without data every explicit length is equally likely.
  auto flat = length_values({}, 3, false, o, g);
  EXPECT_EQ(flat, (std::vector<double>{0, 1, 1, 1}));
  EXPECT_EQ(g, 0);
}

}  // namespace
