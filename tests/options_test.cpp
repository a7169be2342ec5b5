// The command line, end to end through the binary: usage errors print their
// message and the usage text on standard error and exit with status 2.
#include "options.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "run_helper.h"

namespace {

// Written out in full: built from the program's own strings it could not catch a change to them.
std::string usage_text() {
  return std::string("Usage:\n   ") + QUORVANE_BIN + R"( 
[options] <hmm file> <table file> <fasta file> <output filename base>
Options: 

-a <advisor file> Specify advisor file. If not specified, 
                  no advisor is used.

-o <advisor file> Advisor-format file specifying external 
                  probabilities for signals (B-type states)

-e                Write output in embl file format
                  (each sequence to a separate file)

-g                Write output in genbank file format
                  (each sequence to a separet file)

-E                Write output in embl file format modified
                  to view nicely in artemis format.

-l                Write output in label format.

-t                Write output in GTF format.

-n                Do not normalize probability tables.

More than one format can be specified.
)";
}

const std::string banner = "Quorvane HMM engine.\n";

}  // namespace

TEST(Options, UsageErrors) {
  temp_folder folder;
  const std::string dir = folder.path;
  std::string f = dir + "/f";
  write_file(f, "");
  std::string missing = dir + "/missing";
  struct {
    std::vector<std::string> args;
    std::string before_usage;  // after the banner; a parser diagnostic may precede it
  } cases[] = {
      {{}, "Wrong number of arguments!\n"},
      {{f, f, f}, "Wrong number of arguments!\n"},
      {{f, f, f, dir + "/out", "extra"}, "Wrong number of arguments!\n"},
      {{"-x", f, f, f, dir + "/out"}, "Unrecognized option: '?'\n"},
      {{f, f, f, dir + "/out", "-a"}, "Unrecognized option: '?'\n"},
      {{missing, f, f, dir + "/out"}, "File " + missing + " could not be opened for reading.\n"},
      {{f, missing, f, dir + "/out"}, "File " + missing + " could not be opened for reading.\n"},
      {{f, f, missing, dir + "/out"}, "File " + missing + " could not be opened for reading.\n"},
      // Advisor files are opened while options are read: before the operand count is checked.
      {{"-a", missing, f}, "File " + missing + " could not be opened for reading.\n"},
      {{"-o", missing, f}, "File " + missing + " could not be opened for reading.\n"},
      {{"-l", f, f, f, missing + "/out"}, "File " + missing + "/out.label could not be opened for writing.\n"},
      {{"-t", f, f, f, missing + "/out"}, "File " + missing + "/out.gtf could not be opened for writing.\n"},
  };
  for (auto &c : cases) {
    run_result r = run_engine(c.args);
    SCOPED_TRACE(c.before_usage);
    EXPECT_EQ(r.status, 2);
    std::string tail = c.before_usage + usage_text();
    ASSERT_GE(r.err.size(), banner.size() + tail.size());
    EXPECT_EQ(r.err.substr(0, banner.size()), banner);
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
    EXPECT_EQ(r.out, "");
  }
}

TEST(Options, UnreadableOperandIsReportedEvenWhenItExists) {
  temp_folder folder;
  const std::string dir = folder.path;
  std::string f = dir + "/f";
  write_file(f, "");
  chmod(f.c_str(), 0);
  // Run as root (CI does), the engine gives up the power to read past permissions.
  run_setting how;
  how.obey_permissions = true;
  run_result r = run_engine({f, f, f, dir + "/o"}, how);
  ASSERT_NE(r.status, 125) << "the system keeps this process from giving up its file-permission override";
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("File " + f + " could not be opened for reading.\n"), std::string::npos);
}

TEST(Options, GtfFileIsEmptiedAtStartAndLabelFileCreated) {
  temp_folder folder;
  const std::string dir = folder.path;
  std::string f = dir + "/f";
  write_file(f, "");
  write_file(dir + "/out.gtf", "old contents\n");
  // The run fails later (an empty model), but the GTF file is emptied first.
  run_result r = run_engine({"-t", "-l", f, f, f, dir + "/out"});
  EXPECT_TRUE(file_exists(dir + "/out.label"));
  EXPECT_EQ(read_file(dir + "/out.gtf"), "");
  EXPECT_FALSE(file_exists(dir + "/out.embl"));
}

TEST(Options, FlagsAndOperandOrder) {
  temp_folder folder;
  const std::string dir = folder.path;
  std::string a = dir + "/adv", h = dir + "/h", t = dir + "/t", s = dir + "/s";
  for (auto p : {a, h, t, s}) write_file(p, "");
  char *argv[] = {const_cast<char *>("prog"), const_cast<char *>("-n"), const_cast<char *>("-eg"),
                  const_cast<char *>(h.c_str()), const_cast<char *>("-a"), const_cast<char *>(a.c_str()),
                  const_cast<char *>(t.c_str()), const_cast<char *>(s.c_str()), const_cast<char *>("base"),
                  const_cast<char *>("-E"), nullptr};
  optind = 1;
  options o(10, argv);
  EXPECT_FALSE(o.normalize_tables);
  EXPECT_TRUE(o.write_embl);
  EXPECT_TRUE(o.write_genbank);
  EXPECT_TRUE(o.write_artemisembl);
  EXPECT_FALSE(o.write_gtf);
  EXPECT_FALSE(o.write_label);
  EXPECT_EQ(o.label_file, nullptr);
  EXPECT_EQ(o.other_advisor_file, nullptr);
  ASSERT_NE(o.advisor_file, nullptr);
  EXPECT_EQ(std::string(o.advisor_name), a);
  EXPECT_EQ(std::string(o.hmm_name), h);
  EXPECT_EQ(std::string(o.table_name), t);
  EXPECT_EQ(std::string(o.fasta_name), s);
  EXPECT_EQ(std::string(o.output_name), "base");
  EXPECT_EQ(std::string(o.programcall), "prog");
  for (FILE *fp : {o.advisor_file, o.hmm_file, o.table_file, o.fasta_file}) fclose(fp);
}

// --help and --version, alone: the usage text on standard output and the
// version, exit status 0; beside other arguments they are the unknown
// options they always were.
TEST(Options, HelpAndVersionAlone) {
  run_result help = run_engine({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, usage_text());
  EXPECT_EQ(help.err, banner);
  run_result version = run_engine({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "quorvane " QUORVANE_VERSION_TEXT "\n");
  run_result mixed = run_engine({"--help", "a", "b", "c", "d"});
  EXPECT_EQ(mixed.status, 2);
  EXPECT_NE(mixed.err.find("Unrecognized option: '?'\n" + usage_text()), std::string::npos) << mixed.err;
}
