// The trainer's options: setting them by flag, and the one validation that
// library callers (who fill the record directly) get with the command
// line's messages.
#include "train_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "error_of.h"

namespace {

TEST(TrainOptions, DefaultsPassTheValidation) { EXPECT_EQ(error_of([] { check_options(train_options()); }), NO_ERROR); }

TEST(TrainOptions, SetByFlag) {
  train_options o;
  // The flag and the field are opposites: turning inner stops on turns alignment off.
  EXPECT_TRUE(set_option(o, "--inner-stops", "1"));
  EXPECT_FALSE(o.w.align);
  // One flag fills two fields, exon bases first.
  EXPECT_TRUE(set_option(o, "--donor-flank", "5,7"));
  EXPECT_EQ(o.w.donor_exon, 5);
  EXPECT_EQ(o.w.donor_intron, 7);
  EXPECT_TRUE(set_option(o, "--partial", "1e-7"));
  EXPECT_EQ(o.partial, 1e-7);
  // An unknown name is reported by the return value, a bad value for a known option by an error.
  EXPECT_FALSE(set_option(o, "--no-such-option", "1"));
  EXPECT_EQ(error_of([&] { set_option(o, "--exon-m", "1,2,3"); }),
            "--exon-m needs 4 comma-separated numbers, not '1,2,3'");
}

TEST(TrainOptions, ValuesOutOfRangeAreNamedByTheirOption) {
  // NaN compares false with every number, so a test for 'below 0' alone would let it pass.
  // terminal_m is one of the four lengths of --exon-m, so the message names that flag. A tail or
  // split equal to intron_m is refused because it must lie above it.
  const struct {
    std::function<void(train_options &)> change;
    const char *message;
  } cases[] = {
      {[](train_options &o) { o.coding_order = 9; }, "--coding-order needs a whole number from 0 to 8, not '9'"},
      {[](train_options &o) { o.pseudo = -0.5; }, "--pseudo needs a number of at least 0, not '-0.5'"},
      {[](train_options &o) { o.gc_prior = std::nan(""); }, "--gc-prior needs a number of at least 0, not 'nan'"},
      {[](train_options &o) { o.w.acceptor_exon = 0; }, "--acceptor-flank needs a whole number from 1 to 90, not '0'"},
      {[](train_options &o) { o.terminal_m = 3001; }, "--exon-m needs a whole number from 1 to 3000, not '3001'"},
      {[](train_options &o) { o.smooth = 2.5; }, "--smooth needs a whole number from 0 to 100, not '2.5'"},
      {[](train_options &o) { o.intron_tail = o.intron_m; }, "--intron-tail needs 0 or a length above --intron-m"},
      {[](train_options &o) { o.intron_split = o.intron_m; },
       "--intron-split needs 0 or a length above the short introns"},
  };
  for (const auto &c : cases) {
    // Each case starts from fresh valid defaults and changes one field, so the message can only
    // come from that change.
    train_options o;
    c.change(o);
    EXPECT_EQ(error_of([&] { check_options(o); }), c.message);
  }
}

}  // namespace
