#include "models.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "run_helper.h"
#include "error_of.h"

// The source tree's fly model is found by name; a path prefix is taken as given.
TEST(PredictModels, ByNameAndByPath) {
  model_location m = find_model("fly");
  EXPECT_EQ(m.name, "fly");
  EXPECT_TRUE(file_exists(m.prefix + ".hmm"));
  EXPECT_TRUE(file_exists(m.prefix + ".tab"));
  const std::string dir = temp_dir();
  write_file(dir + "/mine.hmm", "");
  write_file(dir + "/mine.tab", "");
  m = find_model(dir + "/mine");
  EXPECT_EQ(m.name, dir + "/mine");
  EXPECT_EQ(m.prefix, dir + "/mine");
  bool listed = false;
  for (const model_location &l : list_models()) listed = listed || l.name == "fly";
  EXPECT_TRUE(listed);
}

TEST(PredictModels, UnknownNameListsTheModels) {
  const std::string msg = error_of([] { find_model("wombat"); });
  EXPECT_EQ(msg.rfind("wombat: no such model (no wombat.hmm and wombat.tab; shipped models: ", 0), 0u) << msg;
  EXPECT_NE(msg.find("fly"), std::string::npos) << msg;
  // Half a pair is no model: the message names the missing file.
  const std::string dir = temp_dir();
  write_file(dir + "/half.hmm", "");
  write_file(dir + "/other.tab", "");
  EXPECT_EQ(error_of([&] { find_model(dir + "/half"); }),
            dir + "/half: no such model (" + dir + "/half.hmm is there but " + dir + "/half.tab is missing)");
  EXPECT_EQ(error_of([&] { find_model(dir + "/other"); }),
            dir + "/other: no such model (" + dir + "/other.tab is there but " + dir + "/other.hmm is missing)");
  EXPECT_NE(error_of([&] { find_model(dir + "/half.hmm"); }), NO_ERROR);
}

// Either file of a pair names the model.
TEST(PredictModels, PathWithExtension) {
  const std::string dir = temp_dir();
  write_file(dir + "/mine.hmm", "");
  write_file(dir + "/mine.tab", "");
  for (const std::string &given : {dir + "/mine.hmm", dir + "/mine.tab", dir + "/mine"}) {
    const model_location m = find_model(given);
    EXPECT_EQ(m.name, dir + "/mine") << given;
    EXPECT_EQ(m.prefix, dir + "/mine") << given;
  }
  // A pair whose prefix itself ends in .hmm is still found by that prefix.
  write_file(dir + "/odd.hmm.hmm", "");
  write_file(dir + "/odd.hmm.tab", "");
  EXPECT_EQ(find_model(dir + "/odd.hmm").prefix, dir + "/odd.hmm");
}

// A folder holding one model names it (a shipped model's folder, the output
// folder of quorvane-annotate); a folder of none or of several says so.
TEST(PredictModels, FolderHoldingOneModel) {
  const std::string dir = temp_dir();
  ASSERT_EQ(mkdir((dir + "/one").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir + "/none").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir + "/two").c_str(), 0700), 0);
  for (const char *f : {"/one/model.hmm", "/one/model.tab", "/one/genes.gff3", "/none/half.hmm", "/two/a.hmm",
                        "/two/a.tab", "/two/b.hmm", "/two/b.tab"})
    write_file(dir + f, "");
  for (const std::string &given : {dir + "/one", dir + "/one/"}) {
    const model_location m = find_model(given);
    EXPECT_EQ(m.prefix, dir + "/one/model") << given;
    EXPECT_EQ(m.name, dir + "/one") << given;
  }
  EXPECT_EQ(find_model(QUORVANE_MODELS "/fly").prefix, QUORVANE_MODELS "/fly/fly");
  EXPECT_EQ(error_of([&] { find_model(dir + "/none"); }),
            dir + "/none: no such model (the folder holds no .hmm and .tab pair)");
  EXPECT_EQ(error_of([&] { find_model(dir + "/two"); }),
            dir + "/two: the folder holds several models (a, b); name one of them");
}
