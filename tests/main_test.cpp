// End-to-end runs of the engine on small hand-checked models: decoded labels,
// the result line, progress and zero-probability reporting, the label file,
// advisor evidence and the model assembly failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "main.h"
#include "run_helper.h"
#include "set_profile.h"

namespace {

const std::string one_level = "gccontent: all 0 100 :end\n";

// Order-0 table emitting only the given base.
std::string only(const std::string &name, char base) {
  std::string t = "table: " + name + " all 0\n";
  for (char b : std::string("ACGT")) t += std::string("  ") + b + (b == base ? " 1\n" : " 0\n");
  return t + ":end\n";
}

struct run_files {
  std::string dir;  // removed again before decode returns
  run_result r;
  std::string labels;  // the label file, "" when none was written
};

// Writes the model and the sequences to a fresh directory and runs the engine
// on them with the label file on, plus extra options and files.
run_files decode(const std::string &hmm, const std::string &tab, const std::string &fasta,
                 const std::vector<std::string> &extra = {}, const std::vector<std::pair<std::string, std::string>> &files = {}) {
  run_files f;
  temp_folder folder;
  f.dir = folder.path;
  write_file(f.dir + "/m.hmm", hmm);
  write_file(f.dir + "/m.tab", tab);
  write_file(f.dir + "/s.fa", fasta);
  for (const auto &p : files) write_file(f.dir + "/" + p.first, p.second);
  std::vector<std::string> args = {"-l"};
  for (const std::string &e : extra) args.push_back(e);
  for (const char *name : {"/m.hmm", "/m.tab", "/s.fa", "/out"}) args.push_back(f.dir + name);
  f.r = run_engine(args, f.dir);
  f.labels = read_file(f.dir + "/out.label");
  return f;
}

std::string result_line(double log_value) {
  char buf[100];
  snprintf(buf, sizeof buf, "\nResult log value: %f\n", log_value);
  return buf;
}

// One label record for a sequence shorter than 60 labels.
std::string label_record(const std::string &name, const std::string &labels) {
  std::string r = name + "\n        1";
  for (size_t i = 0; i < labels.size(); i++) {
    if (i % 10 == 0) r += " ";
    r += labels[i];
  }
  return r + "\n";
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

bool ends_with(const std::string &text, const std::string &tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Two A states: a prefers A, b prefers T.
const std::string two_state_hmm = R"(state a A x a_tab
state b A i b_tab
start a sa
start b sb
transition a a aa
transition a b ab
transition b b bb
transition b a ba
)";
const std::string two_state_tab = one_level + R"(frequency: sa 0.6 * :end
frequency: sb 0.4 * :end
frequency: aa 0.9 * :end
frequency: ab 0.1 * :end
frequency: bb 0.8 * :end
frequency: ba 0.2 * :end
table: a_tab all 0 A 0.7 C 0.1 G 0.1 T 0.1 :end
table: b_tab all 0 A 0.1 C 0.1 G 0.1 T 0.7 :end
)";

}  // namespace

// Column 0 is entered like a segment: the first base takes start(f) x edge(f, a),
// best through f = a (0.6 x 0.9 beats 0.4 x 0.2). Best path of AATT: a a b b.
TEST(Decode, TwoStateModelBestPathByHand) {
  run_files f = decode(two_state_hmm, two_state_tab, ">s\nAATT\n");
  EXPECT_EQ(f.r.status, 0) << f.r.err;
  double p = (0.6 * 0.9 * 0.7) * (0.9 * 0.7) * (0.1 * 0.7) * (0.8 * 0.7);
  EXPECT_TRUE(contains(f.r.err, result_line(std::log(p)))) << f.r.err;
  EXPECT_EQ(f.labels, label_record(">s", "xxii"));
  EXPECT_TRUE(contains(f.r.err, "Quorvane HMM engine.\n>s\n"));
  EXPECT_TRUE(contains(f.r.err, "\rTotal time for this sequence 0min 0s"));
  EXPECT_EQ(f.r.out, "");
}

