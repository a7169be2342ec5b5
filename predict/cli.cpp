/*
 * Turns the command line into a predict_options value, and such a value back into text.
 * parse_command_line first collects the options in a getopt loop, then checks the combinations
 * that no single option can judge, and last lets settle_decode_options finish the decoding
 * settings. output_settings takes the finished value and describes it in lines that do not depend
 * on the order in which evidence was given, writing file names through shell_word and real numbers
 * through shortest.
 */
#include "cli.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "option_values.h"
#include "shared.h"

// The defaults and ranges in this text are typed by hand: the 1, 1 and 200000 of the BAM options
// repeat the initial values in bam_filters, and the ranges repeat the bounds passed in
// parse_command_line. A change in one place needs the same change in the other.
const char *const USAGE =
    "Usage: quorvane-predict --model NAME|PATH [options] GENOME.fa[.gz]|-\n"
    "Predicts genes in every record of a genome (plain or gzip FASTA, - for standard input).\n"
    "\n"
    "  -m, --model NAME|PATH     a shipped model by name (see --list-models), the path\n"
    "                            prefix of a .hmm/.tab pair, the path of either file or\n"
    "                            a folder holding one model\n"
    "      --list-models         print the shipped models and where they were found\n"
    "  -o, --output FILE         GFF3 output (default: standard output)\n"
    "  -p, --proteins FILE       protein FASTA output\n"
    "      --gtf FILE            GTF output in the engine's layout, genome coordinates\n"
    "      --labels FILE         label file of every decoded piece\n"
    "      --advisor FILE        primary advisor file, positions in record coordinates\n"
    "      --signal-advisor FILE other advisor file (signal evidence), record coordinates\n"
    "      --hints FILE          GFF hints (intron, exon, exonpart, CDS, CDSpart, start,\n"
    "                            stop; mult= and src= attributes); repeatable\n"
    "      --bam FILE            spliced read alignments (BAM, CRAM or SAM): introns and\n"
    "                            coverage; repeatable\n"
    "      --bam-min-mapq N      reads of lower mapping quality are ignored (default 1)\n"
    "      --bam-min-intron-reads N  introns of fewer reads are dropped (default 1)\n"
    "      --bam-max-intron N    longer skipped regions are not introns (default 200000)\n"
    "      --bam-noncanonical    keep introns without a GT-AG, GC-AG or AT-AC motif\n"
    "      --protein-gff3 FILE   protein spliced alignments as GFF3 (CDS parts and\n"
    "                            introns); repeatable\n"
    "      --soft-mask X         factor on the coding labels of each soft-masked (lower-case)\n"
    "                            base, above 0 and at most 1; 1 decodes lower case as upper\n"
    "                            case (default 0.9; not with --advisor)\n"
    "      --evidence-config FILE  weights of the evidence (default: the shipped ones)\n"
    "      --evidence-advisor FILE  write the advisor records that the evidence stands\n"
    "                            for, one per decoded piece (for checking)\n"
    "      --evidence-signal-advisor FILE  the same for the splice-site evidence that\n"
    "                            the model's splice windows read (quorvane -o)\n"
"      --posteriors          fill the GFF3 score column with posterior probabilities\n"
    "                            under the model and its evidence: of each exon and CDS\n"
    "                            part, intron (intron lines are then written), mRNA\n"
    "                            (exactly this transcript) and gene (its transcript)\n"
    "      --min-posterior P     leave out genes whose transcript has a posterior\n"
    "                            probability below P (0 to 1; implies --posteriors)\n"
    "      --posterior-temperature T  take every probability to the power 1/T for\n"
    "                            the posteriors (default 1; docs/POSTERIORS.md)\n"
    "      --coding-track PREFIX  write the probability that each base is coding as\n"
    "                            bedGraph, PREFIX.plus.bedgraph and PREFIX.minus.bedgraph\n"
    "  -j, --threads N           decoding threads (default: the processors this process may\n"
    "                            use, fewer when --max-memory would be exceeded)\n"
    "      --max-memory SIZE     memory bound for the default thread count, e.g. 1500M, 4G\n"
    "                            (default 2G)\n"
    "      --piece-length N      bases decoded at once, 1000 to 10000000 (default 1000000)\n"
    "      --overlap N           bases shared by neighbouring pieces (default 100000, or a\n"
    "                            twentieth of the piece length when that is not longer)\n"
    "  -q, --quiet               no progress or merge diagnostics on standard error\n"
    "  -h, --help                this text\n"
    "  -V, --version             the version\n"
    "\n"
    "The whole genome is checked before decoding; standard input or a pipe is copied to\n"
    "$TMPDIR (default /tmp) for that. Output files appear only when the run succeeds; an\n"
    "interrupted run removes its temporary files. Exit status: 0 success, 1 some piece\n"
    "had probability 0 (its outputs are written), 2 an error.\n";

