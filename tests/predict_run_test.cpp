// End-to-end runs of quorvane-predict with the fly model on a 26 kb fixture
// of two fly regions (soft-masked as downloaded), with short pieces so that
// every run cuts records and joins genes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "genome_decoder.h"
#include "pieces.h"
#include "run.h"
#include "fasta_text.h"
#include "run_helper.h"
#include "terminal_screen.h"

namespace {

const std::string fixture = QUORVANE_EXAMPLES "/fly/chr2R_regions.fa";
const std::string fly = QUORVANE_MODELS "/fly/fly";
// Three short records: enough where no piece needs joining.
const std::string three_genes = QUORVANE_EXAMPLES "/fly/genes.fa";
// Short pieces: the 20 kb record becomes six pieces, the 6 kb one two.
const std::vector<std::string> short_pieces = {"--piece-length", "4000", "--overlap", "600"};

std::string predict_cmd(const std::vector<std::string> &args) {
  std::string cmd = shell_quote(QUORVANE_PREDICT_BIN);
  for (const std::string &a : args) cmd += " " + shell_quote(a);
  return cmd;
}

run_result predict(std::vector<std::string> args, bool pieces = true) {
  if (pieces) args.insert(args.end(), short_pieces.begin(), short_pieces.end());
  return sh(predict_cmd(args));
}

// Runs quorvane-predict with standard error on a terminal of the given width
// (standard input and output /dev/null); returns what reached the terminal,
// its line ends as written ("\r\n" back to "\n").
std::string on_terminal(const std::vector<std::string> &args, int columns) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "<no terminal>";
  const std::string tty = ptsname(master);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master, TIOCSWINSZ, &size);
  std::vector<std::string> argv_text = {QUORVANE_PREDICT_BIN};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &a : argv_text) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int slave = open(tty.c_str(), O_RDWR), null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(slave, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  waitpid(pid, nullptr, 0);
  close(master);
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

size_t count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) n++;
  return n;
}

}  // namespace

// The contract of the pieces: the genes equal, gene for gene, those of the
// engine on a FASTA of the very same pieces (its GTF after the engine's own
// piece merge), and the labels equal the engine's label file.
TEST(PredictRun, GenesEqualTheEngineOnTheSamePieces) {
  const std::string dir = temp_dir();
  write_file(dir + "/pieces.fa", pieces_fasta(fixture, 4000, 600));
  run_result e = sh("cd " + shell_quote(dir) + " && " + shell_quote(QUORVANE_BIN) + " -l -t " +
                    shell_quote(fly + ".hmm") + " " + shell_quote(fly + ".tab") + " pieces.fa engine");
  ASSERT_EQ(e.status, 0) << e.err;
  run_result p = predict({"-q", "--model", fly, fixture, "-o", dir + "/out.gff3", "--gtf", dir + "/out.gtf",
                          "--labels", dir + "/out.label"});
  ASSERT_EQ(p.status, 0) << p.err;
  const std::string gtf = read_file(dir + "/out.gtf");
  EXPECT_EQ(gtf, read_file(dir + "/engine.gtf"));
  EXPECT_EQ(read_file(dir + "/out.label"), read_file(dir + "/engine.label"));
  // The run found genes, one of them joined across pieces: it lies in no
  // single piece of its record.
  std::map<std::string, long long> lengths;
  for (const fasta_entry &e : read_fasta(fixture)) lengths[first_word(e.header)] = e.bases.size();
  std::map<std::string, std::pair<long long, long long>> extent;  // by transcript: first and last base
  std::istringstream lines(gtf);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (f.size() < 9) continue;
    const std::string id = f[0] + " " + f[8].substr(f[8].find("transcript_id"));
    auto it = extent.emplace(id, std::make_pair(std::stoll(f[3]), std::stoll(f[4]))).first;
    it->second.first = std::min(it->second.first, std::stoll(f[3]));
    it->second.second = std::max(it->second.second, std::stoll(f[4]));
  }
  EXPECT_GE(extent.size(), 3u);
  int joined = 0;
  for (const auto &g : extent) {
    bool inside_one = false;
    for (const piece &pc : plan_pieces(lengths.at(first_word(g.first)), 4000, 600))
      inside_one = inside_one || (pc.from <= g.second.first && g.second.second <= pc.to);
    joined += !inside_one;
  }
  EXPECT_GE(joined, 1);
  // The GFF3 holds the same genes: one gene line per GTF transcript.
  std::set<std::string> transcripts;
  for (size_t at = gtf.find("transcript_id"); at != std::string::npos; at = gtf.find("transcript_id", at + 1))
    transcripts.insert(gtf.substr(at, gtf.find(';', at) - at));
  EXPECT_EQ(count(read_file(dir + "/out.gff3"), "\tgene\t"), transcripts.size());
  EXPECT_EQ(p.out, "");
}