// Composites: ig emits only T, every substate one base only, so the segment
// boundaries are forced and the probability is a short hand product.
TEST(Decode, CompositeSegmentsByHand) {
  const std::string ig_edges =
      "state ig A x ig_tab\nstart ig\ntransition ig ig half\ntransition ig c1 half\n";
  struct composite_case {
    const char *what;
    std::string hmm, tab, seq, labels;
    double p;
  };
  const std::vector<composite_case> cases = {
      // m = 1, period 3, g 0.5: L[1] = 0.5 after normalization; 6 bases = L[1] x g.
      {"m = 1: every length from the tail", ig_edges + "state run C len c1\nstate c1 A i c_tab\ntransition c1 ig\n",
       one_level + "frequency: half 0.5 * :end\n" + "distribution: len * period: 3 g: 0.5 m: 1 minus: 0 1 :end\n" +
           only("ig_tab", 'T') + only("c_tab", 'G'),
       "GGGGGGTT", "iiiiiixx", 0.5 * (0.5 * 0.5) * 0.5},
      // Three substates entered at c1, leaving from c0: the segment of six bases
      // runs c1 c2 c0 c1 c2 c0 and is traced back along the cycle.
      {"three substates: the label cycle",
       ig_edges + "state cds C len c0 c1 c2\nstate c0 A 0 c0_tab\nstate c1 A 1 c1_tab\nstate c2 A 2 c2_tab\n"
                  "transition c0 ig\n",
       one_level + "frequency: half 0.5 * :end\n" + "distribution: len * period: 3 g: 0 m: 2 minus: 0 1 1 :end\n" +
           only("ig_tab", 'T') + only("c0_tab", 'G') + only("c1_tab", 'A') + only("c2_tab", 'C'),
       "TACGACGT", "x120120x", 0.5 * 0.5 * 0.5},
      // A signal of two bases at positions 1-2, entered from column 0.
      {"signal at the very start",
       "state ig A x ig_tab\nstate sig B ba sig_prof\nstart ig\n"
       "transition ig ig half\ntransition ig sig half\ntransition sig ig\n",
       one_level + "frequency: half 0.5 * :end\n" + only("ig_tab", 'T') + "profile: sig_prof * length: 2 string: 1 AG :end\n",
       "AGTT", "baxx", 0.5 * 0.5},
  };
  for (const composite_case &c : cases) {
    SCOPED_TRACE(c.what);
    run_files f = decode(c.hmm, c.tab, ">s\n" + c.seq + "\n");
    EXPECT_EQ(f.r.status, 0) << f.r.err;
    EXPECT_TRUE(contains(f.r.err, result_line(std::log(c.p)))) << f.r.err;
    EXPECT_EQ(f.labels, label_record(">s", c.labels));
  }
}

// Equal candidates: the later in-edge, the longer segment, the tail value and
// the higher end state win. Run without normalization so every weight is
// exact and the ties are exact; the controls show the labels tell the
// candidates apart.
TEST(Decode, TiesGoToLaterEdgeLongerSegmentHigherState) {
  const std::string emits_a = only("a_tab", 'A');
  const std::string pq = "state z A x z_tab\nstart z\nstate p A k a_tab\nstate q A l a_tab\n";
  const std::string tab_pq = one_level + emits_a + only("z_tab", 'T');
  // z -> p -> c (one position each) against z -> c (two positions); the edge
  // z -> p has weight 0.5, so one position of p costs as much as half of L.
  const std::string zpc = "state z A x z_tab\nstart z\nstate p A k a_tab\nstate run C len c\nstate c A i a_tab\n"
                          "transition z p half\ntransition z c\ntransition p c\n";
  const std::string tab_zpc = one_level + "frequency: half 0.5 * :end\n" + emits_a + only("z_tab", 'T');
  struct tie_case {
    const char *what;
    std::string hmm, tab, seq, labels;
  };
  const std::vector<tie_case> cases = {
      {"in-edges p then q: q is later", pq + "state r A x a_tab\ntransition z p\ntransition z q\n"
                                             "transition p r\ntransition q r\n",
       tab_pq, "AA", "lx"},
      {"in-edges q then p: p is later", pq + "state r A x a_tab\ntransition z p\ntransition z q\n"
                                             "transition q r\ntransition p r\n",
       tab_pq, "AA", "kx"},
      {"end states p, q: q has the higher index", pq + "transition z p\ntransition z q\n", tab_pq, "A", "l"},
      {"end states q, p: p has the higher index",
       "state z A x z_tab\nstart z\nstate q A l a_tab\nstate p A k a_tab\ntransition z p\ntransition z q\n", tab_pq,
       "A", "k"},
      {"explicit lengths 1 and 2 tie: the longer wins", zpc,
       tab_zpc + "distribution: len * period: 1 g: 0 m: 3 minus: 0 0.5 0.25 0.25 :end\n", "AA", "ii"},
      {"control: length 1 better", zpc, tab_zpc + "distribution: len * period: 1 g: 0 m: 3 minus: 0 0.5 0.2 0.25 :end\n",
       "AA", "ki"},
      {"explicit length 1 ties the m-period value: the tail value wins", zpc,
       tab_zpc + "distribution: len * period: 1 g: 0 m: 2 minus: 0 0.5 0.25 :end\n", "AA", "ii"},
      {"control: explicit length better", zpc,
       tab_zpc + "distribution: len * period: 1 g: 0 m: 2 minus: 0 0.5 0.2 :end\n", "AA", "ki"},
      {"exactly m periods ties the tail extension: the extension wins", zpc,
       tab_zpc + "distribution: len * period: 1 g: 0.5 m: 1 minus: 0 0.5 :end\n", "AA", "ii"},
      {"control: tail extension worse", zpc, tab_zpc + "distribution: len * period: 1 g: 0.4 m: 1 minus: 0 0.5 :end\n",
       "AA", "ki"},
  };
  for (const tie_case &c : cases) {
    SCOPED_TRACE(c.what);
    run_files f = decode(c.hmm, c.tab, ">s\n" + c.seq + "\n", {"-n"});
    EXPECT_EQ(f.r.status, 0) << f.r.err;
    EXPECT_EQ(f.labels, label_record(">s", c.labels));
  }
}

