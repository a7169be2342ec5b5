// quorvane-predict with evidence, end to end, on the two fly regions of the
// examples with short pieces: hints steer an intron, one read does not,
// the genes equal the engine's with the advisor files the evidence stands
// for, and faults in evidence files end the run with nothing written.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "evidence.h"
#include "pieces.h"
#include "fasta_text.h"
#include "run_helper.h"

namespace {

const std::string fixture = QUORVANE_EXAMPLES "/fly/chr2R_regions.fa";
const std::string fly = QUORVANE_MODELS "/fly/fly";
const std::vector<std::string> short_pieces = {"--piece-length", "4000", "--overlap", "600"};
// A reverse-strand intron of the first region that the model does not
// predict: the gene's own intron there is 7001..7062. It lies where the
// record's second and third pieces overlap.
const std::string record = "2R_1560001-1580000";
const int hint_from = 7001, hint_to = 7041;

run_result predict(std::vector<std::string> args) {
  args.insert(args.end(), short_pieces.begin(), short_pieces.end());
  std::string cmd = shell_quote(QUORVANE_PREDICT_BIN);
  for (const std::string &a : args) cmd += " " + shell_quote(a);
  return sh(cmd);
}

std::string intron_hint(const std::string &attributes) {
  return record + "\ttest\tintron\t" + std::to_string(hint_from) + "\t" + std::to_string(hint_to) + "\t0\t-\t.\t" +
         attributes + "\n";
}

std::string gff3_intron(int from, int to) {
  return "\tintron\t" + std::to_string(from) + "\t" + std::to_string(to) + "\t";
}

}  // namespace

// One read of a wrong intron leaves the gene as it is; many reads of it, or
// one hint under strong weights, make the gene take it.
TEST(PredictEvidence, ReadsOfAnIntronAgainstAStrongGene) {
  const std::string dir = temp_dir();
  run_result ab = predict({"-q", "--model", fly, fixture, "--gtf", dir + "/ab.gtf"});
  ASSERT_EQ(ab.status, 0) << ab.err;
  write_file(dir + "/strong.cfg", "* intron bonus=1e4\n");
  struct run {
    const char *name, *attributes;
    bool strong_config, taken;
  } runs[] = {
      {"one read", "src=E", false, false},
      {"many reads", "mult=100000", false, true},
      {"one strong hint", "", true, true},
  };
  for (const run &r : runs) {
    write_file(dir + "/h.gff", intron_hint(r.attributes));
    std::vector<std::string> args = {"-q", "--model", fly, fixture, "--hints", dir + "/h.gff",
                                     "-o", dir + "/h.gff3", "--gtf", dir + "/h.gtf"};
    if (r.strong_config) args.insert(args.end(), {"--evidence-config", dir + "/strong.cfg"});
    run_result p = predict(args);
    ASSERT_EQ(p.status, 0) << r.name << p.err;
    const std::string gff3 = read_file(dir + "/h.gff3");
    EXPECT_EQ(gff3.find(gff3_intron(hint_from, hint_to)) != std::string::npos, r.taken) << r.name;
    if (r.taken) {
      // The supported intron names its source, the transcript counts it.
      EXPECT_NE(gff3.find(gff3_intron(hint_from, hint_to) + ".\t-\t.\tParent=" + record + ".g2.t1;hint_sources=E\n"),
                std::string::npos)
          << r.name << "\n" << gff3;
      EXPECT_NE(gff3.find(";hint_introns=1/"), std::string::npos) << r.name;
      run_result valid = sh("gt gff3validator " + shell_quote(dir + "/h.gff3"));
      EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
    } else {
      EXPECT_EQ(read_file(dir + "/h.gtf"), read_file(dir + "/ab.gtf")) << r.name;
      EXPECT_NE(gff3.find(gff3_intron(hint_from, 7062)), std::string::npos) << r.name;
    }
  }
}