// Every output is byte-identical for every thread count, for gzip and plain
// input, for soft-masked and upper-case input and for standard input.
TEST(PredictRun, OutputsIndependentOfThreadsCompressionAndCase) {
  const std::string dir = temp_dir();
  const std::string upper = upper_case_fasta(fixture);
  write_file(dir + "/upper.fa", upper);
  ASSERT_NE(upper, read_file(fixture)) << "the fixture should be soft-masked";
  ASSERT_EQ(sh("gzip -c " + shell_quote(fixture) + " >" + shell_quote(dir + "/genome.fa.gz")).status, 0);

  auto outputs = [&](const std::string &tag, std::vector<std::string> args) {
    args.insert(args.end(), {"-q", "--model", "fly", "-p", dir + "/" + tag + ".faa", "--gtf", dir + "/" + tag + ".gtf",
                             "--labels", dir + "/" + tag + ".label"});
    run_result r = predict(args);
    EXPECT_EQ(r.status, 0) << tag << r.err;
    return r.out + "\n---\n" + read_file(dir + "/" + tag + ".faa") + "\n---\n" + read_file(dir + "/" + tag + ".gtf") +
           "\n---\n" + read_file(dir + "/" + tag + ".label");
  };
  const std::string reference = outputs("j1", {fixture, "-j", "1"});
  EXPECT_NE(count(reference, "\tgene\t"), 0u);
  EXPECT_EQ(outputs("j2", {fixture, "-j", "2"}), reference);
  EXPECT_EQ(outputs("j3", {fixture, "--threads", "3"}), reference);
  EXPECT_EQ(outputs("gz", {dir + "/genome.fa.gz", "-j", "2"}), reference);
  EXPECT_EQ(outputs("upper", {dir + "/upper.fa", "-j", "3"}), reference);
  run_result in = sh("gzip -c " + shell_quote(fixture) + " | " +
                     predict_cmd({"-q", "--model", "fly", "-", "--piece-length", "4000", "--overlap", "600"}));
  EXPECT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(in.out, reference.substr(0, reference.find("\n---\n")));
}

// Lower case at --soft-mask 1 decodes exactly as upper case on a genome long
// enough for many pieces (300 kb of fly DNA, 9.5% soft-masked as
// downloaded): every base lowered, the download's own case and upper case
// give the same GFF3 and proteins byte for byte, and so does upper case at
// the default factor. At the default factor the download's case is read
// through the soft-masking advice alone: the engine given the same pieces
// and the advisor file written decodes the same genes.
TEST(PredictRun, LowerCaseAtFactorOneDecodesAsUpperCase) {
  const temp_folder dir;
  ASSERT_EQ(sh("gzip -dc " + shell_quote(QUORVANE_TEST_DATA "/fly_chr2R_6500001-6800000.fa.gz") + " >" +
               shell_quote(dir / "shipped.fa"))
                .status,
            0);
  const std::string shipped = read_file(dir / "shipped.fa");
  std::string lower = shipped;
  for (size_t at = lower.find('\n'); at < lower.size(); at++) lower[at] = static_cast<char>(tolower(static_cast<unsigned char>(lower[at])));
  write_file(dir / "lower.fa", lower);
  write_file(dir / "upper.fa", upper_case_fasta(dir / "shipped.fa"));
  const size_t soft = static_cast<size_t>(std::count_if(shipped.begin(), shipped.end(), [](char c) { return islower(static_cast<unsigned char>(c)); }));
  ASSERT_GT(soft, shipped.size() / 20) << "the download should be soft-masked";

  const std::vector<std::string> pieces = {"--piece-length", "50000", "--overlap", "5000", "-j", "2"};
  auto outputs = [&](const std::string &genome, const std::vector<std::string> &factor) {
    std::vector<std::string> args = {"-q", "--model", "fly", dir / genome, "-o", dir / "out.gff3", "-p", dir / "out.faa"};
    args.insert(args.end(), factor.begin(), factor.end());
    args.insert(args.end(), pieces.begin(), pieces.end());
    const run_result r = sh(predict_cmd(args));
    EXPECT_EQ(r.status, 0) << genome << r.err;
    return std::make_pair(read_file(dir / "out.gff3"), read_file(dir / "out.faa"));
  };
  // The GFF3 without its header's comment lines (they name the options).
  auto body = [](const std::string &gff3) {
    std::string out;
    std::istringstream lines(gff3);
    for (std::string l; std::getline(lines, l);)
      if (l.rfind("# ", 0) != 0) out += l + "\n";
    return out;
  };
  const auto upper = outputs("upper.fa", {"--soft-mask", "1"});
  EXPECT_GE(count(upper.first, "\tgene\t"), 20u);
  EXPECT_TRUE(outputs("lower.fa", {"--soft-mask", "1"}) == upper) << "every base lowered";
  EXPECT_TRUE(outputs("shipped.fa", {"--soft-mask", "1"}) == upper) << "as downloaded";
  const auto upper_default = outputs("upper.fa", {});
  EXPECT_TRUE(body(upper_default.first) == body(upper.first) && upper_default.second == upper.second);
  const auto shipped_default = outputs("shipped.fa", {});
  EXPECT_NE(body(shipped_default.first), body(upper.first)) << "the download's soft-masking should change genes";

  // An exon part of weight 1: evidence without effect, for the advisor file.
  write_file(dir / "h.gff", "chr2R_6500001-6800000\ttest\tep\t100\t120\t.\t+\t.\tmult=1\n");
  run_result p = sh(predict_cmd({"-q", "--model", "fly", dir / "shipped.fa", "--hints", dir / "h.gff", "-o", dir / "h.gff3",
                                 "--gtf", dir / "h.gtf", "--evidence-advisor", dir / "pieces.adv", "--piece-length",
                                 "50000", "--overlap", "5000", "-j", "2"}));
  ASSERT_EQ(p.status, 0) << p.err;
  write_file(dir / "pieces.fa", pieces_fasta(dir / "shipped.fa", 50000, 5000));
  run_result e = sh("cd " + shell_quote(dir.path) + " && " + shell_quote(QUORVANE_BIN) + " -a pieces.adv -t " +
                    shell_quote(fly + ".hmm") + " " + shell_quote(fly + ".tab") + " pieces.fa engine");
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(read_file(dir / "h.gtf"), read_file(dir / "engine.gtf"));
}