// No state emits C: the second record has no path. Its labels are all x, the
// last position with a non-zero state is reported, and the run ends with 1.
TEST(Decode, SequenceWithoutPath) {
  const std::string hmm = "state a A x a_tab\nstart a\ntransition a a\n";
  const std::string tab = one_level + only("a_tab", 'A');
  run_files f = decode(hmm, tab, ">good\nAAA\n>bad\nAACAA\n>none\nCA\n");
  EXPECT_EQ(f.r.status, 1);
  EXPECT_EQ(f.labels, label_record(">good", "xxx") + label_record(">bad", "xxxxx") + label_record(">none", "xx"));
  EXPECT_TRUE(contains(f.r.err, ">bad\n\nLast non-zero position 2\nProbability 0!\n")) << f.r.err;
  EXPECT_TRUE(contains(f.r.err, ">none\n\nLast non-zero position 0\nProbability 0!\n")) << f.r.err;
  EXPECT_TRUE(contains(f.r.err, result_line(0.0)));
  EXPECT_TRUE(ends_with(f.r.err, "\nThere were 2 sequences with 0 probability\n")) << f.r.err;
}

TEST(Decode, ProgressLineEveryFiveHundredPositions) {
  const std::string hmm = "state a A x a_tab\nstart a\ntransition a a\n";
  const std::string tab = one_level + "table: a_tab all 0 A 1 C 1 G 1 T 1 :end\n";
  const std::string line = " Expected time: 0min               ";
  struct progress_case {
    int length;
    std::vector<int> percents;
  };
  for (const progress_case &c : std::vector<progress_case>{{499, {}}, {1000, {50, 100}}, {1499, {33, 66}}}) {
    SCOPED_TRACE(c.length);
    run_files f = decode(hmm, tab, ">s\n" + std::string(c.length, 'A') + "\n");
    EXPECT_EQ(f.r.status, 0);
    std::string expected = ">s\n";
    for (int p : c.percents) expected += "\rProgress: " + std::to_string(p) + "%" + line;
    expected += "\rTotal time for this sequence 0min 0s";
    EXPECT_TRUE(contains(f.r.err, expected)) << f.r.err;
    size_t count = 0;
    for (size_t at = f.r.err.find("Progress"); at != std::string::npos; at = f.r.err.find("Progress", at + 1)) count++;
    EXPECT_EQ(count, c.percents.size());
  }
}

