#include "outputs.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <memory>

#include "run_helper.h"
#include "error_of.h"

namespace {

// Entries of a folder, hidden ones included.
int entries(const std::string &dir) {
  int n = 0;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    closedir(d);
  }
  return n;
}

// While set, the next rename raises this signal right after it succeeds.
int signal_after_rename = 0;

}  // namespace

// Every rename of the test program passes here, so a test can stop a run
// between two renames.
extern "C" int rename(const char *from, const char *to) {
  using rename_fn = int (*)(const char *, const char *);
  static rename_fn real = reinterpret_cast<rename_fn>(dlsym(RTLD_NEXT, "rename"));
  const int r = real(from, to);
  if (r == 0 && signal_after_rename != 0) {
    const int sig = signal_after_rename;
    signal_after_rename = 0;
    raise(sig);
  }
  return r;
}

// A signal between the renames of a set of outputs waits until the last
// is in place: a model's two files are never one new and one old.
TEST(PredictOutputs, ASignalDuringTheCommitWaitsForTheLastRename) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    const std::string dir = temp_dir();
    write_file(dir + "/m.hmm", "old hmm\n");
    write_file(dir + "/m.tab", "old tab\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      remove_temporaries_on_signals();
      output_file hmm(dir + "/m.hmm"), tab(dir + "/m.tab");
      hmm.write("new hmm\n");
      tab.write("new tab\n");
      signal_after_rename = sig;
      commit_outputs({&hmm, &tab});
      _exit(0);  // the signal should have ended the child by now
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig << ", status " << status;
    EXPECT_EQ(read_file(dir + "/m.hmm"), "new hmm\n") << sig;
    EXPECT_EQ(read_file(dir + "/m.tab"), "new tab\n") << sig;
    EXPECT_EQ(entries(dir), 2) << sig;
  }
}

// The target appears only at commit; before, only a temporary beside it.
TEST(PredictOutputs, WrittenBesideThenRenamed) {
  const std::string dir = temp_dir();
  {
    output_file o(dir + "/out.gff3");
    o.write("abc\n");
    EXPECT_FALSE(file_exists(dir + "/out.gff3"));
    EXPECT_EQ(entries(dir), 1);
    o.close();
    o.commit();
  }
  EXPECT_EQ(read_file(dir + "/out.gff3"), "abc\n");
  EXPECT_EQ(entries(dir), 1);
}

TEST(PredictOutputs, FailedRunLeavesNothingAndKeepsAnOldFile) {
  const std::string dir = temp_dir();
  write_file(dir + "/out.gff3", "old\n");
  {
    output_file o(dir + "/out.gff3");
    o.write("new\n");
  }  // never committed: as after an error
  EXPECT_EQ(read_file(dir + "/out.gff3"), "old\n");
  EXPECT_EQ(entries(dir), 1);
}

TEST(PredictOutputs, InputIdentity) {
  const std::string dir = temp_dir();
  write_file(dir + "/in.fa", ">a\nA\n");
  ASSERT_EQ(link((dir + "/in.fa").c_str(), (dir + "/same.fa").c_str()), 0);
  EXPECT_EQ(error_of([&] { check_outputs_distinct({dir + "/in.fa"}, {"-", dir + "/new.gff3", dir + "/same.fa"}); }), dir + "/same.fa: is the input file " + dir + "/in.fa; refusing to overwrite it");
  // Devices may be named twice; two inputs may be one file.
  EXPECT_EQ(error_of([&] { check_outputs_distinct({dir + "/in.fa", dir + "/same.fa"}, {"/dev/null", "/dev/null"}); }),
            NO_ERROR);
}

// Two outputs that would end in one file: by identity where it exists, by
// folder and name where it does not yet; standard output named twice.
TEST(PredictOutputs, OutputsNamedTwice) {
  const std::string dir = temp_dir();
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0777), 0);
  write_file(dir + "/old.gff3", "old\n");
  ASSERT_EQ(link((dir + "/old.gff3").c_str(), (dir + "/hard.gff3").c_str()), 0);
  struct twice_case {
    const char *what;
    std::vector<std::string> outputs;
    std::string message;
  };
  const std::vector<twice_case> cases = {
      {"one new name twice", {dir + "/new.out", dir + "/new.out"}, dir + "/new.out: is also the output file " + dir + "/new.out"},
      {"two names of one new file", {dir + "/new.out", dir + "/sub/../new.out"},
       dir + "/sub/../new.out: is also the output file " + dir + "/new.out"},
      {"two names of one file", {"-", dir + "/old.gff3", dir + "/hard.gff3"},
       dir + "/hard.gff3: is also the output file " + dir + "/old.gff3"},
      {"standard output twice", {"-", dir + "/a.faa", "-"}, "standard output: named for two outputs; give one of them a file"},
      {"distinct new names", {"-", dir + "/new.out", dir + "/sub/new.out", dir + "/new.out2"}, NO_ERROR},
      {"a device twice", {"/dev/null", "/dev/null"}, NO_ERROR},
  };
  for (const twice_case &c : cases) {
    EXPECT_EQ(error_of([&] { check_outputs_distinct({}, c.outputs); }), c.message) << c.what;
  }
  EXPECT_EQ(entries(dir), 3) << "the check writes nothing";
}

// A terminal counts as one file (two outputs there would be mixed), whether
// named or standard output; another device such as /dev/null does not.
TEST(PredictOutputs, StandardOutputOnADevice) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string tty = ptsname(master);
  struct result {
    std::string on_tty, tty_alone, tty_twice, on_null;
  } r;
  fflush(stdout);
  const int saved = dup(1);
  const int slave = open(tty.c_str(), O_RDWR | O_NOCTTY), null = open("/dev/null", O_WRONLY);
  ASSERT_TRUE(saved >= 0 && slave >= 0 && null >= 0);
  dup2(slave, 1);
  r.on_tty = error_of([&] { check_outputs_distinct({}, {"-", tty}); });
  r.tty_alone = error_of([&] { check_outputs_distinct({}, {"/dev/null", tty}); });
  r.tty_twice = error_of([&] { check_outputs_distinct({}, {tty, tty}); });
  dup2(null, 1);
  r.on_null = error_of([&] { check_outputs_distinct({}, {"-", "/dev/null"}); });
  dup2(saved, 1);
  for (int fd : {saved, slave, null, master}) close(fd);
  EXPECT_EQ(r.on_tty, tty + ": is also standard output");
  EXPECT_EQ(r.tty_alone, NO_ERROR);
  EXPECT_EQ(r.tty_twice, tty + ": is also the output file " + tty);
  EXPECT_EQ(r.on_null, NO_ERROR);
}
