/*
 * Checks how an argument list becomes a predict_options, which lists are refused and with what
 * exact message, and which settings output_settings reports for the header of the results. Every
 * case goes through the local parse helper, which stands in for main. The parser refuses by
 * raising, so the error cases read its text through error_of. The files named in the arguments are
 * not created here, so parsing has to work without opening them.
 */
#include "cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error_of.h"

namespace {

// Builds an argv as main would receive it: program name first, null pointer last. args is a copy
// owned by this call, and the argv pointers lead into its strings, so a result that kept such a
// pointer would dangle after the return.
predict_options parse(std::vector<std::string> args) {
  args.insert(args.begin(), "quorvane-predict");
  std::vector<char *> argv;
  // The pointers are taken after the insert above, which may move the strings. &a[0] gives the
  // writable char * that argv needs, which c_str() does not.
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  // The count comes from args, not argv, so it leaves out the closing null.
  return parse_command_line(static_cast<int>(args.size()), argv.data());
}

}  // namespace

TEST(PredictCli, DefaultsAndOptions) {
  predict_options o = parse({"--model", "fly", "g.fa"});
  EXPECT_EQ(o.output, "-");
  // --threads accepts only 1 to 1024, so 0 stands for the option not having been given.
  EXPECT_EQ(o.threads, 0);
  // This is 2 GiB. The LL matters: 2 << 30 does not fit a 32-bit int.
  EXPECT_EQ(o.max_memory, 2LL << 30);
  EXPECT_EQ(o.piece_length, DEFAULT_PIECE_LENGTH);
  EXPECT_EQ(o.overlap, DEFAULT_OVERLAP);
  // Mixes short and long names, and ends with a lone - that has to be taken as the input operand
  // rather than as an option.
  o = parse({"-m", "x/y", "-o", "a.gff3", "-p", "a.faa", "--gtf", "a.gtf", "--labels", "a.lab", "-j", "3",
             "--max-memory", "1500M", "--piece-length", "20000", "--overlap", "1000", "-q", "-"});
  EXPECT_EQ(o.model, "x/y");
  EXPECT_EQ(o.input, "-");
  EXPECT_EQ(o.proteins, "a.faa");
  EXPECT_EQ(o.gtf, "a.gtf");
  EXPECT_EQ(o.labels, "a.lab");
  EXPECT_EQ(o.threads, 3);
  EXPECT_EQ(o.max_memory, 1500LL << 20);
  EXPECT_EQ(o.piece_length, 20000);
  EXPECT_EQ(o.overlap, 1000);
  EXPECT_TRUE(o.quiet);
  // A short piece length takes a default overlap of a twentieth of it.
  EXPECT_EQ(parse({"-m", "fly", "--piece-length", "4000", "g.fa"}).overlap, 200);
  // The alignment filters: the reader's defaults, as the usage says; each option sets its own.
  const bam_filters defaults;
  // The expected usage lines are built from the values in bam_filters, so changing a default there
  // without changing the usage text fails here. The spacing inside each line counts as well.
  for (const std::string &said : {"--bam-min-mapq N      reads of lower mapping quality are ignored (default " +
                                      std::to_string(defaults.min_mapq) + ")",
                                  "--bam-min-intron-reads N  introns of fewer reads are dropped (default " +
                                      std::to_string(defaults.min_intron_reads) + ")",
                                  "--bam-max-intron N    longer skipped regions are not introns (default " +
                                      std::to_string(defaults.max_intron) + ")"})
    EXPECT_NE(std::string(USAGE).find(said), std::string::npos) << said;
  o = parse({"-m", "fly", "--bam-min-mapq", "7", "--bam-min-intron-reads", "3", "--bam-max-intron", "5000", "g.fa"});
  EXPECT_EQ(o.bam.min_mapq, 7);
  EXPECT_EQ(o.bam.min_intron_reads, 3);
  EXPECT_EQ(o.bam.max_intron, 5000);
  // No option was given for this one, so it must keep the reader's default while its neighbours
  // change.
  EXPECT_EQ(o.bam.min_intron, defaults.min_intron);
}

