// Values of command-line options, read and refused in one voice for every
// command: "FLAG needs a whole number from LO to HI, not 'TEXT'".
#ifndef QUORVANE_COMMON_OPTION_VALUES_H
#define QUORVANE_COMMON_OPTION_VALUES_H

// A whole number in lo..hi.
long long whole_option(const char *flag, const char *text, long long lo, long long hi);
// A size in bytes, lo..hi: a whole number, K, M or G after it for powers of 1024.
long long size_option(const char *flag, const char *text, long long lo, long long hi);
// A number of at least lo and at most hi (no upper bound when hi is infinite).
double real_option(const char *flag, const char *text, double lo, double hi);

#endif
