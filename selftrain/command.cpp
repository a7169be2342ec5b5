// The command quorvane-train --self: its usage, its parser and its main.
#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "decode_options.h"
#include "option_values.h"
#include "outputs.h"
#include "self.h"
#include "shared.h"

namespace {

const char *SELF_USAGE =
    "Usage: quorvane-train --self [options] GENOME.fa[.gz] OUTPUT_BASE\n"
    "Trains a gene model from a genome alone: a first model from the genome's own\n"
    "statistics (or --start), then rounds that predict genes and re-estimate the model\n"
    "from them; writes the last healthy round's model (see the report).\n"
    "Writes OUTPUT_BASE.hmm, OUTPUT_BASE.tab, OUTPUT_BASE.options (the trainer\n"
    "options of the model) and OUTPUT_BASE.report (one line per round).\n"
    "  -j, --threads N       decoding threads (default: the processors this process may\n"
    "                        use, fewer when --max-memory would be exceeded)\n"
    "      --max-memory SIZE memory bound for the default thread count (default 2G)\n"
    "      --start MODEL     first model: a shipped model by name, the path prefix of an\n"
    "                        .hmm/.tab pair or a folder holding one (default: from the\n"
    "                        genome's long open reading frames)\n"
    "      --rounds N        at most N rounds; 0 writes the first model (default 5)\n"
    "      --converged X     stop once fewer than this share of the genes changed in a\n"
    "                        round (default 0.02)\n"
    "      --use-masked      soft-masked (lower-case) bases count as any other; without it\n"
    "                        they are kept out of the estimation and weigh against coding\n"
    "                        in the decoding rounds\n"
    "      --write-masked FILE\n"
    "                        writes the genome soft-masked as trained on (FASTA); a\n"
    "                        genome with hardly any lower case is first masked by the\n"
    "                        built-in repeat masker\n"
    "      --piece-length N  bases decoded at once, 1000 to 10000000 (default 1000000)\n"
    "      --overlap N       bases shared by neighbouring pieces (default 100000, or a\n"
    "                        twentieth of the piece length when that is not longer)\n"
    "      --keep-rounds DIR copy every round's model into DIR (roundN.hmm, roundN.tab)\n"
    "      --prediction-cache DIR  keep each round's predicted genes in DIR, keyed by\n"
    "                        model, genome and pieces, and read them back on a rerun\n"
    "      --check           check the options, the --start model, the genome and that\n"
    "                        no output is an input or another output, then stop\n"
    "  -q, --quiet           no progress on standard error\n"
    "  -h, --help            this text\n"
    "  -V, --version         the version\n"
    "Exit status: 0 a model trained on the genome written; 3 a model written, but it\n"
    "is the --start model unchanged (no round healthier than it, or --rounds 0), said\n"
    "on standard error also with --quiet; 2 an error, no model written (when no model\n"
    "is healthy, the rounds' figures in OUTPUT_BASE.failed.report).\n";

// Takes the arguments after the program name through one getopt_long pass, then settles the
// decoding options and reads the two positional arguments last. Problems it finds itself are
// thrown as error, which self_train_main turns into status 2.
self_options parse_self(int argc, char **argv) {
  // Codes for options without a short letter start at 256, above every character value, so they
  // cannot collide with codes such as 'q' in the same switch.
  enum { ROUNDS = 256, CONVERGED, USE_MASKED, START, KEEP_ROUNDS, CACHE, WRITE_MASKED, CHECK };
  static const std::vector<option> longs = with_decode_options({
      {"start", required_argument, nullptr, START},
      {"rounds", required_argument, nullptr, ROUNDS},
      {"converged", required_argument, nullptr, CONVERGED},
      {"use-masked", no_argument, nullptr, USE_MASKED},
      {"write-masked", required_argument, nullptr, WRITE_MASKED},
      {"keep-rounds", required_argument, nullptr, KEEP_ROUNDS},
      {"prediction-cache", required_argument, nullptr, CACHE},
      {"quiet", no_argument, nullptr, 'q'},
      {"check", no_argument, nullptr, CHECK}});
  // The arguments without --self, wherever it stood, after a program name.
  std::vector<char *> args = {const_cast<char *>("quorvane-train")};
  // Starts at 0, so argv must not hold a program name: it would count as a positional argument.
  // For example, --self g.fa out becomes quorvane-train g.fa out, three entries.
  for (int i = 0; i < argc; i++)
    if (strcmp(argv[i], "--self") != 0) args.push_back(argv[i]);
  // Counted before the closing null is added, since getopt_long expects the count without it.
  const int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  self_options o;
  optind = 0;  // also resets getopt's state, so the parser can run more than once
  // Keeps getopt from printing its own messages; bad options go through option_error below.
  opterr = 0;
  for (;;) {
    // The leading colon makes a missing value come back as ':' instead of '?', so the two cases
    // can be told apart.
    const int c = getopt_long(n, args.data(), ":j:q", longs.data(), nullptr);
    if (c == -1) break;
    switch (c) {
      case START: o.start = optarg; break;
      case ROUNDS: o.rounds = static_cast<int>(whole_option("--rounds", optarg, 0, 100)); break;
      case CONVERGED: o.converged = real_option("--converged", optarg, 0, 1); break;
      case USE_MASKED:
        // Soft-masked bases count as any other, in the decoding as in the estimation.
        o.use_masked = true;
        // decode_genome hands the decoder the soft-masked positions only when this factor differs
        // from 1.
        o.soft_mask_factor = 1;
        break;
      case WRITE_MASKED: o.write_masked = optarg; break;
      case KEEP_ROUNDS: o.keep_rounds = optarg; break;
      case CACHE: o.prediction_cache = optarg; break;
      case 'q': o.quiet = true; break;
      case CHECK: o.check = true; break;
      default:
        // Codes without a case above, such as 'j', are tried as decoding options first; what
        // read_decode_option does not take ends in option_error.
        if (!read_decode_option(c, o)) option_error(c, args.data());
    }
  }
  // Runs after the loop so that it sees the final values, whatever the order of the options.
  settle_decode_options(o);
  // getopt leaves optind at the first positional argument. With -q g.fa out, n is 4 and optind is
  // 2, which leaves the two required.
  if (n - optind != 2) throw error("needs a genome and an output base (--help for usage)");
  o.genome = args[static_cast<size_t>(optind)];
  o.output = args[static_cast<size_t>(optind) + 1];
  return o;
}

}  // namespace

// Passes on the status of self_train; an error or a failed allocation becomes a message on
// standard error and status 2. Other exception types are not caught here.
int self_train_main(int argc, char **argv) {
  try {
    // Help is looked for before parsing, so it works without the positional arguments and beside
    // options that would be refused. The match is exact, and an option's value of -h counts too.
    for (int i = 0; i < argc; i++)
      if (!strcmp(argv[i], "-h") || !strcmp(argv[i], "--help")) {
        fputs(SELF_USAGE, stdout);
        return 0;
      }
    const self_options o = parse_self(argc, argv);
    // Comes before self_train makes its work folder and output files, so that a signal during the
    // run finds the cleanup in place.
    remove_temporaries_on_signals();
    return self_train(o);
  } catch (const error &e) {
    fflush(stdout);
    fprintf(stderr, "quorvane-train: %s\n", e.msg.c_str());
    return 2;
  } catch (const std::bad_alloc &) {
    fprintf(stderr, "quorvane-train: out of memory\n");
    return 2;
  }
}
