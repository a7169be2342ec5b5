#include "models.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(m.name, "mine");
  EXPECT_EQ(m.prefix, dir + "/mine");
  bool listed = false;
  for (const model_location &l : list_models()) listed = listed || l.name == "fly";
  EXPECT_TRUE(listed);
}

TEST(PredictModels, UnknownNameListsTheModels) {
  const std::string msg = error_of([] { find_model("wombat"); });
  EXPECT_EQ(msg.rfind("wombat: no such model (no wombat.hmm and wombat.tab; shipped models: ", 0), 0u) << msg;
  EXPECT_NE(msg.find("fly"), std::string::npos) << msg;
  // Half a pair is no model.
  const std::string dir = temp_dir();
  write_file(dir + "/half.hmm", "");
  EXPECT_NE(error_of([&] { find_model(dir + "/half"); }), NO_ERROR);
}
