/*
 * Checks that a dictionary maps case-sensitive names to a position, a type and an id, and that bad
 * inserts and lookups raise exact messages.
 */
#include "dictionary.h"

#include <gtest/gtest.h>

#include <functional>

#include "shared.h"
#include "error_of.h"

TEST(Dictionary, InsertLookupAndKinds) {
  dictionary d;
  EXPECT_EQ(d.insert("exon", TYPE_TABLE, 0), 0);
  EXPECT_EQ(d.insert("Exon", TYPE_STATE, 0), 1);  // case matters
  // insert returns the position in order of insertion, here 2, not the id passed in, here -1.
  EXPECT_EQ(d.insert("gc1", TYPE_GCCONTENT, -1), 2);
  EXPECT_EQ(d.index("Exon"), 1);
  EXPECT_TRUE(d.is_member("exon"));
  EXPECT_FALSE(d.is_member("EXON"));
  EXPECT_STREQ(d.get_name(2), "gc1");
  EXPECT_EQ(d.get_type(1), TYPE_STATE);
  // get_id by name yields a reference, so this writes the stored id that get_id(2) reads next.
  d.get_id("gc1", TYPE_GCCONTENT) = 4;  // ids may be assigned after registration
  EXPECT_EQ(d.get_id(2), 4);
}

TEST(Dictionary, Messages) {
  dictionary d;
  d.insert("exon", TYPE_TABLE, 0);
  d.insert("sig", TYPE_PROFILE, 0);
  struct {
    std::function<void()> call;
    const char *msg;
  } cases[] = {
      {[&] { d.insert("exon", TYPE_STATE, 0); }, "Identifier exon is already present in dictionary"},
      {[&] { d.get_id("sig", TYPE_TABLE); }, "Identifier sig is associated with a different type"},
      {[&] { d.get_id("nope", TYPE_TABLE); }, "Identifier nope was not found in the dictionary"},
      {[&] { d.index("nope"); }, "Identifier nope was not found in the dictionary"},
  };
  // A call that raises nothing yields NO_ERROR, which matches no expected message.
  for (auto &c : cases) EXPECT_EQ(error_of(c.call), c.msg);
  EXPECT_EQ(d.name.size(), 2u);  // a failed insert changes nothing
  EXPECT_EQ(d.link.size(), 2u);
}
