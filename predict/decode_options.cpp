/*
 * Adds the shared decoding options to a command's getopt table, stores their checked values in a
 * decode_options record and turns that record into decoder settings. A command builds its table
 * first and then offers each code getopt_long returns to the reader, which answers false for codes
 * that are the command's own. Settling waits until the last option is read, because the overlap is
 * judged against the final piece length whatever order the two were given in.
 */
#include "decode_options.h"

#include "option_values.h"
#include "shared.h"

namespace {

enum { MAX_MEMORY = 1000, PIECE_LENGTH, OVERLAP };

}  // namespace

std::vector<option> with_decode_options(std::vector<option> own) {
  for (const option &o : {option{"threads", required_argument, nullptr, 'j'},
                          option{"max-memory", required_argument, nullptr, MAX_MEMORY},
                          option{"piece-length", required_argument, nullptr, PIECE_LENGTH},
                          option{"overlap", required_argument, nullptr, OVERLAP}, option{nullptr, 0, nullptr, 0}})
    own.push_back(o);
  return own;
}

bool read_decode_option(int c, decode_options &o) {
  switch (c) {
    case 'j': o.threads = static_cast<int>(whole_option("--threads", optarg, 1, 1024)); return true;
    case MAX_MEMORY: o.max_memory = size_option("--max-memory", optarg, 1, 1LL << 50); return true;
    case PIECE_LENGTH:
      o.piece_length = static_cast<int>(whole_option("--piece-length", optarg, MIN_PIECE_LENGTH, MAX_PIECE_LENGTH));
      return true;
    case OVERLAP:
      o.overlap = static_cast<int>(whole_option("--overlap", optarg, 0, MAX_PIECE_LENGTH - 1));
      o.overlap_given = true;
      return true;
    default: return false;
  }
}

void settle_decode_options(decode_options &o) {
  if (o.overlap < o.piece_length) return;
  if (o.overlap_given) throw error("--overlap: %d must be shorter than the piece length %d", o.overlap, o.piece_length);
  o.overlap = o.piece_length / 20;
}

decoder_settings settings_of(const decode_options &o, int threads) {
  decoder_settings settings;
  settings.threads = threads;
  settings.piece_length = o.piece_length;
  settings.overlap = o.overlap;
  settings.soft_mask_factor = o.soft_mask_factor;
  return settings;
}

void option_error(int c, char *const *argv) {
  if (c == ':') throw error("%s: missing argument", argv[optind - 1]);
  // getopt_long leaves an unknown short option's character in optopt, but 0 for an unknown long
  // one, which has to be named by its word in argv.
  if (optopt > 0 && optopt < 256) throw error("-%c: unknown option", optopt);
  throw error("%s: unknown option", argv[optind - 1]);
}