TEST(Decode, LabelFileLinesOfSixtyInBlocksOfTen) {
  const std::string hmm = "state a A x a_tab\nstate b A i a_tab\nstart a\nstart b\ntransition a a\ntransition b b\n";
  const std::string tab = one_level + "table: a_tab all 0 A 1 C 1 G 1 T 1 :end\n";
  run_files f = decode(hmm, tab, ">short one\n" + std::string(25, 'A') + "\n>long\n" + std::string(130, 'C') + "\n");
  EXPECT_EQ(f.r.status, 0);
  // Two states with equal values everywhere: the higher index, b, ends every path.
  const std::string ten(10, 'i');
  EXPECT_EQ(f.labels, ">short one\n        1 " + ten + " " + ten + " iiiii\n" + ">long\n        1 " + ten + " " + ten +
                          " " + ten + " " + ten + " " + ten + " " + ten + "\n       61 " + ten + " " + ten + " " + ten +
                          " " + ten + " " + ten + " " + ten + "\n      121 " + ten + "\n");
}

// Evidence that every position is intergenic turns a a b b into a a a a:
// each position now carries the factor 0.5 for x, or 0.5 / 18 for i.
TEST(Decode, AdvisorEvidenceChangesThePath) {
  const std::string advice = ">s\nprofiles:\n0: x :end\n:end\ndefault: 0 0.5\n-1\n";
  run_files f = decode(two_state_hmm, two_state_tab, ">s\nAATT\n", {"-a", "adv"}, {{"adv", advice}});
  EXPECT_EQ(f.r.status, 0) << f.r.err;
  EXPECT_EQ(f.labels, label_record(">s", "xxxx"));
  double p = (0.6 * 0.9 * 0.7) * (0.9 * 0.7) * (0.9 * 0.1) * (0.9 * 0.1) * std::pow(0.5, 4);
  EXPECT_TRUE(contains(f.r.err, result_line(std::log(p)))) << f.r.err;

  // An explicit entry at the last position: i there, x elsewhere.
  const std::string advice2 = ">s\nprofiles:\n0: x :end\n1: i :end\n:end\ndefault: 0 0.5\n3 1 0.99\n";
  f = decode(two_state_hmm, two_state_tab, ">s\nAATT\n", {"-a", "adv"}, {{"adv", advice2}});
  EXPECT_EQ(f.r.status, 0) << f.r.err;
  EXPECT_EQ(f.labels, label_record(">s", "xxxi"));
}

TEST(Decode, AdvisorRecordNamesMustMatch) {
  const std::string advice = ">s\nprofiles:\n0: x :end\n:end\ndefault: 0 0.5\n-1\n>t\nprofiles:\n0: x :end\n:end\n"
                             "default: 0 0.5\n-1\n";
  struct mismatch_case {
    const char *option, *message, *labels;
  };
  for (const mismatch_case &c : std::vector<mismatch_case>{
           {"-a", "Sequence names mismatch in advisor and sequence files >u >t\n", "xxxx"},
           {"-o", "Sequence names mismatch in 'other advisor' and sequence files >u >t\n", "xxii"}}) {
    SCOPED_TRACE(c.option);
    run_files f = decode(two_state_hmm, two_state_tab, ">s\nAATT\n>u\nAA\n", {c.option, "adv"}, {{"adv", advice}});
    EXPECT_EQ(f.r.status, 2);
    EXPECT_TRUE(ends_with(f.r.err, c.message)) << f.r.err;
    // The record before the mismatch was written (the other advisor has no
    // label of this model, so it leaves the path alone).
    EXPECT_EQ(f.labels, label_record(">s", c.labels));
  }
}

TEST(Decode, FastaWithoutRecordsAndEmptyRecord) {
  run_files f = decode(two_state_hmm, two_state_tab, "");
  EXPECT_EQ(f.r.status, 0) << f.r.err;
  EXPECT_EQ(f.labels, "");
  f = decode(two_state_hmm, two_state_tab, ">s\nAATT\n>empty\n>t\nAA\n");
  EXPECT_EQ(f.r.status, 2);
  EXPECT_TRUE(ends_with(f.r.err, "\nSequence >empty has no bases\n")) << f.r.err;
  EXPECT_EQ(f.labels, label_record(">s", "xxii"));
}