// GFF3 that validators accept, with proteins equal to gffread's translation
// of the same GFF3 on every complete gene.
TEST(PredictRun, Gff3ValidAndProteinsMatchGffread) {
  const std::string dir = temp_dir();
  // gffread writes an index beside the genome: give it a copy, with the three
  // fly genes added so that enough genes are complete.
  ASSERT_EQ(sh("cat " + shell_quote(fixture) + " " + shell_quote(three_genes) + " >" + shell_quote(dir + "/genome.fa")).status, 0);
  run_result p = predict({"-q", "--model", "fly", dir + "/genome.fa", "-o", dir + "/out.gff3", "-p", dir + "/out.faa"});
  ASSERT_EQ(p.status, 0) << p.err;
  const std::string gff = read_file(dir + "/out.gff3");
  run_result v = sh("gt gff3validator " + shell_quote(dir + "/out.gff3"));
  EXPECT_EQ(v.status, 0) << v.out << v.err;
  EXPECT_NE(gff.find("partial=true"), std::string::npos) << "the fixture should cut a gene at a record end";

  run_result g = sh("gffread -y " + shell_quote(dir + "/gffread.faa") + " -g " + shell_quote(dir + "/genome.fa") + " " +
                    shell_quote(dir + "/out.gff3"));
  ASSERT_EQ(g.status, 0) << g.err;
  std::vector<fasta_entry> ours = read_fasta(dir + "/out.faa"), theirs = read_fasta(dir + "/gffread.faa");
  ASSERT_EQ(ours.size(), theirs.size());
  size_t complete = 0;
  for (size_t i = 0; i < ours.size(); i++) {
    ASSERT_EQ(ours[i].header, first_word(theirs[i].header));
    // Complete genes: their mRNA line carries no partial mark.
    const std::string mrna = "ID=" + ours[i].header + ";";
    const size_t at = gff.find(mrna);
    ASSERT_NE(at, std::string::npos);
    if (gff.substr(at, gff.find('\n', at) - at).find("partial") != std::string::npos) continue;
    complete++;
    std::string expected = theirs[i].bases;
    if (!expected.empty() && expected.back() == '.') expected.pop_back();  // its final stop
    for (char &c : expected)
      if (c == '.') c = '*';
    EXPECT_EQ(ours[i].bases, expected) << ours[i].header;
  }
  EXPECT_GE(complete, 3u);

  // Names with GFF3's reserved characters are escaped, and still valid.
  std::string weird = read_file(three_genes);
  weird.replace(0, weird.find('\n'), ">a;b=c%d,e&>x description");
  write_file(dir + "/weird.fa", weird);
  p = predict({"-q", "--model", "fly", dir + "/weird.fa", "-o", dir + "/weird.gff3"});
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_NE(read_file(dir + "/weird.gff3").find("\na%3Bb%3Dc%25d%2Ce%26%3Ex\tquorvane\tgene\t"),
            std::string::npos);
  v = sh("gt gff3validator " + shell_quote(dir + "/weird.gff3"));
  EXPECT_EQ(v.status, 0) << v.out << v.err;
}

// Advisor files give positions in record coordinates; each piece gets its
// own cut, exactly as the engine reads an advisor record per piece.
TEST(PredictRun, AdvisorsCutPerPiece) {
  const std::string dir = temp_dir();
  const std::vector<fasta_entry> records = read_fasta(fixture);
  // Strong intergenic evidence over a stretch that crosses a piece cut, and
  // coding evidence elsewhere, in the first record; none in the second.
  auto evidence = [](long long pos) -> std::string {
    if (pos >= 3700 && pos < 4600) return "0 0.97 0.01";
    if (pos >= 12000 && pos < 12300) return "0 0.01 0.9";
    return "";
  };
  const std::string header = "profiles:\n0: x 012 :end\n:end\n";
  std::string whole, pieces;
  for (const fasta_entry &e : records) {
    const long long n = static_cast<long long>(e.bases.size());
    whole += ">" + e.header + "\n" + header + "default: 0 0.2 0.2\n";
    for (long long pos = 0; pos < n; pos++)
      if (!evidence(pos).empty()) whole += std::to_string(pos) + " " + evidence(pos) + "\n";
    // "-1" ends the list unless the last position was listed.
    if (evidence(n - 1).empty()) whole += "-1\n";
    std::vector<piece> ps = plan_pieces(n, 4000, 600);
    for (const piece &p : ps) {
      pieces += ">" + piece_name(first_word(e.header), p, ps.size() == 1) + "\n" + header + "default: 0 0.2 0.2\n";
      for (long long pos = p.from - 1; pos < p.to; pos++)
        if (!evidence(pos).empty()) pieces += std::to_string(pos - p.from + 1) + " " + evidence(pos) + "\n";
      if (evidence(p.to - 1).empty()) pieces += "-1\n";
    }
  }
  write_file(dir + "/whole.adv", whole);
  write_file(dir + "/pieces.adv", pieces);
  write_file(dir + "/pieces.fa", pieces_fasta(fixture, 4000, 600));
  run_result e = sh("cd " + shell_quote(dir) + " && " + shell_quote(QUORVANE_BIN) + " -a pieces.adv -l -t " +
                    shell_quote(fly + ".hmm") + " " + shell_quote(fly + ".tab") + " pieces.fa engine");
  ASSERT_EQ(e.status, 0) << e.err;
  run_result p = predict({"-q", "--model", "fly", fixture, "--advisor", dir + "/whole.adv", "--gtf", dir + "/out.gtf",
                          "--labels", dir + "/out.label", "-j", "2"});
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(read_file(dir + "/out.gtf"), read_file(dir + "/engine.gtf"));
  EXPECT_EQ(read_file(dir + "/out.label"), read_file(dir + "/engine.label"));
  // The evidence changed the labels.
  run_result plain = predict({"-q", "--model", "fly", fixture, "--labels", dir + "/plain.label"});
  ASSERT_EQ(plain.status, 0);
  EXPECT_NE(read_file(dir + "/plain.label"), read_file(dir + "/out.label"));

  // An advisor record must belong to the FASTA record of the same place.
  write_file(dir + "/wrong.adv", ">other\n" + header + "default: 0 0.2 0.2\n-1\n");
  run_result w = predict({"-q", "--model", "fly", fixture, "--advisor", dir + "/wrong.adv", "-o", dir + "/w.gff3"});
  EXPECT_EQ(w.status, 2);
  EXPECT_EQ(w.err, "quorvane-predict: " + dir + "/wrong.adv: record >other does not match record >" +
                       records[0].header + " of " + fixture + "\n");
  EXPECT_FALSE(file_exists(dir + "/w.gff3"));
}

