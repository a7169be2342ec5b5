/*
 * Checks arithmetic on probabilities held as natural logarithms in val: construction, products,
 * quotients, sums, differences and ordering, with zero treated as a case of its own. Some tests
 * write val directly to reach magnitudes that a double probability cannot express. The last two
 * tests turn to the error class, whose messages the earlier ones read through error_of.
 */
#include "numbers.h"
#include "error_of.h"

#include <gtest/gtest.h>

#include <string>

TEST(Number, ConstructionZeroOneAndTinyNegatives) {
  EXPECT_TRUE(number(0.0).zero());
  EXPECT_EQ(number(1.0).logvalue(), 0.0);
  // A negative value this small counts as zero, while -1e-99 in the next test raises, so the
  // tolerance lies between the two.
  EXPECT_TRUE(number(-1e-101).zero());
  EXPECT_TRUE(number().zero());
  EXPECT_DOUBLE_EQ(number(0.25).value(), 0.25);
}

TEST(Number, NegativeProbabilityMessagePrintsRoundedValue) {
  EXPECT_EQ(error_of([] { number n(-1e-99); }), "Negative probability -0.000000");
  EXPECT_EQ(error_of([] { number n(-0.5); }), "Negative probability -0.500000");
}

TEST(Number, ZeroIsAbsorbingInProductsAndQuotients) {
  number z, big;
  big.val = 1e300;
  number tiny;
  tiny.val = -1e300;
  // The extreme logs would expose a zero held as an ordinary large negative log: adding 1e300 must
  // not lift it out of zero, whichever operand comes first.
  for (number x : {big, tiny, number(1.0), number(0.3), z}) {
    EXPECT_TRUE((z * x).zero());
    EXPECT_TRUE((x * z).zero());
    number y = x;
    y *= z;
    EXPECT_TRUE(y.zero());
    number w = z;
    w *= x;
    EXPECT_TRUE(w.zero());
  }
  EXPECT_TRUE((z / number(0.5)).zero());
  number w = z;
  w /= number(0.5);
  EXPECT_TRUE(w.zero());
}

TEST(Number, DivisionByZeroRaises) {
  // Zero over zero has to raise too, so the divisor is tested before the rule that zero absorbs.
  for (number x : {number(0.5), number()}) {
    EXPECT_EQ(error_of([&] { (void)(x / number()); }), "Division by zero in number");
    EXPECT_EQ(error_of([&] { x /= number(0.0); }), "Division by zero in number");
  }
}

TEST(Number, SumsWithZerosAreExact) {
  number z;
  z += number();
  EXPECT_TRUE(z.zero());
  number a;
  a += number(0.3);
  // Compared on val without tolerance: adding zero must hand back the other operand's log bit for
  // bit, with no rounding on the way.
  EXPECT_EQ(a.val, number(0.3).val);
  number b = number(0.3);
  b += number();
  EXPECT_EQ(b.val, number(0.3).val);
}

TEST(Number, SumFactorsOutTheLargerTerm) {
  number h(0.5);
  h += number(0.5);
  EXPECT_NEAR(h.logvalue(), 0.0, 1e-15);
  // Summing a term far smaller than the other must not overflow either way round.
  number big, small;
  big.val = 0;
  small.val = -800;
  number s1 = big, s2 = small;
  // exp(-800) underflows to 0, so both sums are exactly 0. Factoring out the smaller term would
  // need exp(800), which is beyond a double.
  s1 += small;
  s2 += big;
  EXPECT_EQ(s1.val, 0.0);
  EXPECT_EQ(s2.val, 0.0);
  // The exact form: log(1 + exp(d)) rather than a dedicated log1p.
  number p(0.2), q(0.7);
  number r = p;
  r += q;
  // The larger term is factored out: 0.7 * (1 + 0.2 / 0.7) = 0.9. Exact equality also pins the
  // order of operations, since another formula may differ in the last bit.
  EXPECT_EQ(r.val, q.val + log(1 + exp(p.val - q.val)));
}

TEST(Number, DifferenceIsComplement) {
  number d = number(1.0) - number(0.25);
  EXPECT_NEAR(d.value(), 0.75, 1e-15);
  EXPECT_EQ((number(0.4) - number()).val, number(0.4).val);
  EXPECT_TRUE((number(0.4) - number(0.4)).zero());
}

TEST(Number, OrderingWithZeros) {
  number z1, z2;
  EXPECT_TRUE(z1 >= z2);
  EXPECT_TRUE(z1 <= z2);
  EXPECT_TRUE(number(1e-300) > z1);
  number tiny;
  tiny.val = -1e300;
  // exp(-1e300) underflows to 0, so the comparison has to use the logs, not the values.
  EXPECT_TRUE(tiny > z1);
  EXPECT_FALSE(z1 >= tiny);
}

TEST(Error, LongMessagesAreCut) {
  std::string arg(20000, 'q');
  error e("%s", arg.c_str());
  // The limit applies to the expanded text, not to the two-character format, and the beginning is
  // what survives.
  EXPECT_EQ(e.msg.size(), 9999u);
  EXPECT_EQ(e.msg, arg.substr(0, 9999));
}

TEST(Error, MessageWritesLineToStderr) {
  testing::internal::CaptureStderr();
  error("Bad %d of %s", 3, "x").message();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Bad 3 of x\n");
}