// A gzip FASTA (here `gzip` of ">s\nAATT\n") is named as such, not as an overlong header.
TEST(Decode, GzipFastaIsNamed) {
  const std::string gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xb3\x2b\xe6\x72\x74\x0c\x09\xe1\x02\x00"
                       "\x75\xce\xf2\x9a\x08\x00\x00\x00",
                       28);
  run_files f = decode(two_state_hmm, two_state_tab, gz);
  EXPECT_EQ(f.r.status, 2);
  EXPECT_TRUE(ends_with(f.r.err, "\nThe FASTA file is gzip-compressed: this program reads plain FASTA only "
                                 "(decompress it, or run quorvane-predict, which reads gzip)\n"))
      << f.r.err;
  EXPECT_EQ(f.labels, "");
}

// Every assembly failure ends the run with its message and status 2.
TEST(Decode, ModelAssemblyFailures) {
  const std::string tab = one_level + "frequency: zero 0 * :end\n" + only("t0", 'A') +
                          "table: t4 all 4 :end\n"
                          "distribution: len * period: 3 g: 0 m: 1 minus: 0 1 :end\n"
                          "profile: prof * length: 3 string: 1 ATG :end\n";
  const std::string base = "state a A x t0\nstart a\n";
  struct assembly_case {
    const char *what;
    std::string hmm, message;
  };
  const std::vector<assembly_case> cases = {
      {"undefined state", base + "transition a ghost\n", "State ghost was used but not defined\n"},
      {"undefined states are checked before label lengths", "state s B bb prof\n" + base + "transition a ghost\n",
       "State ghost was used but not defined\n"},
      {"substate of type B", base + "state cds C len c1\nstate c1 B 012 prof\n",
       "Substate c1 of state cds does not have type A\n"},
      {"undefined substate", base + "state cds C len c1\n", "Substate c1 of state cds does not have type A\n"},
      {"signal label length", base + "state s B bbbbb prof\n", "B-type state s has wrong length of label\n"},
      {"composite shorter than the order", base + "state cds C len c1\nstate c1 A 0 t4\n",
       "C-type state c1 has value of m*period (1*3)\nsmaller than order 4\n\n"},
      {"composite without substates", base + "state cds C len\n", "State of type C without substates cds\n"},
      {"edge into a composite", base + "state cds C len c1\nstate c1 A 0 t0\ntransition a cds\n",
       "Edge incident to C-type state\n"},
      {"duplicate edge", base + "state b A x t0\ntransition a b\ntransition b a\ntransition a b\n",
       "Duplicate transition from a to b\n"},
      {"duplicate edge found before a later composite edge",
       base + "state cds C len c1\nstate c1 A 0 t0\ntransition a a\ntransition a a\ntransition a cds\n",
       "Duplicate transition from a to a\n"},
      {"composite edge found before a later duplicate",
       base + "state cds C len c1\nstate c1 A 0 t0\ntransition a cds\ntransition a a\ntransition a a\n",
       "Edge incident to C-type state\n"},
      {"no start weight", "state a A x t0\n", "Start probabilities should have non-zero sum\n"},
      {"zero start weight", "state a A x t0\nstart a zero\n", "Start probabilities should have non-zero sum\n"},
      {"start on a composite only", "state a A x t0\nstate cds C len c1\nstate c1 A 0 t0\nstart cds\n",
       "Start probabilities should have non-zero sum\n"},
  };
  for (const assembly_case &c : cases) {
    SCOPED_TRACE(c.what);
    run_files f = decode(c.hmm, tab, ">s\nAA\n");
    EXPECT_EQ(f.r.status, 2);
    EXPECT_TRUE(ends_with(f.r.err, "Quorvane HMM engine.\n" + c.message)) << f.r.err;
  }
}

