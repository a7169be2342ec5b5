#include "data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "advisor.h"
#include "input.h"
#include "model_files.h"

TEST(BaseCodes, CharactersAndStrings) {
  const char *in = "ACGTacgtN*x";
  const int expected[] = {0, 1, 2, 3, 0, 1, 2, 3, -1, -1, -1};
  for (int i = 0; in[i]; i++) EXPECT_EQ(char_to_number(in[i]), expected[i]) << in[i];
  int a[4] = {9, 9, 9, 9};
  EXPECT_TRUE(string_to_index("gTcA", a));
  EXPECT_EQ(std::vector<int>(a, a + 4), (std::vector<int>{2, 3, 1, 0}));
  int b[4] = {9, 9, 9, 9};
  EXPECT_FALSE(string_to_index("AXC", b));
  EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{0, -1, 9, 9}));
}

namespace {

// A profile read from one profile block over the single gc level "all".
struct profile_model {
  model_files files;

  explicit profile_model(const std::string &block, bool normalize = true)
      : files("gccontent: all 0 100 :end\nprofile: p all length: " + block + "\n", "") {
    files.in->normalize_tables = normalize;
    files.in->read_tables();
  }
  profile &p() { return *files.in->profiles[0]; }
};

std::vector<signed char> codes(const char *bases) {
  std::vector<signed char> s;
  for (const char *c = bases; *c; c++) s.push_back(*c == 'N' ? CHARACTER_N : char_to_number(*c));
  return s;
}

struct window_case {
  const char *window;
  double expected;
};

void expect_scores(profile &p, const advisor &adv, const std::vector<window_case> &cases, int offset = 0) {
  for (const window_case &c : cases) {
    SCOPED_TRACE(c.window);
    EXPECT_DOUBLE_EQ(p.t(codes(c.window).data(), 0, advisor_part(&adv, offset)).value(), c.expected);
  }
}

}  // namespace

TEST(ProfileScore, ConsensusString) {
  profile_model m("4 string: 1 ACGT :end");
  advisor none(true, "");
  expect_scores(m.p(), none, {{"ACGT", 1}, {"ACGA", 0}, {"TCGT", 0}, {"ACNT", 0.25}, {"NNGT", 0.0625}});
}

TEST(ProfileScore, BestWeightedItemNotTheSum) {
  profile_model m("2 string: 1 AC pwm: 3 A 0 1 C 1 1 G 1 1 :end :end");
  advisor none(true, "");
  // Item 1 gives AC probability 1 (weight 0.25), item 2 gives 0.5 (weight 0.75).
  expect_scores(m.p(), none, {{"AC", 0.375}, {"AG", 0.375}, {"AT", 0}, {"AN", 0.75 * 0.25}});
  profile_model equal("1 string: 1 A string: 3 A :end");
  expect_scores(equal.p(), none, {{"A", 0.75}, {"C", 0}});
}

TEST(ProfileScore, PwmPositionsNormalizedOrRaw) {
  profile_model on("1 pwm: 1 A 0 2 C 0 2 :end :end");
  profile_model off("1 pwm: 1 A 0 2 C 0 2 :end :end", false);
  advisor none(true, "");
  expect_scores(on.p(), none, {{"A", 0.5}, {"C", 0.5}, {"G", 0}, {"N", 0.25}});
  expect_scores(off.p(), none, {{"A", 2}, {"C", 2}, {"T", 0}, {"N", 1}});
}

TEST(ProfileScore, ZeroWeightsAndZeroPositions) {
  profile_model zero_weights("1 string: 0 A string: 0 C :end");
  profile_model zero_position("2 pwm: 1 A 0 1 :end :end");
  advisor none(true, "");
  expect_scores(zero_weights.p(), none, {{"A", 0}, {"C", 0}});
  expect_scores(zero_position.p(), none, {{"AA", 0}, {"AN", 0}});
}