// The genes with evidence equal the engine's on the same pieces with the
// advisor files the evidence stands for; the hint lies where two pieces
// overlap, and the output depends on neither the thread count nor the
// input's compression or case.
TEST(PredictEvidence, GenesEqualTheEngineWithTheAdvisorFiles) {
  const std::string dir = temp_dir();
  write_file(dir + "/h.gff", intron_hint("mult=100000") + record +
                                 "\ttest\tCDSpart\t1200\t1500\t.\t+\t.\tsrc=P\n" + record +
                                 "\ttest\tep\t15000\t15200\t.\t.\t.\tmult=40\n");
  run_result p = predict({"-q", "--model", fly, fixture, "--hints", dir + "/h.gff", "-o", dir + "/j1.gff3", "--gtf",
                          dir + "/out.gtf", "--evidence-advisor", dir + "/pieces.adv", "-j", "1"});
  ASSERT_EQ(p.status, 0) << p.err;
  write_file(dir + "/pieces.fa", pieces_fasta(fixture, 4000, 600));
  run_result e = sh("cd " + shell_quote(dir) + " && " + shell_quote(QUORVANE_BIN) + " -a pieces.adv -t " +
                    shell_quote(fly + ".hmm") + " " + shell_quote(fly + ".tab") + " pieces.fa engine");
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(read_file(dir + "/out.gtf"), read_file(dir + "/engine.gtf"));
  EXPECT_NE(read_file(dir + "/j1.gff3").find(gff3_intron(hint_from, hint_to)), std::string::npos);
  // The same genes for any thread count and gzip input.
  ASSERT_EQ(sh("gzip -c " + shell_quote(fixture) + " >" + shell_quote(dir + "/genome.fa.gz")).status, 0);
  struct variant {
    std::string tag, genome, threads;
  } variants[] = {{"j2", fixture, "2"}, {"j3", fixture, "3"}, {"gz", dir + "/genome.fa.gz", "2"}};
  for (const variant &v : variants) {
    run_result j = predict({"-q", "--model", fly, v.genome, "--hints", dir + "/h.gff", "-o", dir + "/" + v.tag + ".gff3",
                            "-j", v.threads});
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(read_file(dir + "/" + v.tag + ".gff3"), read_file(dir + "/j1.gff3")) << v.tag;
  }
}

