#include <gtest/gtest.h>

#include "commands/content_test_support.h"

namespace quirlo::testing {
namespace {

class TagCommandsTest : public ContentCommandsTest {
 protected:
  std::string page(const std::string& title, const std::string& updated_at, bool trashed = false) {
    std::string id = workspace().add_page(title, "", trashed);
    exec("UPDATE pages SET updated_at = '" + updated_at + "' WHERE id = '" + id + "'");
    return id;
  }
};

TEST_F(TagCommandsTest, AnEmptyWorkspaceHasNoTags) {
  EXPECT_EQ(ok("list_page_tags"), Json::array());
}

TEST_F(TagCommandsTest, ListsTagsOfLivePagesNewestSpellingFirst) {
  std::string newer = page("Newer", "2024-02-01T00:00:00+00:00");
  std::string older = page("Older", "2024-01-01T00:00:00+00:00");
  std::string trashed = page("Trashed", "2024-03-01T00:00:00+00:00", true);
  workspace().add_block(older, "paragraph", "", "#project #solo", "{}", 0);
  workspace().add_block(newer, "paragraph", "", "later #Project", "{}", 1);
  workspace().add_block(newer, "paragraph", "", "first #Alpha #project", "{}", 0);
  workspace().add_block(newer, "code", "", "#incode", "{}", 2);
  workspace().add_block(newer, "math", "", "#inmath", "{}", 3);
  workspace().add_block(trashed, "paragraph", "", "#gone", "{}", 0);

  Json expected = Json::array({
      {{"tag", "project"}, {"pageIds", {newer, older}}},
      {{"tag", "Alpha"}, {"pageIds", {newer}}},
      {{"tag", "solo"}, {"pageIds", {older}}},
  });
  EXPECT_EQ(ok("list_page_tags"), expected);
}

TEST_F(TagCommandsTest, ReadsTheStoredDerivedText) {
  std::string id = page("Links", "2024-01-01T00:00:00+00:00");
  // The block writers derive a bookmark's text from its properties; the tag comes from there.
  ok("upsert_block", {{"block",
                       {{"pageId", id},
                        {"blockType", "bookmark"},
                        {"props", {{"bookmarkTitle", "Reading #later"}}}}}});
  EXPECT_EQ(ok("list_page_tags"), Json::array({{{"tag", "later"}, {"pageIds", {id}}}}));
  EXPECT_EQ(follow_ups().size(), 2u);  // the upsert's own; listing adds none
}

}  // namespace
}  // namespace quirlo::testing