// Input faults: one message naming the file and the reason, exit 2, and no
// output file left behind.
TEST(PredictRun, InputErrors) {
  const std::string dir = temp_dir();
  struct input_case {
    const char *what;
    std::string fasta, message;
  };
  const std::vector<input_case> cases = {
      {"duplicate names", ">a x\nACGT\n>b\nACGT\n>a y\nACGT\n", "duplicate record name a"},
      {"unknown letter", ">a\nACGT\nACXT\n", "line 3: record a: unknown character 'X'"},
      {"no bases", ">a\n>b\nACGT\n", "record a has no bases"},
      {"no name", "> a\nACGT\n", "line 1: record without a name"},
      {"text before the first record", "ACGT\n", "line 1: a record must begin with '>'"},
  };
  for (const input_case &c : cases) {
    write_file(dir + "/in.fa", c.fasta);
    run_result r = predict({"-q", "--model", "fly", dir + "/in.fa", "-o", dir + "/out.gff3", "-p", dir + "/out.faa"});
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(r.err, "quorvane-predict: " + dir + "/in.fa: " + c.message + "\n") << c.what;
    EXPECT_FALSE(file_exists(dir + "/out.gff3")) << c.what;
    EXPECT_FALSE(file_exists(dir + "/out.faa")) << c.what;
  }
  // The whole genome is read before decoding: a fault in a late record ends
  // the run before anything reaches standard output, also when the genome
  // comes on standard input or through a FIFO.
  write_file(dir + "/in.fa", read_file(three_genes) + ">late\nACGTNNACGT\nAC-T\n");
  const std::string late = "line " + std::to_string(count(read_file(three_genes), "\n") + 3) +
                           ": record late: unknown character '-'\n";
  run_result r = predict({"-q", "--model", "fly", dir + "/in.fa"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "quorvane-predict: " + dir + "/in.fa: " + late);
  EXPECT_EQ(r.out, "");
  r = sh("cat " + shell_quote(dir + "/in.fa") + " | " + predict_cmd({"-q", "--model", "fly", "-"}));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "quorvane-predict: standard input: " + late);
  EXPECT_EQ(r.out, "");
  const std::string fifo = dir + "/fifo.fa";
  r = sh("mkfifo " + shell_quote(fifo) + " && (cat " + shell_quote(dir + "/in.fa") + " >" + shell_quote(fifo) + " &) && " +
         predict_cmd({"-q", "--model", "fly", fifo}));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "quorvane-predict: " + fifo + ": " + late);
  EXPECT_EQ(r.out, "");
  // A truncated gzip file.
  ASSERT_EQ(sh("gzip -c " + shell_quote(fixture) + " | head -c 3000 >" + shell_quote(dir + "/cut.gz")).status, 0);
  r = predict({"-q", "--model", "fly", dir + "/cut.gz", "-o", dir + "/out.gff3"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "quorvane-predict: " + dir + "/cut.gz: unexpected end of the compressed data\n");
  EXPECT_FALSE(file_exists(dir + "/out.gff3"));
  r = predict({"-q", "--model", "fly", dir + "/missing.fa"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "quorvane-predict: " + dir + "/missing.fa: No such file or directory\n");
}

// Gzip members one after another are one genome; bytes after a member that
// start no other end the run with exit 2 and no output, never pass for the
// genome's end.
TEST(PredictRun, GzipMembersAndBytesAfterThem) {
  const std::string dir = temp_dir(), genes = read_file(three_genes);
  const size_t second = genes.find('>', 1);
  ASSERT_NE(second, std::string::npos);
  write_file(dir + "/a.fa", genes.substr(0, second));
  write_file(dir + "/b.fa", genes.substr(second));
  const std::string a = shell_quote(dir + "/a.fa"), b = shell_quote(dir + "/b.fa");
  ASSERT_EQ(sh("gzip -c " + a + " >" + shell_quote(dir + "/a.gz")).status, 0);
  ASSERT_EQ(sh("(gzip -c " + a + "; gzip -c " + b + ") >" + shell_quote(dir + "/members.gz")).status, 0);
  ASSERT_EQ(sh("(gzip -c " + a + "; printf JUNK; gzip -c " + b + ") >" + shell_quote(dir + "/junk.gz")).status, 0);
  ASSERT_EQ(sh("(gzip -c " + a + "; gzip -c " + b + "; printf JUNK) >" + shell_quote(dir + "/tail.gz")).status, 0);

  run_result r = predict({"-q", "--model", "fly", dir + "/members.gz", "-o", dir + "/members.gff3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(read_file(dir + "/members.gff3"), "##sequence-region"), count(genes, ">"));
  ASSERT_EQ(predict({"-q", "--model", "fly", three_genes, "-o", dir + "/plain.gff3"}).status, 0);
  EXPECT_EQ(read_file(dir + "/members.gff3"), read_file(dir + "/plain.gff3"));

  const std::string after_a = "(from byte " + std::to_string(read_file(dir + "/a.gz").size() + 1) + ")";
  const std::string after_both = "(from byte " + std::to_string(read_file(dir + "/members.gz").size() + 1) + ")";
  for (const auto &c : {std::make_pair("junk.gz", after_a), std::make_pair("tail.gz", after_both)}) {
    const std::string in = dir + "/" + c.first;
    r = predict({"-q", "--model", "fly", in, "-o", dir + "/out.gff3", "-p", dir + "/out.faa"});
    EXPECT_EQ(r.status, 2) << c.first;
    EXPECT_EQ(r.err, "quorvane-predict: " + in + ": data after the end of the compressed data " + c.second +
                         " is not gzip\n")
        << c.first;
    EXPECT_EQ(r.out, "") << c.first;
    EXPECT_FALSE(file_exists(dir + "/out.gff3")) << c.first;
    EXPECT_FALSE(file_exists(dir + "/out.faa")) << c.first;
  }
}

// Write errors: a full disk and the file size limit end with the file's
// name and the reason, exit 2, and leave no output file.
TEST(PredictRun, WriteErrors) {
  const std::string dir = temp_dir();
  run_result full = predict({"-q", "--model", "fly", three_genes, "-o", "/dev/full"});
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err, "quorvane-predict: /dev/full: No space left on device\n");
  full = predict({"-q", "--model", "fly", three_genes, "-o", dir + "/ok.gff3", "-p", "/dev/full"});
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err, "quorvane-predict: /dev/full: No space left on device\n");
  EXPECT_FALSE(file_exists(dir + "/ok.gff3"));
  full = sh(predict_cmd({"-q", "--model", "fly", three_genes}) + " >/dev/full");
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err, "quorvane-predict: standard output: No space left on device\n");

  // 1 block of 512 bytes: the GFF3 of the three genes is larger.
  run_result big = sh("trap '' XFSZ; ulimit -f 1; " +
                      predict_cmd({"-q", "--model", "fly", three_genes, "-o", dir + "/big.gff3"}));
  EXPECT_EQ(big.status, 2);
  EXPECT_EQ(big.err, "quorvane-predict: " + dir + "/big.gff3: File too large\n");
  EXPECT_FALSE(file_exists(dir + "/big.gff3"));
  run_result ls = sh("ls -A " + shell_quote(dir));
  EXPECT_EQ(ls.out, "") << "temporary files left behind";

  run_result nodir = predict({"-q", "--model", "fly", three_genes, "-o", dir + "/no/such/dir.gff3"});
  EXPECT_EQ(nodir.status, 2);
  EXPECT_EQ(nodir.err, "quorvane-predict: " + dir + "/no/such/dir.gff3: No such file or directory\n");
}

