/*
 * Parses option text with the C library and throws an error naming the flag when the text or its
 * value is refused. errno is cleared before strtoll, which sets it on overflow but does not reset
 * it on success.
 */
#include "option_values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "shared.h"

long long whole_option(const char *flag, const char *text, long long lo, long long hi) {
  char *end;
  errno = 0;
  const long long v = strtoll(text, &end, 10);
  if (*text == 0 || *end != 0 || errno == ERANGE || v < lo || v > hi)
    throw error("%s needs a whole number from %lld to %lld, not '%s'", flag, lo, hi, text);
  return v;
}

long long size_option(const char *flag, const char *text, long long lo, long long hi) {
  char *end;
  errno = 0;
  long long v = strtoll(text, &end, 10);
  long long unit = 1;
  switch (*end) {
    case 'K': case 'k': unit = 1LL << 10; end++; break;
    case 'M': case 'm': unit = 1LL << 20; end++; break;
    case 'G': case 'g': unit = 1LL << 30; end++; break;
    default: break;
  }
  // Comparing with hi / unit before multiplying keeps v *= unit from overflowing: with hi at 4
  // GiB, 5G gives 5 > 4 and is refused.
  const bool fits = *text != 0 && end != text && *end == 0 && errno != ERANGE && v >= 0 && v <= hi / unit;
  if (fits) v *= unit;
  if (!fits || v < lo)
    throw error("%s needs a size in bytes such as 512M or 2G (K, M, G: KiB, MiB, GiB), not '%s'", flag, text);
  return v;
}

double real_option(const char *flag, const char *text, double lo, double hi) {
  char *end;
  const double v = strtod(text, &end);
  // The range test is negated as a whole because comparisons with NaN are false, so "nan" is
  // refused too.
  if (*text == 0 || *end != 0 || !(v >= lo && v <= hi)) {
    if (std::isinf(hi)) throw error("%s needs a number of at least %g, not '%s'", flag, lo, text);
    throw error("%s needs a number from %g to %g, not '%s'", flag, lo, hi, text);
  }
  return v;
}
