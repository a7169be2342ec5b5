// quorvane-annotate's own work, with stand-ins for the two programs it runs
// (placed beside a copy of it, where it looks for them first): options reach
// the step they belong to, and a signal to it stops the step that runs, so
// nothing is written after an interrupt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_helper.h"

namespace {

// A copy of the script in dir/bin with stand-ins: the trainer notes its
// arguments, says it started, then sleeps until it is stopped (noting a
// SIGTERM) or writes its model; the predictor notes its arguments.
void stand_ins(const temp_folder &dir) {
  ASSERT_EQ(sh("mkdir -p " + shell_quote(dir / "bin") + " && cp " + shell_quote(QUORVANE_ANNOTATE_BIN) + " " +
               shell_quote(dir / "bin/quorvane-annotate"))
                .status,
            0);
  write_file(dir / "bin/quorvane-train",
             "#!/bin/bash\n"
             "marks=$(dirname \"$0\")/..\n"
             "echo \"$*\" >\"$marks/train.args\"\n"
             "trap 'echo TERM >\"$marks/train.signal\"; kill $sleeper; exit 143' TERM\n"
             "echo started >\"$marks/train.started\"\n"
             "if [ -n \"${SLOW:-}\" ]; then sleep 20 & sleeper=$!; wait $sleeper; fi\n"
             "echo model >\"$marks/train.done\"\n");
  write_file(dir / "bin/quorvane-predict",
             "#!/bin/bash\n"
             "[ \"$1\" = --version ] && { echo 'quorvane-predict 9.8.7'; exit 0; }\n"
             "echo \"$*\" >\"$(dirname \"$0\")/../predict.args\"\n");
  ASSERT_EQ(sh("chmod +x " + shell_quote(dir / "bin/quorvane-train") + " " + shell_quote(dir / "bin/quorvane-predict"))
                .status,
            0);
  write_file(dir / "g.fa", ">r\nACGT\n");
}

run_result annotate(const temp_folder &dir, const std::vector<std::string> &args) {
  std::string cmd = shell_quote(dir / "bin/quorvane-annotate");
  for (const std::string &a : args) cmd += " " + shell_quote(a);
  return sh(cmd);
}

}  // namespace

TEST(Annotate, OptionsReachTheirStep) {
  temp_folder dir;
  stand_ins(dir);
  run_result r = annotate(dir, {"-j2", "--rounds", "3", "--use-masked", "--converged=0.1", "-q", dir / "g.fa", dir / "o"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir / "train.args"),
            "--self -j 2 --quiet --rounds 3 --use-masked --converged 0.1 " + dir / "g.fa" + " " + dir / "o/model\n");
  EXPECT_EQ(read_file(dir / "predict.args"), "--model " + dir / "o/model" + " -j 2 --quiet " + dir / "g.fa" +
                                                 " -o " + dir / "o/genes.gff3" + " --proteins " + dir / "o/genes.faa\n");
  run_result v = annotate(dir, {"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "quorvane-annotate 9.8.7\n");
}

// SIGTERM to the script while training: the trainer gets it too (no orphan
// writing a model a minute later), and prediction never starts. With the
// genome on a pipe that stays open, the script stops while still copying it,
// before the writer ends, and its copy is gone.
TEST(Annotate, ASignalStopsTheStepThatRuns) {
  temp_folder dir;
  stand_ins(dir);
  const std::string annotate = shell_quote(dir / "bin/quorvane-annotate");
  run_result r = sh("cd " + shell_quote(dir.path) + " && { SLOW=1 " + annotate +
                    " -q g.fa o & pid=$!; }; while [ ! -f train.started ]; do sleep 0.05; done; kill -TERM $pid; "
                    "wait $pid; echo $?");
  EXPECT_EQ(r.out, "143\n") << r.err;
  EXPECT_EQ(read_file(dir / "train.signal"), "TERM\n");
  EXPECT_FALSE(file_exists(dir / "train.done"));
  EXPECT_FALSE(file_exists(dir / "predict.args"));

  run_result piped = sh("cd " + shell_quote(dir.path) + " && mkfifo fifo && { (sleep 20; echo writer >writer.done) "
                        ">fifo & } && { " + annotate + " -q - p <fifo & pid=$!; }; "
                        "while ! ls p/.genome.* >/dev/null 2>&1; do sleep 0.05; done; "
                        "kill -TERM $pid; wait $pid; echo $?; ls -A p; ls writer.done 2>/dev/null | wc -l");
  // The writer has not finished when the script is gone: "ls" found nothing.
  EXPECT_EQ(piped.out, "143\n0\n") << piped.err;
}

// Without --use-masked the trainer writes the genome as it masked it (its
// built-in repeat masker masks a genome with hardly any lower case) and the
// genes are predicted on that: a file in the output folder gone when the run
// ends, or the one --write-masked names, kept.
TEST(Annotate, GenesPredictedOnTheGenomeAsTheTrainerMaskedIt) {
  temp_folder dir;
  stand_ins(dir);
  run_result r = annotate(dir, {"-q", dir / "g.fa", dir / "o"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string train = read_file(dir / "train.args"), lead = "--self --quiet --write-masked ";
  ASSERT_EQ(train.rfind(lead + dir / "o/.masked.", 0), 0u) << train;
  const std::string masked = train.substr(lead.size(), train.find(' ', lead.size()) - lead.size());
  EXPECT_EQ(train, "--self --quiet --write-masked " + masked + " " + dir / "g.fa" + " " + dir / "o/model\n");
  EXPECT_EQ(read_file(dir / "predict.args"), "--model " + dir / "o/model" + " --quiet " + masked + " -o " +
                                                 dir / "o/genes.gff3" + " --proteins " + dir / "o/genes.faa\n");
  EXPECT_FALSE(file_exists(masked));

  run_result kept = annotate(dir, {"-q", "--write-masked", dir / "keep.fa", dir / "g.fa", dir / "o"});
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_EQ(read_file(dir / "train.args"),
            "--self --quiet --write-masked " + dir / "keep.fa" + " " + dir / "g.fa" + " " + dir / "o/model\n");
  EXPECT_EQ(read_file(dir / "predict.args"), "--model " + dir / "o/model" + " --quiet " + dir / "keep.fa" + " -o " +
                                                 dir / "o/genes.gff3" + " --proteins " + dir / "o/genes.faa\n");
}
