// The decoding options quorvane-predict and quorvane-train --self share
// (-j, --max-memory, --piece-length, --overlap): their values and defaults,
// their getopt entries, one parser, and the decoder's settings made of them.
#ifndef QUORVANE_PREDICT_DECODE_OPTIONS_H
#define QUORVANE_PREDICT_DECODE_OPTIONS_H

#include <getopt.h>

#include <vector>

#include "genome_decoder.h"

// Default of --max-memory: 2 GiB.
const long long DEFAULT_MAX_MEMORY = 2LL << 30;

struct decode_options {
  int threads = 0;  // 0: from the CPU affinity and max_memory
  long long max_memory = DEFAULT_MAX_MEMORY;
  int piece_length = DEFAULT_PIECE_LENGTH;
  int overlap = DEFAULT_OVERLAP;
  bool overlap_given = false;
  double soft_mask_factor = DEFAULT_SOFT_MASK_FACTOR;  // on the coding labels of each lower-case base
};

// A command's own getopt entries followed by the decoding options' and the
// terminator. The decoding options' codes are from 1000 on, beside a
// command's own (256 on) and 'j'.
std::vector<option> with_decode_options(std::vector<option> own);

// Reads option c when it is a decoding option (optarg its argument); false
// when it is not one.
bool read_decode_option(int c, decode_options &o);

// Once every option is read: an overlap not shorter than the piece length
// is an error when given, else (the default) a twentieth of the piece length.
void settle_decode_options(decode_options &o);

// The decoder's settings for a run on threads threads.
decoder_settings settings_of(const decode_options &o, int threads);

// The error for what getopt_long returned other than an option it knows:
// ':' for a missing argument, anything else an unknown option.
[[noreturn]] void option_error(int c, char *const *argv);

#endif