TEST(ProfileScore, WeightArrayChainsAlongTheWindow) {
  advisor none(true, "");
  // Order 1: A .75 C .25, then after A: A .5 C .5, after C: G .5 T .5; at
  // position 2 after A: A; after C: A .25 C .75; after G or T: T.
  profile_model first("3 wam: 1 1 A 0 3 C 0 1 AA 1 1 AC 1 1 CG 1 2 CT 1 2\n"
                      "AA 2 1 CA 2 1 CC 2 3 GT 2 1 TT 2 1 :end :end");
  expect_scores(first.p(), none,
                {{"AAA", 0.375},
                 {"ACA", 0.75 * 0.5 * 0.25},
                 {"ACC", 0.75 * 0.5 * 0.75},
                 {"CGT", 0.125},
                 {"CTT", 0.125},
                 {"AGA", 0},  // G never follows A at position 1
                 {"ACT", 0},
                 // N: the mean over the four bases, as the base and as context.
                 {"NAA", 0.25 * (0.5 / 4) * 1},
                 {"ANC", 0.75 * 0.25 * (0.75 / 4)},
                 {"AAN", 0.75 * 0.5 * 0.25}});
  // Order 2 over four bases: the context slides past position 2.
  profile_model second("4 wam: 1 2 A 0 1 AC 1 1 ACG 2 1 ACT 2 3 CGA 3 1 CTA 3 1 CTC 3 1 :end :end");
  expect_scores(second.p(), none,
                {{"ACGA", 0.25}, {"ACTA", 0.375}, {"ACTC", 0.375}, {"ACGC", 0}, {"CCGA", 0}, {"ACNA", 0.25 * (1 + 0.5) / 4}});
  // Items still combine by their maximum; order 0 scores as a weight matrix.
  profile_model mixed("2 wam: 1 1 A 0 1 AC 1 1 :end wam: 3 0 A 0 1 C 1 1 G 1 1 :end :end");
  expect_scores(mixed.p(), none, {{"AC", 0.375}, {"AG", 0.375}, {"AT", 0}, {"AN", 0.75 * 0.25}});
  // The README's example.
  profile_model readme("3 wam: 1 1  A 0 0.6  G 0 0.4  AG 1 1  GG 1 0.5  GT 1 0.5  GT 2 1  TT 2 1  :end :end");
  expect_scores(readme.p(), none, {{"AGT", 0.6}, {"GGT", 0.2}, {"GTT", 0.2}, {"AGG", 0}});
  // Without normalization the values multiply as given.
  profile_model raw("2 wam: 1 1 A 0 2 AC 1 3 AG 1 1 :end :end", false);
  expect_scores(raw.p(), none, {{"AC", 6}, {"AG", 2}, {"AN", 2}});
}

TEST(ProfileScore, ExternalItemsReadTheAdvisorAtTheirOffset) {
  profile_model m("3 external: 1 k 2 string: 1 AAA :end");
  advisor adv(false, "k");
  adv.init_array(10);
  adv.n = 10;
  for (int col = 0; col < 10; col++) adv.A.set(col, 0, number(0.1 * col));
  // Weights 0.5 each; the view starts at column 4, so the item reads column 6.
  expect_scores(m.p(), adv, {{"CCC", 0.5 * 0.6}, {"AAA", 0.5}}, 4);
  // Column 12 lies outside the advisor: the default value 1.
  expect_scores(m.p(), adv, {{"CCC", 0.5}}, 10);
  advisor none(true, "k");
  expect_scores(m.p(), none, {{"CCC", 0.5}});
}

// A base that weighs 0 in every matrix item scores the window 0 before any
// item is looked at; an N never does, and an external item keeps its score.
TEST(ProfileScore, BaseZeroInEveryItemScoresTheWindowZero) {
  struct profile_case {
    const char *block;
    std::vector<window_case> windows;
  };
  const std::vector<profile_case> cases = {
      {"2 string: 1 AC string: 1 GC :end", {{"AC", 0.5}, {"GC", 0.5}, {"TC", 0}, {"CA", 0}, {"NC", 0.125}}},
      {"2 string: 1 AC pwm: 1 A 0 1 T 0 1 C 1 1 :end :end", {{"TC", 0.25}, {"AC", 0.5}, {"GC", 0}, {"CC", 0}}},
      {"2 string: 1 AC external: 1 k 0 :end", {{"TC", 0.5}, {"AC", 0.5}}},
  };
  advisor none(true, "k");
  for (const profile_case &c : cases) {
    SCOPED_TRACE(c.block);
    profile_model m(c.block);
    m.p().find_zeros();
    expect_scores(m.p(), none, c.windows);
  }
}