// Lost output or input must never pass for success: each write or read error
// ends the run with exit status 2 and names the file and the system's reason.
// The example model finds genes in its sequence, so every format has text to
// write; each output is larger than the file size limit used.
TEST(FileErrors, WriteAndReadErrorsNameTheFileAndTheReason) {
  temp_folder dir;
  const std::string hmm = QUORVANE_EXAMPLES "/gene.hmm", tab = QUORVANE_EXAMPLES "/gene.tab",
                    fasta = QUORVANE_EXAMPLES "/example.fa";
  const bool have_dev_full = file_exists("/dev/full");
  struct io_case {
    const char *what;
    std::string option;     // output switch, or "-a"/"-o" with the folder as advisor
    std::string hmm, tab, fasta;
    std::string full_file;  // made a link to /dev/full; "" for the file size limit
    std::string message;
  };
  const std::string too_large = " could not be written: File too large";
  const std::string no_space = " could not be written: No space left on device";
  const std::string is_dir = dir.path + " could not be read: Is a directory";
  std::vector<io_case> cases = {
      {"GTF over the size limit", "-t", hmm, tab, fasta, "", "File " + (dir / "out.gtf") + too_large},
      {"label file over the size limit", "-l", hmm, tab, fasta, "", "File " + (dir / "out.label") + too_large},
      {"EMBL over the size limit", "-e", hmm, tab, fasta, "", "File " + (dir / "outexample.embl") + too_large},
      {"GenBank over the size limit", "-g", hmm, tab, fasta, "", "File " + (dir / "outexample.genbank") + too_large},
      {"Artemis EMBL over the size limit", "-E", hmm, tab, fasta, "",
       "File " + (dir / "outexample.a_embl") + too_large},
      {"folder as FASTA file", "-t", hmm, tab, dir.path, "", "File " + is_dir},
      {"folder as HMM file", "-t", dir.path, tab, fasta, "", "File " + is_dir},
      {"folder as table file", "-t", hmm, dir.path, fasta, "", "File " + is_dir},
      {"folder as advisor file", "-a", hmm, tab, fasta, "", "File " + is_dir},
      {"folder as other advisor file", "-o", hmm, tab, fasta, "", "File " + is_dir},
  };
  if (have_dev_full) {
    cases.push_back({"GTF on a full disk", "-t", hmm, tab, fasta, "out.gtf", "File " + (dir / "out.gtf") + no_space});
    cases.push_back(
        {"label file on a full disk", "-l", hmm, tab, fasta, "out.label", "File " + (dir / "out.label") + no_space});
    for (const char *ext : {"embl", "genbank", "a_embl"}) {
      const std::string file = std::string("outexample.") + ext;
      cases.push_back({"gene file on a full disk", ext[0] == 'e' ? "-e" : ext[0] == 'g' ? "-g" : "-E", hmm, tab,
                       fasta, file, "File " + (dir / file) + no_space});
    }
  }
  for (const io_case &c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + c.full_file);
    std::vector<std::string> args = {c.option};
    if (c.option == "-a" || c.option == "-o") args.push_back(dir.path);
    for (const std::string &a : {c.hmm, c.tab, c.fasta, dir / "out"}) args.push_back(a);
    run_setting how;
    if (c.full_file.empty()) {
      how.file_size_limit = 200;
    } else {
      remove((dir / c.full_file).c_str());
      ASSERT_EQ(symlink("/dev/full", (dir / c.full_file).c_str()), 0);
    }
    run_result r = run_engine(args, how);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(last_line(r.err), c.message) << r.err;
  }
  if (!have_dev_full) GTEST_SKIP() << "no /dev/full: only the file size limit was tried";
}