// A model whose donor and acceptor windows read splice-site evidence takes a
// GC-AG intron that a hint supports; the same model without those items and
// without GC donors cannot. Its genes equal the engine's with both advisor
// files (-a, -o) that the evidence stands for. The shipped model has GC
// donors: it takes the intron with the hint, not without.
TEST(PredictEvidence, SpliceSiteEvidenceForWindowsThatReadIt) {
  const std::string dir = temp_dir();
  std::istringstream words(read_file(QUORVANE_MODELS "/fly/options"));
  std::string options, word;
  while (words >> word) options += " " + shell_quote(word);
  for (const std::string tag : {"plain", "reads"}) {
    const std::string extra = tag == "reads" ? " --gc-donors 0 --splice-evidence 1e-4" : " --gc-donors 0";
    run_result t = sh(shell_quote(QUORVANE_TRAIN_BIN) + options + extra + " " +
                      shell_quote(QUORVANE_EXAMPLES "/fly/genes.fa") + " " +
                      shell_quote(QUORVANE_EXAMPLES "/fly/genes.gtf") + " " + shell_quote(dir + "/" + tag));
    ASSERT_EQ(t.status, 0) << t.err;
  }
  // The reverse-strand intron 7001..7062 of the first region with its donor
  // GT turned into GC (read on the forward strand: 7061..7062 become GC).
  std::vector<fasta_entry> genome = read_fasta(fixture);
  ASSERT_EQ(first_word(genome[0].header), record);
  ASSERT_EQ(genome[0].bases.substr(7060, 2), "AC");
  genome[0].bases.replace(7060, 2, "GC");
  std::string text;
  for (const fasta_entry &e : genome) text += ">" + e.header + "\n" + e.bases + "\n";
  write_file(dir + "/gc.fa", text);
  write_file(dir + "/h.gff", record + "\ttest\tintron\t7001\t7062\t0\t-\t.\tmult=1000\n");
  const std::string gc_intron = gff3_intron(7001, 7062) + ".\t-\t";
  run_result plain = predict({"-q", "--model", dir + "/plain", dir + "/gc.fa", "--hints", dir + "/h.gff", "-o",
                              dir + "/plain.gff3"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(read_file(dir + "/plain.gff3").find(gc_intron), std::string::npos);
  for (const bool hinted : {false, true}) {
    std::vector<std::string> args = {"-q", "--model", fly, dir + "/gc.fa", "-o", dir + "/shipped.gff3"};
    if (hinted) args.insert(args.end(), {"--hints", dir + "/h.gff"});
    run_result shipped = predict(args);
    ASSERT_EQ(shipped.status, 0) << shipped.err;
    EXPECT_EQ(read_file(dir + "/shipped.gff3").find(gc_intron) != std::string::npos, hinted) << hinted;
  }
  // Without evidence the windows that read it never score.
  run_result bare = predict({"-q", "--model", dir + "/reads", dir + "/gc.fa", "-o", dir + "/bare.gff3"});
  ASSERT_EQ(bare.status, 0) << bare.err;
  EXPECT_EQ(read_file(dir + "/bare.gff3").find(gc_intron), std::string::npos);
  run_result reads = predict({"-q", "--model", dir + "/reads", dir + "/gc.fa", "--hints", dir + "/h.gff", "-o",
                              dir + "/reads.gff3", "--gtf", dir + "/out.gtf", "--evidence-advisor", dir + "/a.adv",
                              "--evidence-signal-advisor", dir + "/o.adv"});
  ASSERT_EQ(reads.status, 0) << reads.err;
  EXPECT_NE(read_file(dir + "/reads.gff3").find(gc_intron), std::string::npos);
  write_file(dir + "/pieces.fa", pieces_fasta(dir + "/gc.fa", 4000, 600));
  run_result e = sh("cd " + shell_quote(dir) + " && " + shell_quote(QUORVANE_BIN) +
                    " -a a.adv -o o.adv -t reads.hmm reads.tab pieces.fa engine");
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(read_file(dir + "/out.gtf"), read_file(dir + "/engine.gtf"));
}

// Spliced reads in a BAM: the intron of many reads (the aligner's strand
// tag) is taken; secondary and duplicate reads count for nothing.
TEST(PredictEvidence, BamIntronsAndIgnoredReads) {
  const std::string dir = temp_dir();
  std::string sam = "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:" + record + "\tLN:20000\n@SQ\tSN:2R_3490001-3496000\tLN:6000\n";
  const int first = hint_from - 30;  // 30 bases before the intron, 30 after
  const std::string cigar = "30M" + std::to_string(hint_to - hint_from + 1) + "N30M";
  auto read = [&](int k, int flag) {
    return "r" + std::to_string(k) + "\t" + std::to_string(flag) + "\t" + record + "\t" + std::to_string(first) +
           "\t60\t" + cigar + "\t*\t0\t0\t*\t*\tXS:A:-\n";
  };
  std::string only_ignored = sam;
  for (int k = 0; k < 20000; k++) sam += read(k, 0);
  only_ignored += read(1, 256) + read(2, 1024) + read(3, 4);
  write_file(dir + "/reads.sam", sam);
  write_file(dir + "/ignored.sam", only_ignored);
  for (const char *name : {"reads", "ignored"})
    ASSERT_EQ(sh("samtools view -b -o " + shell_quote(dir + "/" + name + ".bam") + " " + shell_quote(dir + "/" + name + ".sam")).status, 0);
  run_result p = predict({"--model", fly, fixture, "--bam", dir + "/reads.bam", "-o", dir + "/b.gff3"});
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_NE(read_file(dir + "/b.gff3").find(gff3_intron(hint_from, hint_to) + ".\t-\t.\tParent=" + record +
                                             ".g2.t1;hint_sources=R\n"),
            std::string::npos);
  // One intron and one coverage run on each side of it.
  EXPECT_NE(p.err.find("quorvane-predict: evidence R: 3 read: 3 used, 0 merged into equal items, 0 outside their record"), std::string::npos)
      << p.err;
  run_result q = predict({"-q", "--model", fly, fixture, "--bam", dir + "/ignored.bam", "-o", dir + "/i.gff3"});
  EXPECT_EQ(q.status, 2);
  EXPECT_EQ(q.err, "quorvane-predict: " + dir + "/ignored.bam: holds no evidence items\n");
  EXPECT_FALSE(file_exists(dir + "/i.gff3"));
}

// Every fault in an evidence file: its name and reason (and line), exit
// status 2, no output file left behind.
TEST(PredictEvidence, FaultyEvidenceFiles) {
  const std::string dir = temp_dir();
  write_file(dir + "/seven.gff", record + "\tx\tintron\t10\t20\t.\t+\n");
  write_file(dir + "/letters.gff", "# hints\n" + record + "\tx\tintron\tten\t20\t.\t+\t.\t\n");
  write_file(dir + "/other.gff", "chrX\tx\tintron\t10\t20\t.\t+\t.\t\n");
  write_file(dir + "/text.bam", "this is not a BAM file\n");
  write_file(dir + "/reads.sam", "@SQ\tSN:" + record + "\tLN:20000\n" + record + "\t0\t" + record +
                                     "\t100\t60\t10M100N10M\t*\t0\t0\t*\t*\n");
  // The header and half of the one alignment.
  ASSERT_EQ(sh("samtools view -b -o " + shell_quote(dir + "/full.bam") + " " + shell_quote(dir + "/reads.sam") +
               " && gzip -dc <" + shell_quote(dir + "/full.bam") + " >" + shell_quote(dir + "/raw") + " && head -c $(( $(stat -c %s " +
               shell_quote(dir + "/raw") + ") - 30 )) " + shell_quote(dir + "/raw") + " | gzip -c >" + shell_quote(dir + "/cut.bam"))
                .status,
            0);
  write_file(dir + "/bad.cfg", "* intron bonus=big\n");
  struct fault {
    std::vector<std::string> args;
    std::string message;
  } faults[] = {
      {{"--hints", dir + "/seven.gff"}, dir + "/seven.gff: line 1: expected 9 tab-separated columns, found 7"},
      {{"--hints", dir + "/letters.gff"}, dir + "/letters.gff: line 2: start 'ten' is not a number"},
      {{"--protein-gff3", dir + "/seven.gff"}, dir + "/seven.gff: line 1: expected 9 tab-separated columns, found 7"},
      {{"--hints", dir + "/other.gff"},
       dir + "/other.gff: none of its evidence lies on a record of " + fixture + " (record names must match)"},
      {{"--bam", dir + "/text.bam"}, dir + "/text.bam: not a BAM, CRAM or SAM file"},
      {{"--bam", dir + "/cut.bam"}, dir + "/cut.bam: truncated or corrupt after 0 alignments"},
      {{"--bam", dir + "/missing.bam"}, dir + "/missing.bam: No such file or directory"},
      {{"--hints", dir + "/letters.gff", "--advisor", dir + "/x.adv"},
       "--advisor: cannot be combined with --hints, --bam or --protein-gff3"},
      {{"--hints", dir + "/other.gff", "--evidence-config", dir + "/bad.cfg"},
       dir + "/bad.cfg: line 1: 'bonus=big': the value must be a positive number"},
  };
  for (const fault &f : faults) {
    std::vector<std::string> args = {"-q", "--model", fly, fixture, "-o", dir + "/out.gff3", "--gtf", dir + "/out.gtf"};
    args.insert(args.end(), f.args.begin(), f.args.end());
    run_result r = predict(args);
    EXPECT_EQ(r.status, 2) << f.message;
    EXPECT_EQ(r.err, "quorvane-predict: " + f.message + "\n");
    EXPECT_FALSE(file_exists(dir + "/out.gff3")) << f.message;
    EXPECT_FALSE(file_exists(dir + "/out.gtf")) << f.message;
  }
}

// A protein alignment whose intron spans an exon the model predicts (the
// second gene's 7063..7215, 153 bases, so the frame holds without it): the
// shipped weights make the gene follow the protein, through the coding
// malus on the intron's own bases; without that malus the model's exon stays.
TEST(PredictEvidence, ProteinIntronOverAPredictedExon) {
  temp_folder dir;
  write_file(dir / "p.gff3", record + "\taligner\tCDS\t6732\t7000\t.\t-\t.\tParent=p1\n" + record +
                                 "\taligner\tCDS\t7271\t8022\t.\t-\t.\tParent=p1\n");
  std::string config = DEFAULT_EVIDENCE_CONFIG;
  const size_t at = config.find(" inside=0.1");
  ASSERT_NE(at, std::string::npos);
  write_file(dir / "no_inside.cfg", config.erase(at, 11));
  run_result shipped = predict({"-q", "--model", fly, fixture, "--protein-gff3", dir / "p.gff3", "-o", dir / "s.gff3"});
  ASSERT_EQ(shipped.status, 0) << shipped.err;
  run_result plain = predict({"-q", "--model", fly, fixture, "--protein-gff3", dir / "p.gff3", "--evidence-config",
                              dir / "no_inside.cfg", "-o", dir / "n.gff3"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string followed = read_file(dir / "s.gff3"), kept = read_file(dir / "n.gff3");
  const std::string gene = "\t-\t.\tParent=" + record + ".g2.t1";
  EXPECT_NE(followed.find(gff3_intron(7001, 7270) + "." + gene + ";hint_sources=P\n"), std::string::npos) << followed;
  EXPECT_EQ(followed.find("\tCDS\t7063\t7215\t"), std::string::npos);
  EXPECT_NE(kept.find("\tCDS\t7063\t7215\t"), std::string::npos) << kept;
  EXPECT_NE(kept.find(gff3_intron(7001, 7062) + "." + gene + "\n"), std::string::npos) << kept;
}

// An evidence file named as an output too is refused before anything is
// written, and keeps its bytes; so are two outputs under one name.
TEST(PredictEvidence, EvidenceFileNamedAsAnOutput) {
  temp_folder dir;
  const std::string hints = intron_hint("src=E");
  write_file(dir / "e.gff", hints);
  write_file(dir / "p.gff3", hints);
  // Refused before it is read: the bytes need not be a BAM.
  const std::string bam = "BAM\1 alignments";
  write_file(dir / "r.bam", bam);
  struct clash {
    std::vector<std::string> args;
    std::string message;
  } clashes[] = {
      {{"--hints", dir / "e.gff", "-o", dir / "e.gff"}, dir / "e.gff: is the input file " + dir / "e.gff"},
      {{"--protein-gff3", dir / "p.gff3", "-o", dir / "p.gff3"}, dir / "p.gff3: is the input file " + dir / "p.gff3"},
      {{"--bam", dir / "r.bam", "-o", dir / "out.gff3", "--proteins", dir / "r.bam"},
       dir / "r.bam: is the input file " + dir / "r.bam"},
      {{"--hints", dir / "e.gff", "--gtf", dir / "e.gff"}, dir / "e.gff: is the input file " + dir / "e.gff"},
  };
  for (const clash &c : clashes) {
    std::vector<std::string> args = {"-q", "--model", fly, fixture};
    args.insert(args.end(), c.args.begin(), c.args.end());
    run_result r = predict(args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err, "quorvane-predict: " + c.message + "; refusing to overwrite it\n");
    EXPECT_EQ(read_file(dir / "e.gff"), hints);
    EXPECT_EQ(read_file(dir / "p.gff3"), hints);
    EXPECT_EQ(read_file(dir / "r.bam"), bam);
    EXPECT_FALSE(file_exists(dir / "out.gff3"));
  }
  run_result twice = predict({"-q", "--model", fly, fixture, "--hints", dir / "e.gff", "-o", dir / "out.gff3",
                              "--evidence-advisor", dir / "x.adv", "--evidence-signal-advisor", dir / "x.adv"});
  EXPECT_EQ(twice.status, 2);
  EXPECT_EQ(twice.err, "quorvane-predict: " + dir / "x.adv" + ": is also the output file " + dir / "x.adv" + "\n");
  EXPECT_FALSE(file_exists(dir / "x.adv"));
  EXPECT_FALSE(file_exists(dir / "out.gff3"));
}

// Evidence that cannot help is found before decoding, so nothing reaches
// standard output; warnings show also when quiet; a file named twice is
// read once, so its items do not count twice.
TEST(PredictEvidence, EvidenceCheckedBeforeDecoding) {
  temp_folder dir;
  write_file(dir / "renamed.gff", "chrX\tx\tintron\t10\t20\t.\t+\t.\t\n");
  write_file(dir / "beyond.gff", record + "\tx\tep\t19990\t20001\t.\t+\t.\t\n");
  run_result renamed = predict({"-q", "--model", fly, fixture, "--hints", dir / "renamed.gff"});
  EXPECT_EQ(renamed.status, 2);
  EXPECT_EQ(renamed.out, "");
  EXPECT_EQ(renamed.err, "quorvane-predict: " + dir / "renamed.gff" + ": none of its evidence lies on a record of " +
                             fixture + " (record names must match)\n");
  run_result beyond = predict({"-q", "--model", fly, fixture, "--hints", dir / "beyond.gff"});
  EXPECT_EQ(beyond.status, 2);
  EXPECT_EQ(beyond.out, "");
  EXPECT_EQ(beyond.err, "quorvane-predict: " + dir / "beyond.gff" +
                            ": all of its evidence lies beyond the ends of its records in " + fixture +
                            " (record lengths must match)\n");

  write_file(dir / "h.gff", intron_hint("src=E") + record + "\tx\tsimilarity\t10\t20\t.\t+\t.\t\n");
  run_result once = predict({"--model", fly, fixture, "--hints", dir / "h.gff", "-o", dir / "once.gff3"});
  ASSERT_EQ(once.status, 0) << once.err;
  run_result twice = predict({"-q", "--model", fly, fixture, "--hints", dir / "h.gff", "--hints", dir / "h.gff", "-o",
                              dir / "twice.gff3"});
  ASSERT_EQ(twice.status, 0) << twice.err;
  EXPECT_EQ(twice.err, "quorvane-predict: " + dir / "h.gff" + ": warning: 1 line of type 'similarity' skipped (not a "
                       "hint type)\nquorvane-predict: " + dir / "h.gff" + ": warning: the same file as " + dir / "h.gff" +
                       ", read once\n");
  EXPECT_EQ(read_file(dir / "twice.gff3"), read_file(dir / "once.gff3"));
}

// Alignments as SAM, as BAM, and as CRAM whose reference is gone (only
// positions and tags are read) give the same items; a header that gives a
// record of the genome another length is refused before decoding.
TEST(PredictEvidence, SamBamAndCramWithoutItsReference) {
  temp_folder dir;
  std::string bases;
  for (int i = 0; i < 3000; i++) bases += "ACGT"[(i * 7 + i / 5 + i / 11) % 4];
  write_file(dir / "ref.fa", ">r1\n" + bases + "\n");
  write_file(dir / "g.fa", ">r1\n" + bases + "\n");
  // Two reads over the intron 1131..1230, one of them reaching further.
  const std::string read1 = bases.substr(1099, 31) + bases.substr(1230, 30);
  const std::string read2 = bases.substr(1099, 31) + bases.substr(1230, 50);
  write_file(dir / "a.sam", "@SQ\tSN:r1\tLN:3000\n"
                            "q1\t0\tr1\t1100\t60\t31M100N30M\t*\t0\t0\t" + read1 + "\t*\tXS:A:+\n"
                            "q2\t0\tr1\t1100\t60\t31M100N50M\t*\t0\t0\t" + read2 + "\t*\tXS:A:+\n");
  const std::string q = shell_quote(dir.path);
  ASSERT_EQ(sh("cd " + q + " && samtools view -b -o a.bam a.sam && samtools view -C -T ref.fa -o a.cram a.sam && "
               "rm ref.fa ref.fa.fai").status, 0);
  std::string first;
  for (const char *name : {"a.sam", "a.bam", "a.cram"}) {
    run_result r = sh("cd " + q + " && REF_PATH=/nonexistent REF_CACHE=/nonexistent " +
                      shell_quote(QUORVANE_PREDICT_BIN) + " --model " + shell_quote(fly) + " g.fa --bam " + name +
                      " -o " + name + ".gff3");
    ASSERT_EQ(r.status, 0) << name << r.err;
    EXPECT_NE(r.err.find("evidence R: 4 read: 4 used, 0 merged"), std::string::npos) << name << r.err;
    // The same but for the header's line naming the file.
    std::string out = read_file(dir / (std::string(name) + ".gff3"));
    const std::string named = "# evidence: --bam " + std::string(name) + "\n";
    ASSERT_NE(out.find(named), std::string::npos) << out;
    out.erase(out.find(named), named.size());
    if (first.empty()) first = out;
    EXPECT_EQ(out, first) << name;
  }
  write_file(dir / "long.sam", "@SQ\tSN:r1\tLN:3001\n" + read_file(dir / "a.sam").substr(19));
  run_result other = sh("cd " + q + " && " + shell_quote(QUORVANE_PREDICT_BIN) + " -q --model " + shell_quote(fly) +
                        " g.fa --bam long.sam");
  EXPECT_EQ(other.status, 2);
  EXPECT_EQ(other.out, "");
  EXPECT_EQ(other.err, "quorvane-predict: long.sam: reference r1 is 3001 bases long, record r1 of g.fa 3000: the "
                       "alignments are of another assembly\n");
}

// Soft-masked bases weigh against coding: a gene whose bases are all in
// lower case is gone at the default factor and back at --soft-mask 1, where
// lower case decodes exactly as upper case. With evidence the advisor file
// written stands for the masking too, so the engine decodes the same genes.
TEST(PredictEvidence, SoftMaskedBasesWeighAgainstCoding) {
  const std::string dir = temp_dir();
  std::string upper = upper_case_fasta(fixture);
  write_file(dir + "/upper.fa", upper);
  // The fly model's third gene of the first region, 14603..15507, in lower case.
  const int gene_from = 14603, gene_to = 15507;
  std::string masked = upper;
  const size_t body = masked.find('\n') + 1;
  for (size_t at = body, base = 0; at < masked.size() && masked[at] != '>'; at++) {
    if (masked[at] == '\n') continue;
    base++;
    if (static_cast<int>(base) >= gene_from && static_cast<int>(base) <= gene_to) masked[at] = static_cast<char>(tolower(masked[at]));
  }
  write_file(dir + "/masked.fa", masked);
  // An exon part far from the gene, so that the run has evidence and writes its advisor.
  write_file(dir + "/h.gff", record + "\ttest\tep\t1200\t1300\t.\t.\t.\tmult=5\n");
  const std::string gene_line = record + "\tquorvane\tgene\t" + std::to_string(gene_from) + "\t" + std::to_string(gene_to) + "\t";
  struct run {
    const char *tag, *genome;
    std::vector<std::string> options;
    bool gene;
  } runs[] = {
      {"upper", "upper.fa", {}, true},
      {"masked", "masked.fa", {}, false},
      {"masked, factor 1", "masked.fa", {"--soft-mask", "1"}, true},
      {"masked, factor 0.95", "masked.fa", {"--soft-mask", "0.95"}, false},
  };
  std::string upper_gff3;
  for (const run &r : runs) {
    std::vector<std::string> args = {"-q", "--model", fly, dir + "/" + r.genome, "-o", dir + "/out.gff3"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    run_result p = predict(args);
    ASSERT_EQ(p.status, 0) << r.tag << p.err;
    const std::string gff3 = read_file(dir + "/out.gff3");
    EXPECT_EQ(gff3.find(gene_line) != std::string::npos, r.gene) << r.tag << "\n" << gff3;
    if (std::string(r.tag) == "upper") upper_gff3 = gff3;
    if (std::string(r.tag) == "masked, factor 1") {
      std::string expected = upper_gff3;  // but for the factor in the header
      const std::string factor = "# options: --soft-mask ";
      ASSERT_NE(expected.find(factor + "0.9 "), std::string::npos) << expected;
      expected.replace(expected.find(factor + "0.9 "), factor.size() + 3, factor + "1");
      EXPECT_EQ(gff3, expected);
    }
  }
  run_result p = predict({"-q", "--model", fly, dir + "/masked.fa", "--hints", dir + "/h.gff", "-o", dir + "/h.gff3",
                          "--gtf", dir + "/out.gtf", "--evidence-advisor", dir + "/pieces.adv", "-j", "1"});
  ASSERT_EQ(p.status, 0) << p.err;
  EXPECT_EQ(read_file(dir + "/h.gff3").find(gene_line), std::string::npos);
  write_file(dir + "/pieces.fa", pieces_fasta(dir + "/masked.fa", 4000, 600));
  run_result e = sh("cd " + shell_quote(dir) + " && " + shell_quote(QUORVANE_BIN) + " -a pieces.adv -t " +
                    shell_quote(fly + ".hmm") + " " + shell_quote(fly + ".tab") + " pieces.fa engine");
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_EQ(read_file(dir + "/out.gtf"), read_file(dir + "/engine.gtf"));
}
