// Option values in one voice for every command: whole numbers, sizes and
// reals, each refused with the option, what it needs and what it got.
#include "option_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "error_of.h"

// Checks three option parsers by the value they return and by the text of the error they raise.
// Accepted input is compared directly, the limits of a range included. Refused input runs through
// a table in which each row joins an expected message, built from a shared prefix and the quoted
// input, with a function that calls one parser and hands back what error_of caught. A single loop
// at the end drives the rows, so a new fault needs only a new row.
TEST(OptionValues, WholeSizeAndRealValues) {
  EXPECT_EQ(whole_option("-j", "12", 1, 1024), 12);
  EXPECT_EQ(whole_option("-j", "1024", 1, 1024), 1024);
  // 2LL << 30 is 2147483648, one more than a 32-bit int holds, so the LL is needed. The suffix is
  // taken in either case, as G here and m and k below.
  EXPECT_EQ(size_option("--max-memory", "2G", 1, 1LL << 50), 2LL << 30);
  EXPECT_EQ(size_option("--max-memory", "512m", 1, 1LL << 50), 512LL << 20);
  EXPECT_EQ(size_option("--max-memory", "3k", 1, 1LL << 50), 3072);
  EXPECT_EQ(size_option("--max-memory", "4096", 1, 1LL << 50), 4096);
  EXPECT_EQ(real_option("--x", "0.5", 0, 1), 0.5);
  // HUGE_VAL as the upper limit means no limit, and the refusal then reads "of at least 0" instead
  // of "from 0 to 1".
  EXPECT_EQ(real_option("--x", "1e9", 0, HUGE_VAL), 1e9);
  const std::string whole = "-j needs a whole number from 1 to 1024, not ";
  // 2000000G is about 2.1e15 bytes: it fits in 64 bits but passes the limit of 1LL << 50, about
  // 1.1e15, so the range refuses it.
  const std::string size = "--max-memory needs a size in bytes such as 512M or 2G (K, M, G: KiB, MiB, GiB), not ";
  struct fault {
    std::string message;
    // A plain function pointer takes only lambdas without captures, so each row spells out its own
    // option and range.
    std::string (*call)(const char *);
    const char *text;
  } faults[] = {
      {whole + "'0'", [](const char *t) { return error_of([&] { whole_option("-j", t, 1, 1024); }); }, "0"},
      {whole + "'1025'", [](const char *t) { return error_of([&] { whole_option("-j", t, 1, 1024); }); }, "1025"},
      {whole + "'two'", [](const char *t) { return error_of([&] { whole_option("-j", t, 1, 1024); }); }, "two"},
      {whole + "''", [](const char *t) { return error_of([&] { whole_option("-j", t, 1, 1024); }); }, ""},
      {whole + "'3x'", [](const char *t) { return error_of([&] { whole_option("-j", t, 1, 1024); }); }, "3x"},
      {whole + "'99999999999999999999'",
       [](const char *t) { return error_of([&] { whole_option("-j", t, 1, 1024); }); }, "99999999999999999999"},
      {size + "'2T'", [](const char *t) { return error_of([&] { size_option("--max-memory", t, 1, 1LL << 50); }); }, "2T"},
      {size + "'0'", [](const char *t) { return error_of([&] { size_option("--max-memory", t, 1, 1LL << 50); }); }, "0"},
      {size + "'-1G'", [](const char *t) { return error_of([&] { size_option("--max-memory", t, 1, 1LL << 50); }); }, "-1G"},
      {size + "'G'", [](const char *t) { return error_of([&] { size_option("--max-memory", t, 1, 1LL << 50); }); }, "G"},
      {size + "'2000000G'",
       [](const char *t) { return error_of([&] { size_option("--max-memory", t, 1, 1LL << 50); }); }, "2000000G"},
      {"--x needs a number from 0 to 1, not '2'",
       [](const char *t) { return error_of([&] { real_option("--x", t, 0, 1); }); }, "2"},
      {"--x needs a number of at least 0, not 'nan'",
       [](const char *t) { return error_of([&] { real_option("--x", t, 0, HUGE_VAL); }); }, "nan"},
      {"--x needs a number of at least 0, not '-0.5'",
       [](const char *t) { return error_of([&] { real_option("--x", t, 0, HUGE_VAL); }); }, "-0.5"},
  };
  for (const fault &f : faults) EXPECT_EQ(f.call(f.text), f.message) << f.text;
}