namespace {

// A tiny random model with evidence from both advisor files, decoded without
// normalization (-n) so that every weight is used as written, and scored here
// from the same numbers without the engine.
struct advised_case {
  std::string hmm, tab, fasta, advice, other_advice;
  double best = minus_infinity, second = minus_infinity;  // second: best with other labels
  std::string labels;
};

// Label sets of an advisor profile and one value per set; a label in no set
// shares what the sets leave among the other true labels.
struct evidence_profile {
  std::vector<std::string> sets;
  double factor(const std::vector<double> &v, char label) const {
    double sum = 0;
    int named = 0;
    for (size_t k = 0; k < sets.size(); k++) {
      sum += v[k];
      named += static_cast<int>(sets[k].size());
      if (sets[k].find(label) != std::string::npos) return v[k] / sets[k].size();
    }
    return (1 - sum) / (TRUE_LAB_NUM - named);
  }
};

advised_case make_advised_case(unsigned seed, int n) {
  std::mt19937 rng(seed);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto text = [](double v) {
    char buf[40];
    snprintf(buf, sizeof buf, "%.17g", v);
    return std::string(buf);
  };
  advised_case c;
  // States: ig and ex emit one base (labels x, i), sig a signal of two bases
  // (labels d a), run a composite of one substate r0 (label 0) whose length
  // has explicit values for 1 and 2 bases and a geometric tail.
  enum { IG, EX, SIG, R0, STATES };
  const char *names[STATES] = {"ig", "ex", "sig", "r0"};
  const std::string labels[STATES] = {"x", "i", "da", "0"};
  double T[STATES][4];
  c.tab = one_level;
  for (int s : {IG, EX, R0}) {
    c.tab += std::string("table: ") + names[s] + "_tab all 0";
    for (int b = 0; b < 4; b++) c.tab += std::string(" ") + "ACGT"[b] + " " + text(T[s][b] = uniform(0.05, 1));
    c.tab += " :end\n";
  }
  const double len1 = uniform(0.1, 1), len2 = uniform(0.1, 1), tail = uniform(0.1, 0.9);
  c.tab += "distribution: run_len * period: 1 g: " + text(tail) + " m: 2 minus: 0 " + text(len1) + " " + text(len2) +
           " :end\n";
  std::string pattern;
  for (int k = 0; k < 2; k++) pattern += "ACGT"[rng() % 4];
  // Some matrix weights are 0: windows that miss both the string and the
  // matrix score the external item alone.
  double pwm[2][4];
  const double w_string = uniform(0.1, 1), w_pwm = uniform(0.1, 1), w_ext = uniform(0.1, 1);
  const int offset = static_cast<int>(rng() % 4) - 1;
  c.tab += "profile: sig_prof * length: 2 string: " + text(w_string) + " " + pattern + " pwm: " + text(w_pwm);
  for (int k = 0; k < 2; k++)
    for (int b = 0; b < 4; b++) c.tab += std::string(" ") + "ACGT"[b] + " " + std::to_string(k) + " " + text(pwm[k][b] = rng() % 3 ? uniform(0, 1) : 0);
  c.tab += " :end external: " + text(w_ext) + " d " + std::to_string(offset) + " :end\n";

  c.hmm = "state ig A x ig_tab\nstate ex A i ex_tab\nstate sig B da sig_prof\nstate run C run_len r0\n"
          "state r0 A 0 r0_tab\n";
  double start[STATES] = {uniform(0.1, 1), rng() % 2 ? uniform(0.1, 1) : 0, rng() % 2 ? uniform(0.1, 1) : 0, 0};
  double edge[STATES][STATES] = {};
  for (int f = 0; f < STATES; f++)
    for (int t = 0; t < STATES; t++)
      if ((f == IG && t == IG) || (!(f == R0 && t == R0) && rng() % 5 < 3)) edge[f][t] = uniform(0.05, 1);
  for (int s = 0; s < STATES; s++)
    if (start[s] > 0) {
      c.tab += "frequency: start_" + std::string(names[s]) + " " + text(start[s]) + " * :end\n";
      c.hmm += std::string("start ") + names[s] + " start_" + names[s] + "\n";
    }
  for (int f = 0; f < STATES; f++)
    for (int t = 0; t < STATES; t++)
      if (edge[f][t] > 0) {
        const std::string freq = std::string(names[f]) + "_" + names[t];
        c.tab += "frequency: " + freq + " " + text(edge[f][t]) + " * :end\n";
        c.hmm += std::string("transition ") + names[f] + " " + names[t] + " " + freq + "\n";
      }

  // The sequence and one line of evidence per position in each advisor file.
  std::string seq;
  for (int i = 0; i < n; i++) seq += "ACGT"[rng() % 4];
  c.fasta = ">s\n" + seq + "\n";
  const evidence_profile primary[2] = {{{"x", "id"}}, {{"0", "a"}}};
  const evidence_profile other[2] = {{{"d", "x"}}, {{"0a"}}};
  std::vector<std::vector<double>> P(n + 2, std::vector<double>(128, 1.0));  // [position][label]
  std::vector<double> O(n + 2, 1.0);  // other evidence for d; 1 outside positions 1..n
  c.advice = ">s\nprofiles:\n0: x id :end\n1: 0 a :end\n:end\nnodefault:\n";
  c.other_advice = ">s\nprofiles:\n0: d x :end\n1: 0a :end\n:end\nnodefault:\n";
  for (int i = 1; i <= n; i++) {
    int k = static_cast<int>(rng() % 2);
    std::vector<double> v;
    for (size_t j = 0; j < primary[k].sets.size(); j++) v.push_back(uniform(0.05, 0.45));
    c.advice += std::to_string(k);
    for (double x : v) c.advice += " " + text(x);
    c.advice += "\n";
    for (const std::string &l : labels)
      for (char ch : l) P[i][static_cast<int>(ch)] = primary[k].factor(v, ch);
    k = static_cast<int>(rng() % 2);
    v.clear();
    for (size_t j = 0; j < other[k].sets.size(); j++) v.push_back(uniform(0.05, 0.45));
    c.other_advice += std::to_string(k);
    for (double x : v) c.other_advice += " " + text(x);
    c.other_advice += "\n";
    O[i] = other[k].factor(v, 'd');
  }

  // Every path: a start state before position 1, then segments through the edges.
  auto base = [&](int pos) { return static_cast<int>(strchr("ACGT", seq[pos - 1]) - "ACGT"); };
  std::string path(n, '?');
  std::function<void(int, int, double)> extend = [&](int pos, int s, double score) {
    if (pos == n) {
      if (score > c.best) {
        if (path != c.labels) c.second = c.best;
        c.best = score;
        c.labels = path;
      } else if (score > c.second && path != c.labels) {
        c.second = score;
      }
      return;
    }
    for (int t = 0; t < STATES; t++) {
      if (edge[s][t] == 0) continue;
      double v = score + std::log(edge[s][t]);
      if (t == SIG) {
        if (pos + 2 > n) continue;
        const int first = pos + 1;
        double str = w_string, pw = w_pwm;
        for (int k = 0; k < 2; k++) {
          str *= "ACGT"[base(first + k)] == pattern[k] ? 1 : 0;
          pw *= pwm[k][base(first + k)];
        }
        const int at = first + offset;
        const double ext = w_ext * (at >= 1 && at <= n ? O[at] : 1.0);
        v += std::log(std::max(str, std::max(pw, ext)));
        for (int k = 0; k < 2; k++) {
          v += std::log(P[first + k][static_cast<int>(labels[SIG][k])]);
          path[first + k - 1] = labels[SIG][k];
        }
        extend(pos + 2, t, v);
      } else {
        // A composite segment may take any length; the others one base.
        for (int len = 1; pos + len <= n && (len == 1 || t == R0); len++) {
          const int p = pos + len;
          v += std::log(T[t][base(p)] * P[p][static_cast<int>(labels[t][0])]);
          path[p - 1] = labels[t][0];
          double length = t != R0 ? 1 : len == 1 ? len1 : len2 * std::pow(tail, len - 2);
          extend(p, t, v + std::log(length));
        }
      }
    }
  };
  for (int s = 0; s < STATES; s++)
    if (start[s] > 0) extend(0, s, std::log(start[s]));
  return c;
}

}  // namespace