// Inside the loop a repeated option overwrites its earlier value, except --hints, --bam and
// --protein-gff3, which collect files in a list. Rules between options wait until the loop is
// done, so they hold in whatever order the options were typed.
predict_options parse_command_line(int argc, char **argv) {
  enum {
    // Starting at 256 keeps these codes clear of the short option letters, which come back from
    // the same getopt_long call. Codes that with_decode_options brings in meet the same switch, so
    // they must differ from these as well.
    LIST_MODELS = 256, GTF, LABELS, ADVISOR, SIGNAL_ADVISOR,
    HINTS, BAM, BAM_MIN_MAPQ, BAM_MIN_INTRON_READS, BAM_MAX_INTRON, BAM_NONCANONICAL, PROTEIN_GFF3,
    EVIDENCE_CONFIG, EVIDENCE_ADVISOR, EVIDENCE_SIGNAL_ADVISOR, SOFT_MASK, POSTERIORS, MIN_POSTERIOR, POSTERIOR_TEMPERATURE,
    CODING_TRACK
  };
  // getopt_long finds the end of its table by an entry of zeros. The list written here has none,
  // so the vector that with_decode_options returns must end with one.
  static const std::vector<option> longs = with_decode_options({
      {"model", required_argument, nullptr, 'm'},
      {"list-models", no_argument, nullptr, LIST_MODELS},
      {"output", required_argument, nullptr, 'o'},
      {"proteins", required_argument, nullptr, 'p'},
      {"gtf", required_argument, nullptr, GTF},
      {"labels", required_argument, nullptr, LABELS},
      {"advisor", required_argument, nullptr, ADVISOR},
      {"signal-advisor", required_argument, nullptr, SIGNAL_ADVISOR},
      {"hints", required_argument, nullptr, HINTS},
      {"bam", required_argument, nullptr, BAM},
      {"bam-min-mapq", required_argument, nullptr, BAM_MIN_MAPQ},
      {"bam-min-intron-reads", required_argument, nullptr, BAM_MIN_INTRON_READS},
      {"bam-max-intron", required_argument, nullptr, BAM_MAX_INTRON},
      {"bam-noncanonical", no_argument, nullptr, BAM_NONCANONICAL},
      {"protein-gff3", required_argument, nullptr, PROTEIN_GFF3},
      {"soft-mask", required_argument, nullptr, SOFT_MASK},
      {"evidence-config", required_argument, nullptr, EVIDENCE_CONFIG},
      {"evidence-advisor", required_argument, nullptr, EVIDENCE_ADVISOR},
      {"evidence-signal-advisor", required_argument, nullptr, EVIDENCE_SIGNAL_ADVISOR},
      {"posteriors", no_argument, nullptr, POSTERIORS},
      {"min-posterior", required_argument, nullptr, MIN_POSTERIOR},
      {"posterior-temperature", required_argument, nullptr, POSTERIOR_TEMPERATURE},
      {"coding-track", required_argument, nullptr, CODING_TRACK},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'}});
  predict_options o;
  bool soft_mask_given = false;
  optind = 0;  // also resets getopt's state, so the parser can run more than once
  // Silences getopt's own messages. The leading colon in the option string below makes a missing
  // argument come back as ':' and an unknown option as '?', so that option_error receives the two
  // as different codes.
  opterr = 0;
  for (;;) {
    int c = getopt_long(argc, argv, ":m:o:p:j:qhV", longs.data(), nullptr);
    if (c == -1) break;
    switch (c) {
      case 'm': o.model = optarg; break;
      case LIST_MODELS: o.list_models = true; break;
      case 'o': o.output = optarg; break;
      case 'p': o.proteins = optarg; break;
      case GTF: o.gtf = optarg; break;
      case LABELS: o.labels = optarg; break;
      case ADVISOR: o.advisor = optarg; break;
      case SIGNAL_ADVISOR: o.signal_advisor = optarg; break;
      case HINTS: o.hints.push_back(optarg); break;
      case BAM: o.bams.push_back(optarg); break;
      // Mapping quality is a single byte in an alignment record, hence the limit of 255. Since
      // read_bam skips reads below the minimum, 0 keeps all qualities and the default 1 drops just
      // those of quality 0.
      case BAM_MIN_MAPQ: o.bam.min_mapq = static_cast<int>(whole_option("--bam-min-mapq", optarg, 0, 255)); break;
      case BAM_MIN_INTRON_READS:
        o.bam.min_intron_reads = static_cast<int>(whole_option("--bam-min-intron-reads", optarg, 1, 1000000000));
        break;
      case BAM_MAX_INTRON:
        // The upper bound is the largest 32-bit int, so a value within the range survives the cast
        // unchanged.
        o.bam.max_intron = static_cast<int>(whole_option("--bam-max-intron", optarg, 1, 2147483647));
        break;
      case BAM_NONCANONICAL: o.bam_noncanonical = true; break;
      case PROTEIN_GFF3: o.protein_gff3.push_back(optarg); break;
      case SOFT_MASK:
        o.soft_mask_factor = real_option("--soft-mask", optarg, 0, 1);
        // The range above has 0 as its lower end, so 0 gets a refusal of its own that gives the
        // reason.
        if (o.soft_mask_factor == 0) throw error("--soft-mask: 0 would forbid genes in soft-masked DNA; give a factor above 0");
        // Kept apart from the value, because a typed 0.9 cannot be told from the default 0.9, and
        // only the typed one conflicts with --advisor.
        soft_mask_given = true;
        break;
      case EVIDENCE_CONFIG: o.evidence_config = optarg; break;
      case EVIDENCE_ADVISOR: o.evidence_advisor = optarg; break;
      case EVIDENCE_SIGNAL_ADVISOR: o.evidence_signal_advisor = optarg; break;
      case POSTERIORS: o.posteriors = true; break;
      case MIN_POSTERIOR:
        o.min_posterior = real_option("--min-posterior", optarg, 0, 1);
        // The filter compares posteriors, so they are switched on here, even when P is 0.
        o.posteriors = true;
        break;
      case POSTERIOR_TEMPERATURE:
        // The exponent is 1/T: T = 2 takes square roots and T = 0.01 the hundredth power. A lower
        // bound above 0 keeps the division defined.
        o.posterior_temperature = real_option("--posterior-temperature", optarg, 0.01, 100);
        break;
      case CODING_TRACK: o.coding_track = optarg; break;
      case 'q': o.quiet = true; break;
      case 'h': o.help = true; break;
      case 'V': o.version = true; break;
      default:
        // Codes without a case above are offered to read_decode_option first; what it declines is
        // reported as a bad option.
        if (!read_decode_option(c, o)) option_error(c, argv);
    }
  }
  // These requests need neither genome nor model, so they leave before the checks. The caller must
  // test the three flags first, since input is still unset and the decoding options are not
  // settled.
  if (o.help || o.version || o.list_models) return o;
  // By default getopt_long moves operands behind the options, so argv[optind] is the genome even
  // if it was typed first; a lone "-" counts as an operand too. Given a.fa b.fa, the error below
  // names b.fa.
  if (optind == argc) throw error("no genome FASTA given (see --help)");
  if (argc - optind > 1) throw error("%s: one genome FASTA only (see --help)", argv[optind + 1]);
  o.input = argv[optind];
  if (o.model.empty()) throw error("--model: a model is required (see --list-models)");
  // True when at least one evidence file was given; --signal-advisor does not count.
  const bool evidence = !o.hints.empty() || !o.bams.empty() || !o.protein_gff3.empty();
  if (!o.advisor.empty() && evidence) throw error("--advisor: cannot be combined with --hints, --bam or --protein-gff3");
  // An advisor file stands for all the advice of a run, soft-masking included.
  if (!o.advisor.empty()) {
    // A typed --soft-mask 1 passes, as it asks for what the next line sets anyway. Without the
    // option, the default 0.9 becomes 1 here, and output_settings then prints 1.
    if (soft_mask_given && o.soft_mask_factor != 1) throw error("--advisor: cannot be combined with --soft-mask");
    o.soft_mask_factor = 1;
  }
  // Weights or an advisor file of evidence that is not there: a run that
  // silently ignored them would look like one that used them.
  if (!evidence && !o.evidence_config.empty())
    throw error("--evidence-config: no evidence to weigh (give --hints, --bam or --protein-gff3)");
  if (!evidence && !o.evidence_advisor.empty())
    throw error("--evidence-advisor: no evidence to write (give --hints, --bam or --protein-gff3)");
  if (!evidence && !o.evidence_signal_advisor.empty())
    throw error("--evidence-signal-advisor: no evidence to write (give --hints, --bam or --protein-gff3)");
  // Comes after the loop because one default can hang on another option: the overlap depends on
  // the piece length, and --piece-length may be typed last.
  settle_decode_options(o);
  return o;
}

namespace {

// A value as a shell reads it: bare when plain, else in single quotes;
// control characters as %XX so that the comment stays one line.
std::string shell_word(const std::string &v) {
  std::string out;
  // An empty value counts as not plain, so it appears as '' and does not vanish from the line.
  bool plain = !v.empty();
  // With a signed char, bytes above 127 would be negative: they would pass the c < 32 test below
  // and be invalid arguments for isalnum.
  for (unsigned char c : v) {
    if (c < 32 || c == 127) {
      plain = false;
      // Room for the percent sign, two digits and the terminator; a tab gives %09.
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
      continue;
    }
    // strchr would also find the terminating NUL of its list, but a NUL byte has already gone
    // through the branch above.
    plain = plain && (isalnum(c) || strchr("+-./:=@_,%", c) != nullptr);
    // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'. The quote is not in the plain list, so the
    // outer pair is sure to be added.
    out += c == '\'' ? std::string("'\\''") : std::string(1, static_cast<char>(c));
  }
  return plain ? out : "'" + out + "'";
}

// The shortest decimal that reads back as x.
std::string shortest(double x) {
  char text[32];
  // A finite double always survives 17 significant digits, so the last round needs no fallback.
  // 0.9 stops at one digit; 0.125 passes through 0.1 and 0.12 and stops at three.
  for (int digits = 1; digits <= 17; digits++) {
    snprintf(text, sizeof text, "%.*g", digits, x);
    if (strtod(text, nullptr) == x) break;
  }
  return text;
}

}  // namespace

// Expects options that parse_command_line has settled, since piece length and overlap are printed
// as they stand. Thread count, memory bound and output names do not appear.
std::vector<std::string> output_settings(const predict_options &o) {
  std::string options = "options: --soft-mask " + shortest(o.soft_mask_factor) + " --piece-length " +
                        std::to_string(o.piece_length) + " --overlap " + std::to_string(o.overlap);
  if (!o.advisor.empty()) options += " --advisor " + shell_word(o.advisor);
  if (!o.signal_advisor.empty()) options += " --signal-advisor " + shell_word(o.signal_advisor);
  if (o.posteriors) options += " --posteriors --posterior-temperature " + shortest(o.posterior_temperature);
  // With P = 0 no gene falls below the limit, so only the --posteriors it switched on is printed.
  if (o.min_posterior > 0) options += " --min-posterior " + shortest(o.min_posterior);
  std::vector<std::string> evidence;
  // The pairs hold pointers to the three lists, so o must stay alive during the loop, but no list
  // is copied.
  for (const auto &kind : {std::make_pair("--hints ", &o.hints), std::make_pair("--bam ", &o.bams),
                           std::make_pair("--protein-gff3 ", &o.protein_gff3)})
    for (const std::string &f : *kind.second)
      evidence.push_back("evidence: " + std::string(kind.first) + shell_word(f));
  // The list is non-empty here exactly when an evidence file was given. The bare (shipped) cannot
  // be mistaken for a file of that name, because shell_word would put its parentheses in quotes.
  if (!evidence.empty())
    evidence.push_back("evidence: --evidence-config " +
                       (o.evidence_config.empty() ? std::string("(shipped)") : shell_word(o.evidence_config)));
  if (!o.bams.empty())
    evidence.push_back("evidence: --bam-min-mapq " + std::to_string(o.bam.min_mapq) + " --bam-min-intron-reads " +
                       std::to_string(o.bam.min_intron_reads) + " --bam-max-intron " +
                       std::to_string(o.bam.max_intron) + (o.bam_noncanonical ? " --bam-noncanonical" : ""));
  // Sorting must come before unique, which drops only neighbouring repeats: hints given as b, a, b
  // yield one line for a and one for b.
  std::sort(evidence.begin(), evidence.end());
  evidence.erase(std::unique(evidence.begin(), evidence.end()), evidence.end());
  // Added after the sort, because "options:" would otherwise land behind the "evidence:" lines.
  // The result therefore has at least this one line.
  evidence.insert(evidence.begin(), options);
  return evidence;
}
