// The gc levels of a training set: quantile bounds of the sequences' gc
// track, and each position's level.
#include "gc_levels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A record of n bases repeating unit (A=0, C=1, G=2, T=3).
sequence_record uniform(const std::string &unit, size_t n) {
  sequence_record r;
  for (size_t i = 0; i < n; i++) r.code.push_back(static_cast<int8_t>(std::string("ACGT").find(unit[i % unit.size()])));
  return r;
}

}  // namespace

TEST(TrainGcLevels, QuantileBoundsAndEachPositionsLevel) {
  struct level_case {
    const char *what;
    std::vector<std::pair<std::string, size_t>> records;  // unit, length
    int levels;
    std::vector<int> bounds;
    std::vector<int> level_of_record;  // every position of the record
  } cases[] = {
      {"one level", {{"AT", 1000}, {"GC", 1000}}, 1, {100}, {0, 0}},
      {"two levels at the median", {{"AT", 1000}, {"GC", 1000}}, 2, {0, 100}, {0, 1}},
      {"three levels, two thirds at gc 0", {{"AT", 2000}, {"GC", 1000}}, 3, {0, 1, 100}, {0, 2}},
      // Two or more quantiles fall on one percentage: the bounds still rise,
      // so that every level is a range of percentages a model file can hold.
      {"two quantiles at gc 100", {{"AT", 1000}, {"GC", 2000}}, 3, {0, 99, 100}, {0, 2}},
      {"every quantile at gc 100", {{"GC", 3000}}, 3, {98, 99, 100}, {2}},
      {"every quantile at gc 0", {{"AT", 3000}}, 4, {0, 1, 2, 100}, {0}},
  };
  for (const level_case &c : cases) {
    std::vector<sequence_record> seqs;
    for (const auto &r : c.records) seqs.push_back(uniform(r.first, r.second));
    EXPECT_EQ(assign_gc_levels(seqs, c.levels), c.bounds) << c.what;
    for (size_t k = 0; k < seqs.size(); k++) {
      ASSERT_EQ(seqs[k].gc.size(), seqs[k].code.size()) << c.what;
      for (int8_t g : seqs[k].gc)
        if (g != c.level_of_record[k]) {
          ADD_FAILURE() << c.what << " record " << k << " level " << int(g);
          break;
        }
    }
  }
}
