/*
 * Turns the trainer's settings into one table of options, each row pairing its usage text with a
 * function that parses text into a train_options record and one that prints the value back.
 * Setting, validating, recognising and documenting options are all loops over that table, so a new
 * option needs a record member and one row. Each option is checked alone when it is set;
 * conditions between options are tested in check_options, which has to run after the last one is
 * set. The width functions at the top round the requested window widths to codon boundaries when
 * alignment is on.
 */
#include "train_options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "option_values.h"
#include "shared.h"

namespace {

// The width nearest want that is r modulo 3 and not negative; the smaller of two.
int nearest_width(int want, int r) {
  // The remainder of a negative number is negative or zero in C++, so 3 is added before the second
  // modulo; below is then the largest width not above want with remainder r. For want 3 and r 1 it
  // is 1.
  int below = want - ((want - r) % 3 + 3) % 3;
  // A negative candidate moves up one codon: want 1 and r 2 give -1, hence 2. Otherwise the closer
  // neighbour wins: want 3 and r 1 choose between 1 and 4 and give 4. The result can therefore
  // exceed the requested width by one, as 90 with r 1 gives 91.
  return below < 0 || (below + 3) - want < want - below ? below + 3 : below;
}

}  // namespace

// With alignment the width is a multiple of 3, so the window after the start codon ends on a codon
// boundary: a request of 4 gives 3, one of 5 gives 6.
int window_sizes::start_coding() const { return align ? nearest_width(start_down, 0) : start_down; }
// Phase k leaves k bases of an unfinished codon before the intron, so the width is k modulo 3 and
// the window opens on a codon's first base. The default request of 3 gives 3, 4 and 2 for phases
// 0, 1 and 2.
int window_sizes::donor_exon_of(int k) const { return align ? nearest_width(donor_exon, k) : donor_exon; }
// The bases after the acceptor first complete the codon begun before the intron, so k plus this
// width is a multiple of 3. The default request of 1 gives 0, 2 and 1 for phases 0, 1 and 2; a
// width of 0 is possible only with alignment, since the option itself starts at 1.
int window_sizes::acceptor_exon_of(int k) const {
  return align ? nearest_width(acceptor_exon, (3 - k) % 3) : acceptor_exon;
}

// Without a tail the explicit lengths are the limit, 40 by default; with one, the tail's end
// replaces it. check_options compares --intron-split with this value.
int short_intron_max(const train_options &o) { return o.intron_tail > 0 ? o.intron_tail : o.intron_m; }