// No output may overwrite an input, whatever name reaches it.
TEST(PredictRun, NeverOverwritesAnInput) {
  const std::string dir = temp_dir();
  write_file(dir + "/genome.fa", read_file(fixture));
  const std::string before = read_file(dir + "/genome.fa");
  ASSERT_EQ(sh("ln -s genome.fa " + shell_quote(dir + "/link.fa") + " && ln " + shell_quote(dir + "/genome.fa") + " " +
               shell_quote(dir + "/hard.fa") + " && mkdir " + shell_quote(dir + "/sub")).status, 0);
  struct overwrite_case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<overwrite_case> cases = {
      {{dir + "/genome.fa", "-o", dir + "/genome.fa"},
       dir + "/genome.fa: is the input file " + dir + "/genome.fa; refusing to overwrite it"},
      {{dir + "/genome.fa", "-p", dir + "/link.fa"},
       dir + "/link.fa: is the input file " + dir + "/genome.fa; refusing to overwrite it"},
      {{dir + "/genome.fa", "--gtf", dir + "/sub/../hard.fa"},
       dir + "/sub/../hard.fa: is the input file " + dir + "/genome.fa; refusing to overwrite it"},
      {{dir + "/genome.fa", "--labels", fly + ".tab"}, fly + ".tab: is the input file " + fly + ".tab; refusing to overwrite it"},
      {{dir + "/genome.fa", "-o", dir + "/x.gff3", "-p", dir + "/x.gff3"},
       dir + "/x.gff3: is also the output file " + dir + "/x.gff3"},
  };
  write_file(dir + "/x.gff3", "old\n");
  for (const overwrite_case &c : cases) {
    std::vector<std::string> args = {"-q", "--model", "fly"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    run_result r = predict(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quorvane-predict: " + c.message + "\n");
  }
  EXPECT_EQ(read_file(dir + "/genome.fa"), before);
  EXPECT_EQ(read_file(dir + "/x.gff3"), "old\n");
  // Standard input redirected from the file that -o names.
  run_result r = sh(predict_cmd({"-q", "--model", "fly", "-", "-o", dir + "/genome.fa"}) + " <" +
                    shell_quote(dir + "/genome.fa"));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(read_file(dir + "/genome.fa"), before);
}

// Two outputs into one file, or standard output twice: refused before
// anything is written, whether the file exists yet or not.
TEST(PredictRun, OutputsNamedTwice) {
  const temp_folder dir;
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0777), 0);
  struct twice_case {
    const char *what;
    std::vector<std::string> args;
    std::string redirect, message;
  };
  const std::vector<twice_case> cases = {
      {"GFF3 and proteins", {"-o", dir / "same.out", "-p", dir / "same.out"}, "",
       dir / "same.out: is also the output file " + dir / "same.out"},
      {"GTF and labels by two names", {"--gtf", dir / "x", "--labels", dir / "sub/../x"}, "",
       dir / "sub/../x: is also the output file " + dir / "x"},
      {"standard output twice", {"-o", "-", "-p", "-"}, "", "standard output: named for two outputs; give one of them a file"},
      {"standard output is the proteins file", {"-p", dir / "to.faa"}, " >" + shell_quote(dir / "to.faa"),
       dir / "to.faa: is also standard output"},
  };
  for (const twice_case &c : cases) {
    std::vector<std::string> args = {"--model", "fly", three_genes};
    args.insert(args.end(), c.args.begin(), c.args.end());
    run_result r = sh(predict_cmd(args) + c.redirect);
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_EQ(r.err, "quorvane-predict: " + c.message + "\n") << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(sh("cd " + shell_quote(dir.path) + " && find . -type f | sort").out,
              std::string(c.redirect.empty() ? "" : "./to.faa\n")) << c.what;
    if (!c.redirect.empty()) {
      EXPECT_EQ(read_file(dir / "to.faa"), "") << c.what;
    }
  }
}