TEST(PredictCli, Errors) {
  struct cli_case {
    std::vector<std::string> args;
    std::string message;
  };
  // Messages are compared whole, so wording and quoting are part of what is tested. A short option
  // is reported under its long name: -j 0 complains about --threads. Limits are tried just
  // outside, as with 10000001 against 10000000, and an overlap equal to the piece length is
  // already too long. With g.fa and a bare --model, the missing argument is reported rather than
  // the missing model.
  const std::vector<cli_case> cases = {
      {{"--model", "fly"}, "no genome FASTA given (see --help)"},
      {{"g.fa"}, "--model: a model is required (see --list-models)"},
      {{"-m", "fly", "a.fa", "b.fa"}, "b.fa: one genome FASTA only (see --help)"},
      {{"-m", "fly", "-j", "0", "g.fa"}, "--threads needs a whole number from 1 to 1024, not '0'"},
      {{"-m", "fly", "-j", "two", "g.fa"}, "--threads needs a whole number from 1 to 1024, not 'two'"},
      {{"-m", "fly", "--piece-length", "10000001", "g.fa"}, "--piece-length needs a whole number from 1000 to 10000000, not '10000001'"},
      {{"-m", "fly", "--piece-length", "100", "g.fa"}, "--piece-length needs a whole number from 1000 to 10000000, not '100'"},
      {{"-m", "fly", "--piece-length", "1000", "--overlap", "1000", "g.fa"},
       "--overlap: 1000 must be shorter than the piece length 1000"},
      {{"-m", "fly", "--max-memory", "2T", "g.fa"}, "--max-memory needs a size in bytes such as 512M or 2G (K, M, G: KiB, MiB, GiB), not '2T'"},
      {{"-m", "fly", "--bogus", "g.fa"}, "--bogus: unknown option"},
      {{"-m", "fly", "-x", "g.fa"}, "-x: unknown option"},
      {{"g.fa", "--model"}, "--model: missing argument"},
      {{"-m", "fly", "--evidence-config", "w.cfg", "g.fa"},
       "--evidence-config: no evidence to weigh (give --hints, --bam or --protein-gff3)"},
      {{"-m", "fly", "--evidence-advisor", "e.adv", "g.fa"},
       "--evidence-advisor: no evidence to write (give --hints, --bam or --protein-gff3)"},
      {{"-m", "fly", "--evidence-signal-advisor", "o.adv", "g.fa"},
       "--evidence-signal-advisor: no evidence to write (give --hints, --bam or --protein-gff3)"},
      {{"-m", "fly", "--advisor", "a.adv", "--bam", "r.bam", "g.fa"},
       "--advisor: cannot be combined with --hints, --bam or --protein-gff3"},
      {{"-m", "fly", "--advisor", "a.adv", "--soft-mask", "0.5", "g.fa"}, "--advisor: cannot be combined with --soft-mask"},
      {{"-m", "fly", "--soft-mask", "0", "g.fa"}, "--soft-mask: 0 would forbid genes in soft-masked DNA; give a factor above 0"},
      // Empty numbers: strtod reads nothing and would give 0.
      {{"-m", "fly", "--min-posterior", "", "g.fa"}, "--min-posterior needs a number from 0 to 1, not ''"},
      {{"-m", "fly", "--soft-mask", "", "g.fa"}, "--soft-mask needs a number from 0 to 1, not ''"},
      {{"-m", "fly", "--posterior-temperature", "", "g.fa"}, "--posterior-temperature needs a number from 0.01 to 100, not ''"},
      {{"-m", "fly", "--min-posterior", "1.01", "g.fa"}, "--min-posterior needs a number from 0 to 1, not '1.01'"},
  };
  // A failure prints the last argument, which is often just g.fa; the expected message identifies
  // the case better.
  for (const cli_case &c : cases) EXPECT_EQ(error_of([&] { parse(c.args); }), c.message) << c.args.back();
}