// With an external item the consensus of the matrix items still decides
// them: a window that misses it scores the external item alone, which reads
// its evidence (0 where the advisor holds 0).
TEST(ProfileScore, MissedConsensusLeavesTheExternalItem) {
  profile_model m("2 string: 1 AC external: 1 k 0 :end");
  m.p().find_zeros();
  EXPECT_TRUE(m.p().misses_required(codes("TC").data(), 0));
  EXPECT_FALSE(m.p().misses_required(codes("AC").data(), 0));
  advisor adv(false, "k");
  adv.init_array(2);
  adv.n = 2;
  adv.A.set(0, 0, number(0.0));
  adv.A.set(1, 0, number(0.4));
  expect_scores(m.p(), adv, {{"TC", 0}, {"AC", 0.5}}, 0);
  expect_scores(m.p(), adv, {{"TC", 0.5 * 0.4}, {"AC", 0.5}}, 1);
}

// The decoder's scoring skips items with a zero-weight base in the window and
// adds logarithms as plain doubles; both must give the bits of the plain
// product, which the profile computes before find_zeros has run.
TEST(ProfileScore, ZeroFilterAndPlainSumsKeepEveryBit) {
  struct block_case {
    const char *what;
    std::string block;
    bool normalize;
    bool tame;
  };
  std::mt19937 rng(7);
  auto pwm = [&](int length, bool with_zeros) {
    std::string s = "pwm: " + std::to_string(1 + rng() % 5) + "\n";
    for (int pos = 0; pos < length; pos++)
      for (char b : std::string("ACGT")) {
        int w = with_zeros && rng() % 4 == 0 ? 0 : 1 + static_cast<int>(rng() % 9);
        s += std::string(1, b) + " " + std::to_string(pos) + " " + std::to_string(w) + "\n";
      }
    return s + ":end\n";
  };
  // A weight array of order k with random values, a quarter of them zero.
  auto wam = [&](int length, int k) {
    std::string s = "wam: " + std::to_string(1 + rng() % 5) + " " + std::to_string(k) + "\n";
    for (int pos = 0; pos < length; pos++) {
      int c = std::min(pos, k), contexts = 1;
      for (int j = 0; j < c; j++) contexts *= 4;
      for (int ctx = 0; ctx < contexts; ctx++)
        for (int b = 0; b < 4; b++) {
          std::string str;
          for (int j = c - 1, x = ctx; j >= 0; j--, x /= 4) str.insert(str.begin(), "ACGT"[x % 4]);
          int w = rng() % 4 == 0 ? 0 : 1 + static_cast<int>(rng() % 9);
          s += str + "ACGT"[b] + " " + std::to_string(pos) + " " + std::to_string(w) + "\n";
        }
    }
    return s + ":end\n";
  };
  std::vector<block_case> cases;
  for (int k = 0; k < 4; k++) {
    std::string items;
    for (int i = 0; i < 4; i++) items += pwm(6, true);
    cases.push_back({"random items with zeros", "6\n" + items + ":end", k % 2 == 0, true});
    cases.push_back({"random weight arrays and a matrix",
                     "6\n" + wam(6, 1) + wam(6, 2) + pwm(6, true) + wam(6, 5) + ":end", k % 2 == 0, true});
  }
  // A weight beyond the double range is +inf: only the plain product may score it.
  cases.push_back({"infinite weight", "2\npwm: 1 A 0 1e999 C 1 2 :end\npwm: 1 A 0 1 :end\n:end", false, false});
  for (const block_case &c : cases) {
    SCOPED_TRACE(c.what);
    profile_model m(c.block, c.normalize);
    advisor none(true, "");
    profile &p = m.p();
    std::vector<std::vector<signed char>> windows;
    for (int w = 0; w < 400; w++) {
      std::vector<signed char> s;
      for (int pos = 0; pos < 6; pos++) s.push_back(static_cast<signed char>(rng() % 9 == 0 ? CHARACTER_N : rng() % 4));
      windows.push_back(s);
    }
    std::vector<double> plain;
    for (const auto &s : windows) plain.push_back(p.t(s.data(), 0, advisor_part(&none, 0)).val);
    p.find_zeros();
    EXPECT_EQ(p.tame, c.tame);
    int zeros = 0;
    for (size_t w = 0; w < windows.size(); w++) {
      double fast = p.t(windows[w].data(), 0, advisor_part(&none, 0)).val;
      if (std::isnan(plain[w])) {
        EXPECT_TRUE(std::isnan(fast));
        continue;
      }
      EXPECT_EQ(std::memcmp(&plain[w], &fast, sizeof fast), 0) << w << ": " << plain[w] << " " << fast;
      zeros += std::isinf(plain[w]) && plain[w] < 0;
    }
    if (c.tame) {
      EXPECT_GT(zeros, 0) << "no window met a zero weight";
    }
  }
}