// Interrupted runs: the temporaries go, the older outputs stay, and the
// process dies of the signal (a shell reports 128 + its number). The run is
// held after its outputs are open by an advisor FIFO that gives no data.
TEST(PredictRun, SignalsRemoveTemporaries) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    const temp_folder dir;
    write_file(dir / "out.gff3", "old\n");
    ASSERT_EQ(mkfifo((dir / "adv").c_str(), 0600), 0);
    const pid_t pid = spawn_silent({QUORVANE_PREDICT_BIN, "-q", "--model", "fly", three_genes, "--advisor", dir / "adv",
                                    "-o", dir / "out.gff3", "-p", dir / "out.faa"});
    ASSERT_GT(pid, 0);
    const int writer = open((dir / "adv").c_str(), O_WRONLY);  // waits for the run to open it
    // Both temporaries appear before the run reads the first advisor record.
    auto temporaries = [&] { return sh("ls -A " + shell_quote(dir.path) + " | grep -c tmp-").out; };
    EXPECT_TRUE(wait_until([&] { return temporaries() == "2\n"; }, 30)) << sig;
    const int raw = kill_and_reap(pid, sig);
    close(writer);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == sig) << sig << " ended with " << raw;
    EXPECT_EQ(sh("ls -A " + shell_quote(dir.path)).out, "adv\nout.gff3\n") << sig;
    EXPECT_EQ(read_file(dir / "out.gff3"), "old\n") << sig;
  }
}

// Each kind of merge event in its own words, with record and coordinates.
TEST(PredictRun, MergeMessageWording) {
  struct wording_case {
    merge_note note;
    std::string text;
  };
  const std::vector<wording_case> cases = {
      {{true, 901, 1000, 850, 1000},
       "chrX: the gene at 850..1000 runs into the overlap 901..1000 of two pieces, where the later piece has no "
       "gene; it is left unfinished"},
      {{false, 901, 1000, 930, 990},
       "chrX: the genes of two pieces do not join in their overlap 901..1000; the later piece's genes are kept, "
       "the earlier piece's exons at 930..990 dropped"},
      {{false, 901, 1000, 1, 0},
       "chrX: the genes of two pieces do not join in their overlap 901..1000; the later piece's genes are kept"},
  };
  for (const wording_case &c : cases) EXPECT_EQ(merge_message("chrX", c.note), c.text);
}