// With both advisor files the decoder's best path and its log value are the
// best of an exhaustive enumeration of every label path, scored here with the
// evidence of both files (signal items read the other advisor at their offset).
TEST(Decode, AdvisorsMatchExhaustiveEnumeration) {
  int compared_labels = 0;
  for (unsigned seed = 1; seed <= 12; seed++) {
    SCOPED_TRACE(seed);
    const int n = 6 + static_cast<int>(seed % 3);
    advised_case c = make_advised_case(seed, n);
    ASSERT_GT(c.best, minus_infinity);
    run_files f = decode(c.hmm, c.tab, c.fasta, {"-n", "-a", "adv", "-o", "other"},
                         {{"adv", c.advice}, {"other", c.other_advice}});
    ASSERT_EQ(f.r.status, 0) << f.r.err;
    const size_t at = f.r.err.find("Result log value: ");
    ASSERT_NE(at, std::string::npos) << f.r.err;
    EXPECT_NEAR(std::stod(f.r.err.substr(at + 18)), c.best, 1e-5) << c.hmm << c.tab;
    // Labels only where no other labelling comes close.
    if (c.best - c.second > 1e-6) {
      EXPECT_EQ(f.labels, label_record(">s", c.labels)) << c.hmm << c.tab;
      compared_labels++;
    }
  }
  EXPECT_GE(compared_labels, 8);
}