namespace {

// Callers narrow the result to int, so the upper bound of a row must fit one; the largest in the
// table is 100000000.
long whole_value(const char *flag, const char *text, long lo, long hi) {
  return static_cast<long>(whole_option(flag, text, lo, hi));
}

// There is no finite upper limit here; an option that needs one is tested in check_options.
double real_value(const char *flag, const char *text, double lo) {
  return real_option(flag, text, lo, HUGE_VAL);
}

// Seventeen significant digits restore the same double when read back, which validation relies on;
// the short form is for people reading the usage text.
std::string real_text(double v, bool exact) {
  char buf[64];
  snprintf(buf, sizeof buf, exact ? "%.17g" : "%g", v);
  return buf;
}

// One option: its usage text (without the default), how its value is set
// from text and shown as text (exact: every digit, for the validation).
struct option_def {
  // show must produce text that set accepts and that restores the same value, because
  // check_options passes one to the other. An option stored inverted, like --inner-stops, has to
  // invert in both.
  const char *flag;
  const char *usage;
  std::function<void(train_options &, const char *)> set;
  std::function<std::string(const train_options &, bool exact)> show;
};

using int_field = std::function<int &(train_options &)>;
using real_field = std::function<double &(train_options &)>;

// The field function returns a reference, so one accessor serves for writing and reading. It takes
// a non-const record, hence the const_cast in show, which only reads through it. The lambdas copy
// what they capture because they outlive this call.
option_def whole(const char *flag, const char *usage, int_field field, long lo, long hi) {
  return {flag, usage, [=](train_options &o, const char *t) { field(o) = static_cast<int>(whole_value(flag, t, lo, hi)); },
          [=](const train_options &o, bool) { return std::to_string(field(const_cast<train_options &>(o))); }};
}

option_def real(const char *flag, const char *usage, real_field field, double lo) {
  return {flag, usage, [=](train_options &o, const char *t) { field(o) = real_value(flag, t, lo); },
          [=](const train_options &o, bool exact) { return real_text(field(const_cast<train_options &>(o)), exact); }};
}

// A switch given as 0 or 1.
option_def flag(const char *flag, const char *usage, std::function<bool &(train_options &)> field) {
  return {flag, usage, [=](train_options &o, const char *t) { field(o) = whole_value(flag, t, 0, 1) == 1; },
          [=](const train_options &o, bool) { return std::string(field(const_cast<train_options &>(o)) ? "1" : "0"); }};
}

// Comma-separated whole numbers into several fields.
option_def list(const char *flag, const char *usage, std::vector<int_field> fields, long lo, long hi) {
  // All numbers of a list share the one range lo to hi; fields needing different ranges need
  // separate options.
  auto set = [=](train_options &o, const char *text) {
    std::string s(text);
    size_t pos = 0;
    for (size_t i = 0; i < fields.size(); i++) {
      size_t comma = s.find(',', pos);
      // A comma must follow each number except the last, so both too few and too many are caught.
      // With two fields, "6" fails at the first for lack of a comma and "6,3,1" at the second for
      // having one.
      if ((i + 1 == fields.size()) != (comma == std::string::npos))
        throw error("%s needs %zu comma-separated numbers, not '%s'", flag, fields.size(), text);
      // For the last number comma is npos, and substr then takes the rest of the text.
      fields[i](o) = static_cast<int>(whole_value(flag, s.substr(pos, comma - pos).c_str(), lo, hi));
      pos = comma + 1;
    }
  };
  auto show = [=](const train_options &o, bool) {
    std::string s;
    for (const auto &f : fields) s += (s.empty() ? "" : ",") + std::to_string(f(const_cast<train_options &>(o)));
    return s;
  };
  return {flag, usage, set, show};
}

// The return type is spelled out because a lambda would otherwise return a copy, and set would
// change that instead of the record. Nested members such as w.start_up work too.
#define FIELD(x) [](train_options &o) -> decltype(o.x) & { return o.x; }

// Every option in the order of the usage text.
const std::vector<option_def> &options() {
  // Built on the first call and shared afterwards. Row order also decides which option is reported
  // when several values are out of range, since validation stops at the first error.
  static const std::vector<option_def> table = {
      whole("--coding-order", "--coding-order K       order of the codon-position tables", FIELD(coding_order), 0, 8),
      whole("--intron-order", "--intron-order K       order of the intron tables", FIELD(intron_order), 0, 8),
      whole("--intergenic-order", "--intergenic-order K   order of the intergenic table", FIELD(intergenic_order), 0,
            8),
      real("--pseudo",
           "--pseudo X             pseudocount: weight of the lower-order estimate in every\n"
           "                         table context, added to profile, length and edge counts",
           FIELD(pseudo), 0),
      real("--coding-prior",
           "--coding-prior X       weight of the lower-order estimate in the coding tables;\n"
           "                         below 0: the pseudocount",
           FIELD(coding_prior), -1),
      whole("--gc-levels", "--gc-levels N          number of gc-content levels, split at quantiles", FIELD(gc_levels),
            1, 10),
      real("--gc-prior", "--gc-prior X           weight of the all-level table in each level's table",
           FIELD(gc_prior), 0),
      list("--exon-m",
           "--exon-m S,I,N,T       explicit lengths in codons of single, initial, internal and\n"
           "                         terminal exons; longer ones get a geometric tail",
           {FIELD(single_m), FIELD(initial_m), FIELD(internal_m), FIELD(terminal_m)}, 1, 3000),
      whole("--intron-m", "--intron-m N           explicit intron interior lengths in bases", FIELD(intron_m), 1, 9000),
      whole("--intron-tail",
            "--intron-tail N        interior lengths up to N are short introns, with a\n"
            "                         geometric tail beyond --intron-m; 0: none",
            FIELD(intron_tail), 0, 100000),
      whole("--intron-split",
            "--intron-split N       longer interiors up to N take a second self-looping\n"
            "                         intron state beside that of the longest; 0: none",
            FIELD(intron_split), 0, 10000000),
      // Whole numbers held as a real.
      {"--smooth", "--smooth W             half-width of the length smoothing kernel",
       [](train_options &o, const char *t) { o.smooth = static_cast<double>(whole_value("--smooth", t, 0, 100)); },
       [](const train_options &o, bool exact) { return real_text(o.smooth, exact); }},
      real("--intergenic-mean", "--intergenic-mean L    mean length of intergenic regions", FIELD(intergenic_mean), 2),
      real("--partial", "--partial X            weight of a sequence beginning inside a gene", FIELD(partial), 0),
      list("--start-flank", "--start-flank U,D      bases before the start codon, coding bases after it",
           {FIELD(w.start_up), FIELD(w.start_down)}, 0, 90),
      list("--stop-flank", "--stop-flank D         bases after the stop codon", {FIELD(w.stop_down)}, 0, 90),
      list("--donor-flank", "--donor-flank E,I      exon bases before GT, intron bases after it",
           {FIELD(w.donor_exon), FIELD(w.donor_intron)}, 1, 90),
      list("--acceptor-flank", "--acceptor-flank I,E   intron bases before AG, exon bases after it",
           {FIELD(w.acceptor_intron), FIELD(w.acceptor_exon)}, 1, 90),
      // Flags given as 0 or 1; --inner-stops 1 turns the codon alignment off.
      {"--inner-stops",
       "--inner-stops 0|1      1: allow stop codons inside predicted proteins (no codon-\n"
       "                         aligned windows, one intron track per phase)",
       [](train_options &o, const char *t) { o.w.align = whole_value("--inner-stops", t, 0, 1) == 0; },
       [](const train_options &o, bool) { return std::string(o.w.align ? "0" : "1"); }},
      flag("--rare-short-introns",
           "--rare-short-introns 0|1  1: explicit short-intron lengths also on the intron\n"
           "                         tracks after T, TA and TG (slower decoding)",
           FIELD(rare_short_introns)),
      flag("--gc-donors",
           "--gc-donors 0|1        1: donors GC as well as GT (GC-AG introns), weighted by\n"
           "                         their share of the training introns",
           FIELD(w.gc_donors)),
      list("--signal-order",
           "--signal-order D,A,S   order of the chain along the donor, acceptor and start\n"
           "                         windows, each base given the bases before it",
           {FIELD(donor_order), FIELD(acceptor_order), FIELD(start_order)}, 0, 3),
      real("--signal-prior", "--signal-prior X       weight of the next lower order in those chains",
           FIELD(signal_prior), 0),
      whole("--upstream",
            "--upstream L           a stretch of mean length L before each start codon with a\n"
            "                         table of its own, counted from the L bases before each\n"
            "                         gene; 0: none",
            FIELD(upstream), 0, 100000000),
      whole("--downstream", "--downstream L         the same after each stop codon", FIELD(downstream), 0, 100000000),
      real("--long-intron-prior",
           "--long-intron-prior X  long introns read a table of their own: their counts plus\n"
           "                         X times the all-intron table's values; 0: shared",
           FIELD(long_intron_prior), 0),
      real("--end-partial",
           "--end-partial X        weight of a sequence ending inside a gene (against 1\n"
           "                         outside genes); 0: the path may end in any state",
           FIELD(end_partial), 0),
      real("--splice-evidence",
           "--splice-evidence W    donor and acceptor windows also read the evidence of\n"
           "                         their site (quorvane-predict: 1 where an intron is\n"
           "                         supported, else 0): a supported site scores at least\n"
           "                         W, whatever its bases; below 1; 0: none",
           FIELD(splice_evidence), 0),
  };
  return table;
}

#undef FIELD

}  // namespace