// Where two pieces' genes do not join, the run says so in one line naming
// the record and the overlap, for each place the engine reports on the same
// pieces; none of the engine's own merge text reaches the user.
TEST(PredictRun, MergeMessagesNameRecordAndOverlap) {
  const temp_folder dir;
  // The first 100 kb of a 300 kb fly region: pieces there disagree once.
  ASSERT_EQ(sh("gzip -dc " + shell_quote(QUORVANE_TEST_DATA "/fly_chr2R_6500001-6800000.fa.gz") + " >" +
               shell_quote(dir / "whole.fa")).status, 0);
  const fasta_entry whole = read_fasta(dir / "whole.fa").at(0);
  const std::string genome = dir / "genome.fa";
  write_file(genome, ">" + whole.header + "\n" + whole.bases.substr(0, 100000) + "\n");
  write_file(dir / "pieces.fa", pieces_fasta(genome, 50000, 10000));
  run_result e = sh("cd " + shell_quote(dir.path) + " && " + shell_quote(QUORVANE_BIN) + " -t " + shell_quote(fly + ".hmm") +
                    " " + shell_quote(fly + ".tab") + " pieces.fa engine");
  ASSERT_EQ(e.status, 0) << e.err;
  const std::string name = first_word(whole.header);
  std::string expected;
  const std::string mark = "Connection not possible for overap from: ";
  for (size_t at = e.out.find(mark); at != std::string::npos; at = e.out.find(mark, at + 1)) {
    int from = 0, to = 0;
    ASSERT_EQ(sscanf(e.out.c_str() + at + mark.size(), "%d to: %d", &from, &to), 2);
    expected += "quorvane-predict: " + name + ": the genes of two pieces do not join in their overlap " +
                std::to_string(from) + ".." + std::to_string(to) + ";";
  }
  ASSERT_NE(expected, "") << "the pieces should disagree somewhere";
  const std::vector<std::string> args = {"--model", "fly", genome, "-o", dir / "out.gff3", "-j", "2",
                                         "--piece-length", "50000", "--overlap", "10000"};
  run_result p = predict(args, false);
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(p.out, "");
  std::string said;
  std::istringstream lines(p.err);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("quorvane-predict: " + name + ": ", 0), 0u) << line;
    if (line.find(" bases, ") != std::string::npos) continue;
    said += line.substr(0, line.find(';') + 1);
    EXPECT_NE(line.find(" dropped"), std::string::npos) << line;
  }
  EXPECT_EQ(said, expected);
  std::vector<std::string> quiet = args;
  quiet.push_back("-q");
  p = predict(quiet, false);
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.err, "");

  // On a terminal of 50 columns: what the run does first, the same messages
  // and the record's line each on a line of its own, the bar never wider
  // than the terminal and ending at 100%.
  const std::string text = on_terminal(args, 50);
  const screen s = show(text);
  EXPECT_LE(s.widest, 49u) << text;
  EXPECT_NE(text.find("loading the model fly"), std::string::npos) << text;
  EXPECT_NE(text.find("reading " + genome), std::string::npos) << text;
  std::string shown;
  for (size_t k = 0; k + 1 < s.lines.size(); k++)
    if (s.lines[k].find(" bases, ") == std::string::npos) shown += s.lines[k].substr(0, s.lines[k].find(';') + 1);
  EXPECT_EQ(shown, expected) << text;
  ASSERT_GE(s.lines.size(), 2u) << text;
  EXPECT_EQ(s.lines[s.lines.size() - 2].rfind("quorvane-predict: " + name + ": 100000 bases, ", 0), 0u) << text;
  // The bar stays at this width; the rate gives way first.
  EXPECT_EQ(s.lines.back().rfind("[" + std::string(10, '#'), 0), 0u) << text;
  EXPECT_NE(s.lines.back().find("] 100%  0.1 of 0.1 Mbp"), std::string::npos) << text;
}

// A model file cut short names the file; a genome without records is no
// error but is said, even with --quiet, and the outputs hold their headers.
TEST(PredictRun, EmptyModelFileAndGenome) {
  const temp_folder dir;
  write_file(dir / "m.hmm", read_file(fly + ".hmm"));
  write_file(dir / "m.tab", "");
  run_result r = predict({"-q", "--model", dir / "m", three_genes, "-o", dir / "out.gff3"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "quorvane-predict: " + dir / "m.tab: empty file\n");
  EXPECT_FALSE(file_exists(dir / "out.gff3"));
  write_file(dir / "m.tab", read_file(fly + ".tab").substr(0, 200));
  r = predict({"-q", "--model", dir / "m", three_genes});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "quorvane-predict: " + dir / "m.tab: unexpected end of file\n");

  for (const std::string text : {"", "\n\n"}) {
    write_file(dir / "empty.fa", text);
    for (const char *quiet : {"-q", "-j1"}) {
      r = predict({quiet, "--model", "fly", dir / "empty.fa"});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "quorvane-predict: " + dir / "empty.fa: no records; the outputs hold only their headers\n");
      EXPECT_EQ(r.out, "##gff-version 3\n# quorvane-predict " + std::string(QUORVANE_VERSION_TEXT) +
                           ", model fly\n# options: --soft-mask 0.9 --piece-length 4000 --overlap 600\n");
    }
  }
}

