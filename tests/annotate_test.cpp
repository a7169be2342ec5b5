// quorvane-annotate's own work, with stand-ins for the two programs it runs
// (placed beside a copy of it, where it looks for them first): options reach
// the step they belong to, a signal to it stops the step that runs, so
// nothing is written after an interrupt, and the output folder holds one
// run's results, all old or all new; then its refusals before any work, with
// the real programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_helper.h"

namespace {

// A copy of the script in dir/bin with stand-ins. The trainer's check notes
// its arguments and exits with $CHECK_STATUS. The trainer notes its
// arguments, says it started, then sleeps with $SLOW until it is stopped
// (noting a SIGTERM), and ends as the real one does, writing each file under
// a temporary name renamed into place, with status $TRAINED: 0
// or 3 a model written ("new") and an earlier failed run's report removed, 2
// a failed run's report only. The predictor notes its arguments, says it
// started, sleeps with $SLOW_PREDICT, then writes its two outputs ("new",
// renamed into place) unless $PREDICTED is 2, and exits with $PREDICTED.
void stand_ins(const temp_folder &dir) {
  ASSERT_EQ(sh("mkdir -p " + shell_quote(dir / "bin") + " && cp " + shell_quote(QUORVANE_ANNOTATE_BIN) + " " +
               shell_quote(dir / "bin/quorvane-annotate"))
                .status,
            0);
  write_file(dir / "bin/quorvane-train",
             "#!/bin/bash\n"
             "marks=$(dirname \"$0\")/..\n"
             "[ \"$2\" = --check ] && { echo \"$*\" >\"$marks/check.args\"; exit ${CHECK_STATUS:-0}; }\n"
             "echo \"$*\" >\"$marks/train.args\"\n"
             "trap 'echo TERM >\"$marks/train.signal\"; kill $sleeper; exit 143' TERM\n"
             "echo started >\"$marks/train.started\"\n"
             "if [ -n \"${SLOW:-}\" ]; then sleep 20 & sleeper=$!; wait $sleeper; fi\n"
             "base=${@: -1}\n"
             "new() { echo new >\"$1.new\" && mv \"$1.new\" \"$1\"; }\n"
             "if [ \"${TRAINED:-0}\" = 2 ]; then new \"$base.failed.report\"; else\n"
             "  for e in hmm tab options report; do new \"$base.$e\"; done; rm -f \"$base.failed.report\"; fi\n"
             "echo model >\"$marks/train.done\"\n"
             "exit ${TRAINED:-0}\n");
  write_file(dir / "bin/quorvane-predict",
             "#!/bin/bash\n"
             "[ \"$1\" = --version ] && { echo 'quorvane-predict 9.8.7'; exit 0; }\n"
             "marks=$(dirname \"$0\")/..\n"
             "echo \"$*\" >\"$marks/predict.args\"\n"
             "trap 'kill $sleeper; exit 143' TERM\n"
             "echo started >\"$marks/predict.started\"\n"
             "if [ -n \"${SLOW_PREDICT:-}\" ]; then sleep 20 & sleeper=$!; wait $sleeper; fi\n"
             "[ \"${PREDICTED:-0}\" = 2 ] && { echo 'quorvane-predict: fault' >&2; exit 2; }\n"
             "while [ $# -gt 0 ]; do\n"
             "  case $1 in -o | --proteins) echo new >\"$2.new\" && mv \"$2.new\" \"$2\"; shift ;; esac; shift\n"
             "done\n"
             "exit ${PREDICTED:-0}\n");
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
  // The trainer's check, before the folder was made, without the masked
  // genome's temporary name.
  EXPECT_EQ(read_file(dir / "check.args"), "--self --check -j 2 --quiet --rounds 3 --use-masked --converged 0.1 " +
                                               dir / "g.fa" + " " + dir / "o/model\n");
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
  EXPECT_FALSE(file_exists(dir / "o"));  // made by the run, and empty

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

namespace {

// The files of a folder, hidden ones too, as "name=contents" lines.
std::string folder_text(const std::string &folder) {
  return sh("cd " + shell_quote(folder) + " && for f in $(ls -A); do echo \"$f=$(cat \"$f\")\"; done").out;
}

const char *OLD_FOLDER =
    "genes.faa=old\ngenes.gff3=old\nmodel.failed.report=old\nmodel.hmm=old\nmodel.options=old\nmodel.report=old\n"
    "model.tab=old\n";

}  // namespace

// A rerun into the folder of an earlier result leaves its results all new,
// or, whatever step fails or is interrupted, all old (a training with no
// healthy model adds its report under its own name); a run into a new
// folder that leaves nothing removes the folder.
TEST(Annotate, TheFolderHoldsTheResultsOfOneRun) {
  temp_folder dir;
  stand_ins(dir);
  const std::string annotate = shell_quote(dir / "bin/quorvane-annotate");
  const std::string all_new =
      "genes.faa=new\ngenes.gff3=new\nmodel.hmm=new\nmodel.options=new\nmodel.report=new\nmodel.tab=new\n";
  const std::string interrupt = " & pid=$!; while [ ! -f predict.started ]; do sleep 0.05; done; kill -";
  struct rerun_case {
    const char *what, *command;
    std::string status, folder;
  };
  const std::vector<rerun_case> table = {
      {"trained", "ANNOTATE -q g.fa o", "0", all_new},
      {"the --start model unchanged", "TRAINED=3 ANNOTATE -q g.fa o", "3", all_new},
      {"a piece of probability 0", "PREDICTED=1 ANNOTATE -q g.fa o", "1", all_new},
      {"both", "TRAINED=3 PREDICTED=1 ANNOTATE -q g.fa o", "3", all_new},
      {"no healthy model", "TRAINED=2 ANNOTATE -q g.fa o", "2",
       "genes.faa=old\ngenes.gff3=old\nmodel.failed.report=new\nmodel.hmm=old\nmodel.options=old\n"
       "model.report=old\nmodel.tab=old\n"},
      {"the prediction failed", "PREDICTED=2 ANNOTATE -q g.fa o", "2", OLD_FOLDER},
      {"SIGTERM while predicting", "{ SLOW_PREDICT=1 ANNOTATE -q g.fa o PID_TERM", "143", OLD_FOLDER},
      {"SIGHUP while predicting", "{ SLOW_PREDICT=1 ANNOTATE -q g.fa o PID_HUP", "129", OLD_FOLDER},
  };
  for (const rerun_case &c : table) {
    sh("cd " + shell_quote(dir.path) + " && rm -rf o predict.started && mkdir o && for f in " +
       "model.hmm model.tab model.options model.report model.failed.report genes.gff3 genes.faa; do "
       "echo old >o/$f; done");
    std::string command = c.command;
    command.replace(command.find("ANNOTATE"), 8, annotate);
    for (const char *sig : {"TERM", "HUP"}) {
      const std::string mark = std::string(" PID_") + sig;
      if (command.find(mark) != std::string::npos)
        command.replace(command.find(mark), mark.size(), interrupt + sig + " $pid; wait $pid; }");
    }
    run_result r = sh("cd " + shell_quote(dir.path) + " && " + command + "; echo $?");
    EXPECT_EQ(last_line(r.out), c.status) << c.what << "\n" << r.err;
    EXPECT_EQ(folder_text(dir / "o"), c.folder) << c.what;
  }
  EXPECT_EQ(sh("cd " + shell_quote(dir.path) + " && PREDICTED=2 " + annotate + " -q g.fa o").err,
            "quorvane-predict: fault\nquorvane-annotate: o: its results left as they were before this run\n");

  // A new folder: kept only for a failed training's report.
  struct new_case {
    const char *what, *variables;
    std::string status, folder;
  };
  const std::vector<new_case> fresh = {
      {"no healthy model", "TRAINED=2", "2", "model.failed.report=new\n"},
      {"the prediction failed", "PREDICTED=2", "2", ""},
      {"the trainer's check failed", "CHECK_STATUS=2", "2", ""},
  };
  for (const new_case &c : fresh) {
    run_result r = sh("cd " + shell_quote(dir.path) + " && rm -rf n train.args && " + c.variables + " " + annotate +
                      " -q g.fa n; echo $?");
    EXPECT_EQ(last_line(r.out), c.status) << c.what << "\n" << r.err;
    if (c.folder.empty())
      EXPECT_FALSE(file_exists(dir / "n")) << c.what;
    else
      EXPECT_EQ(folder_text(dir / "n"), c.folder) << c.what;
  }
  EXPECT_FALSE(file_exists(dir / "train.args"));  // not after a failed check
}

// Every clash of inputs and outputs of the two steps, and every input the
// trainer can check, refused before the folder is made or anything written:
// exit status 2 and one line, the real programs' messages.
TEST(Annotate, RefusedBeforeAnyWork) {
  temp_folder dir;
  write_file(dir / "g.fa", ">r\nACGT\n");
  write_file(dir / "bad.fa.gz", std::string("\x1f\x8b\x08\x00", 4) + "not gzip data");
  write_file(dir / "file", "a file\n");
  ASSERT_EQ(mkdir((dir / "kept").c_str(), 0700), 0);
  // A model in kept, and half a model (kept/tiny.hmm).
  write_tiny_model(dir / "kept");
  for (const char *ext : {".hmm", ".tab"}) write_file(dir / "kept/model" + ext, read_file(dir / "kept/tiny" + ext));
  ASSERT_EQ(unlink((dir / "kept/tiny.tab").c_str()), 0);
  write_file(dir / "kept/genes.faa", ">old\n");
  const std::string kept = folder_text(dir / "kept");
  struct refusal {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string o = dir / "o", k = dir / "kept";
  const std::vector<refusal> table = {
      {{"--write-masked", o + "/genes.gff3", dir / "g.fa", o},
       "quorvane-annotate: " + o + "/genes.gff3: is also the output file " + o + "/genes.gff3"},
      {{"--write-masked", o + "/../o/model.tab", dir / "g.fa", o},
       "quorvane-annotate: " + o + "/../o/model.tab: is also the output file " + o + "/model.tab"},
      {{"--write-masked", k + "/genes.faa", dir / "g.fa", k},
       "quorvane-annotate: " + k + "/genes.faa: is also the output file " + k + "/genes.faa"},
      {{"--write-masked", dir / "g.fa", dir / "g.fa", o},
       "quorvane-annotate: " + dir / "g.fa" + ": is the input file " + dir / "g.fa" + "; refusing to overwrite it"},
      {{k + "/./genes.faa", k},
       "quorvane-annotate: " + k + "/genes.faa: is the input file " + k + "/./genes.faa; refusing to overwrite it"},
      {{"--start", k + "/model", dir / "g.fa", k},
       "quorvane-train: " + k + "/model.hmm: is the input file " + k + "/model.hmm; refusing to overwrite it"},
      {{dir / "g.fa", dir / "file"}, "quorvane-annotate: " + dir / "file" + ": not a folder"},
      {{dir / "g.fa", dir / "file/o"},
       "quorvane-annotate: " + dir / "file/o" + ": cannot create the output folder (Not a directory)"},
      {{dir / "bad.fa.gz", o}, "quorvane-train: " + dir / "bad.fa.gz" + ": damaged gzip data (invalid stored block lengths)"},
      {{dir / "none.fa", o}, "quorvane-train: " + dir / "none.fa" + ": No such file or directory"},
      {{"--start", k + "/tiny", dir / "g.fa", o},
       "quorvane-train: --start: " + k + "/tiny: no such model (" + k + "/tiny.hmm is there but " + k +
           "/tiny.tab is missing)"},
      {{"--rounds", "x", dir / "g.fa", o}, "quorvane-train: --rounds needs a whole number from 0 to 100, not 'x'"},
  };
  for (const refusal &t : table) {
    std::string cmd = shell_quote(QUORVANE_ANNOTATE_BIN);
    for (const std::string &a : t.args) cmd += " " + shell_quote(a);
    run_result r = sh(cmd);
    EXPECT_EQ(r.status, 2) << t.message;
    EXPECT_EQ(r.err, t.message + "\n");
    EXPECT_FALSE(file_exists(o)) << t.message;
    EXPECT_EQ(folder_text(dir / "kept"), kept) << t.message;
  }
}