// The header's lines of settings: every option that changes the GFF3 and
// none that does not (threads, memory, outputs); evidence one line a file, in
// byte order whatever the order given, a file named twice once; values
// quoted where a shell would need it and numbers as given.
TEST(PredictCli, OutputSettingsForTheHeader) {
  // args leaves out the program name, which parse adds. lines are in output order: the options
  // line first, then the evidence lines if there are any.
  struct settings_case {
    std::vector<std::string> args;
    std::vector<std::string> lines;
  };
  // The default lengths are written out as numbers rather than taken from the constants, so a
  // changed default shows up here as a changed header.
  const std::string pieces = " --piece-length 1000000 --overlap 100000";
  // Some settings follow from others: --min-posterior brings in --posteriors and its temperature,
  // and --advisor moves the soft-mask factor from 0.9 to 1. Giving --bam lists its filters even
  // where they are defaults. In byte order a space sorts before a hyphen, which puts "--bam r.bam"
  // ahead of "--bam-min-mapq". A quote inside a name closes the quoted text, adds an escaped quote
  // and opens it again; a newline becomes %0A, so a file name cannot break the header line in two.
  const std::vector<settings_case> cases = {
      {{"-m", "fly", "-j", "3", "--max-memory", "1G", "-o", "x.gff3", "--coding-track", "t", "g.fa"},
       {"options: --soft-mask 0.9" + pieces}},
      {{"-m", "fly", "--soft-mask", "1", "--piece-length", "20000", "g.fa"},
       {"options: --soft-mask 1 --piece-length 20000 --overlap 1000"}},
      {{"-m", "fly", "--posteriors", "g.fa"}, {"options: --soft-mask 0.9" + pieces + " --posteriors --posterior-temperature 1"}},
      {{"-m", "fly", "--min-posterior", "0.123456789", "--posterior-temperature", "1.5", "g.fa"},
       {"options: --soft-mask 0.9" + pieces + " --posteriors --posterior-temperature 1.5 --min-posterior 0.123456789"}},
      {{"-m", "fly", "--advisor", "my file's.adv", "--signal-advisor", "s.adv", "g.fa"},
       {"options: --soft-mask 1" + pieces + " --advisor 'my file'\\''s.adv' --signal-advisor s.adv"}},
      {{"-m", "fly", "--protein-gff3", "p.gff3", "--hints", "z.gff", "--hints", "a b.gff", "--hints", "z.gff", "g.fa"},
       {"options: --soft-mask 0.9" + pieces, "evidence: --evidence-config (shipped)", "evidence: --hints 'a b.gff'",
        "evidence: --hints z.gff", "evidence: --protein-gff3 p.gff3"}},
      {{"-m", "fly", "--bam", "r.bam", "--bam-min-mapq", "0", "--bam-noncanonical", "--evidence-config", "w.cfg",
        "--evidence-advisor", "e.adv", "g.fa"},
       {"options: --soft-mask 0.9" + pieces, "evidence: --bam r.bam",
        "evidence: --bam-min-mapq 0 --bam-min-intron-reads 1 --bam-max-intron 200000 --bam-noncanonical",
        "evidence: --evidence-config w.cfg"}},
      {{"-m", "fly", "--hints", std::string("new\nline.gff"), "g.fa"},
       {"options: --soft-mask 0.9" + pieces, "evidence: --evidence-config (shipped)", "evidence: --hints 'new%0Aline.gff'"}},
  };
  // Vectors are compared element by element, so a line out of order fails as a missing one does.
  // Every case ends in g.fa, so the trace prints the argument before it, which tells the cases
  // apart better; the index needs at least two arguments.
  for (const settings_case &c : cases) EXPECT_EQ(output_settings(parse(c.args)), c.lines) << c.args[c.args.size() - 2];
}