// With --min-posterior each record's line says the genes found and the genes
// written, the written ones those in the GFF3; its header names the filter.
TEST(PredictRun, FilteredRecordsSayGenesFoundAndWritten) {
  const temp_folder dir;
  write_file(dir / "genome.fa", read_file(fixture) + read_file(three_genes));
  ASSERT_EQ(predict({"-q", "--model", "fly", dir / "genome.fa", "-o", dir / "all.gff3", "--posteriors"}).status, 0);
  // By record: its transcripts' posteriors (-1 for none; such genes are kept).
  std::map<std::string, std::vector<double>> found;
  for (const fasta_entry &e : read_fasta(dir / "genome.fa")) found[first_word(e.header)];
  std::istringstream all(read_file(dir / "all.gff3"));
  for (std::string l; std::getline(all, l);) {
    std::vector<std::string> f;
    std::istringstream fields(l);
    for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
    if (f.size() == 9 && f[2] == "mRNA") found[f[0]].push_back(f[5] == "." ? -1 : std::stod(f[5]));
  }
  // The filter halfway between two transcripts' figures near the middle.
  std::vector<double> figures;
  size_t without = 0;
  for (const auto &r : found)
    for (double x : r.second) x < 0 ? without++ : (figures.push_back(x), 0u);
  std::sort(figures.begin(), figures.end());
  ASSERT_GE(figures.size(), 4u);
  const size_t middle = figures.size() / 2;
  ASSERT_LT(figures[middle - 1], figures[middle]);
  char filter[32];
  snprintf(filter, sizeof filter, "%.7f", (figures[middle - 1] + figures[middle]) / 2);
  std::string shown = filter;  // as the header gives it: no trailing zeros
  while (shown.back() == '0') shown.pop_back();

  run_result r = predict({"--model", "fly", dir / "genome.fa", "-o", dir / "kept.gff3", "--min-posterior", filter});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string kept = read_file(dir / "kept.gff3");
  EXPECT_NE(kept.find("# options: --soft-mask 0.9 --piece-length 4000 --overlap 600 --posteriors "
                      "--posterior-temperature 1 --min-posterior " + shown + "\n"),
            std::string::npos) << kept;
  size_t written_total = 0;
  for (const fasta_entry &e : read_fasta(dir / "genome.fa")) {
    const std::string name = first_word(e.header);
    const std::vector<double> &figs = found[name];
    const size_t written = count(kept, "\n" + name + "\tquorvane\tgene\t");
    EXPECT_EQ(written, static_cast<size_t>(std::count_if(figs.begin(), figs.end(), [&](double x) { return x < 0 || x > figures[middle - 1]; })));
    written_total += written;
    const std::string line = "quorvane-predict: " + name + ": " + std::to_string(e.bases.size()) + " bases, " +
                             std::to_string(figs.size()) + (figs.size() == 1 ? " gene" : " genes") + " found, " +
                             std::to_string(written) + " written\n";
    EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
  }
  EXPECT_EQ(written_total, figures.size() - middle + without);
  // Without a filter the line says the genes alone.
  r = predict({"--model", "fly", three_genes, "-o", "/dev/null", "--posteriors"});
  EXPECT_NE(r.err.find("quorvane-predict: chr2R_1561933-1562769: 837 bases, 1 gene\n"), std::string::npos) << r.err;
}

// Progress: one line per record on a non-terminal, nothing with --quiet,
// never the engine's per-500-bases lines.
TEST(PredictRun, ProgressLines) {
  run_result r = predict({"--model", "fly", three_genes, "-o", "/dev/null"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("quorvane-predict: chr2R_1561933-1562769: 837 bases, 1 gene\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("quorvane-predict: chr2R_3752059-3753111: 1053 bases, 1 gene\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Progress:"), std::string::npos);
  EXPECT_EQ(r.err.find("Total time"), std::string::npos);
  r = predict({"-q", "--model", "fly", three_genes, "-o", "/dev/null"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// A model given by path prefix; a record it cannot produce has probability 0:
// reported, exit status 1, outputs still written.
TEST(PredictRun, ModelByPathAndProbabilityZero) {
  const std::string dir = temp_dir();
  write_tiny_model(dir);
  run_result r = predict({"--model", dir + "/tiny", dir + "/in.fa", "-o", dir + "/out.gff3"}, false);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("quorvane-predict: bad: probability 0, no genes there\n"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir + "/out.gff3"), "##gff-version 3\n# quorvane-predict " + std::string(QUORVANE_VERSION_TEXT) +
                                              ", model " + dir + "/tiny\n# options: --soft-mask 0.9 --piece-length 1000000 "
                                              "--overlap 100000\n##sequence-region good 1 5\n##sequence-region bad 1 5\n");
  // A model file the engine rejects: its message, naming the file and line.
  write_file(dir + "/broken.hmm", "state ig Q x ig_tab\n");
  write_file(dir + "/broken.tab", read_file(dir + "/tiny.tab"));
  r = predict({"--model", dir + "/broken", dir + "/in.fa", "-o", dir + "/b.gff3"}, false);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("quorvane-predict: " + dir + "/broken: Error in input file " + dir + "/broken.hmm on line 1: ", 0), 0u)
      << r.err;
  EXPECT_FALSE(file_exists(dir + "/b.gff3"));
  // A model file whose read fails (reading /proc/self/mem at offset 0 does)
  // is reported as a read error, not as what the reader made of the short input.
  for (const std::string kind : {"hmm", "tab"}) {
    SCOPED_TRACE(kind);
    const std::string prefix = dir + "/unreadable_" + kind;
    write_file(prefix + ".hmm", read_file(dir + "/tiny.hmm"));
    write_file(prefix + ".tab", read_file(dir + "/tiny.tab"));
    std::filesystem::remove(prefix + "." + kind);
    std::filesystem::create_symlink("/proc/self/mem", prefix + "." + kind);
    r = predict({"--model", prefix, dir + "/in.fa", "-o", dir + "/u.gff3"}, false);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quorvane-predict: " + prefix + ": File " + prefix + "." + kind +
                         " could not be read: Input/output error\n");
    EXPECT_FALSE(file_exists(dir + "/u.gff3"));
  }
}