bool is_option(const std::string &flag) {
  for (const auto &d : options())
    if (flag == d.flag) return true;
  return false;
}

bool set_option(train_options &o, const std::string &flag, const char *text) {
  for (const auto &d : options())
    if (flag == d.flag) {
      d.set(o, text);
      return true;
    }
  return false;
}

void check_options(const train_options &o) {
  // Each value read back through its option: the same ranges and messages.
  train_options copy = o;
  // The exact text matters: 1.9999999 for --intergenic-mean would print as 2 in the short form and
  // pass its lower bound of 2. The values go into a copy, so the caller's record stays untouched.
  for (const auto &d : options()) d.set(copy, d.show(o, true).c_str());
  // The table can only give an inclusive lower bound, so the exclusive upper limit is tested here.
  if (o.splice_evidence >= 1) throw error("--splice-evidence: %g is not below 1", o.splice_evidence);
  // Conditions between options wait until here so that the command line may give them in any
  // order. With --intron-m 40, a tail of 40 is refused and 41 accepted.
  if (o.intron_tail != 0 && o.intron_tail <= o.intron_m) throw error("--intron-tail needs 0 or a length above --intron-m");
  // The medium introns start where the short ones end, so the split must leave them at least one
  // length: with a tail of 200 it has to be 201 or more, without one it is measured against
  // --intron-m.
  if (o.intron_split != 0 && o.intron_split <= short_intron_max(o))
    throw error("--intron-split needs 0 or a length above the short introns");
}

std::string options_usage() {
  // A fresh record holds the member initialisers, so the defaults shown follow any change made
  // there.
  const train_options defaults;
  std::string s;
  for (const auto &d : options()) s += std::string("  ") + d.usage + " [" + d.show(defaults, false) + "]\n";
  return s;
}
