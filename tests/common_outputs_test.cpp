#include "outputs.h"

#include <gtest/gtest.h>

#include <dirent.h>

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

}  // namespace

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
