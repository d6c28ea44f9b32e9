#include <gtest/gtest.h>

#include "commands/content_test_support.h"
#include "db/database.h"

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

// The tags follow every way a block's stored text or type changes, without a full read.
TEST_F(TagCommandsTest, FollowsBlockChangesThroughTheIndex) {
  std::string id = page("Notes", "2024-01-01T00:00:00+00:00");
  std::string block = workspace().add_block(id, "paragraph", "", "#first", "{}", 0);
  EXPECT_EQ(ok("list_page_tags"), Json::array({{{"tag", "first"}, {"pageIds", {id}}}}));

  struct Change {
    const char* sql;
    std::vector<std::string> tags;
  };
  const Change changes[] = {
      {"UPDATE blocks SET plain_text = 'now #second' WHERE id = ?", {"second"}},
      {"UPDATE blocks SET plain_text = 'no tag' WHERE id = ?", {}},
      {"UPDATE blocks SET plain_text = '#third' WHERE id = ?", {"third"}},
      {"UPDATE blocks SET block_type = 'code' WHERE id = ?", {}},
      {"UPDATE blocks SET block_type = 'paragraph' WHERE id = ?", {"third"}},
      // A REPLACE removes the old row without the delete trigger.
      {"INSERT OR REPLACE INTO blocks (id, page_id, block_type, content, plain_text, "
       "created_at, updated_at) SELECT id, page_id, 'paragraph', '', 'plain', created_at, "
       "updated_at FROM blocks WHERE id = ?",
       {}},
      {"UPDATE blocks SET plain_text = '#fourth' WHERE id = ?", {"fourth"}},
      {"DELETE FROM blocks WHERE id = ?", {}},
  };
  for (const Change& change : changes) {
    std::string sql = change.sql;
    sql.replace(sql.find('?'), 1, "'" + block + "'");
    exec(sql);
    Json expected = Json::array();
    for (const std::string& tag : change.tags) expected.push_back({{"tag", tag}, {"pageIds", {id}}});
    EXPECT_EQ(ok("list_page_tags"), expected) << change.sql;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM block_tags"), 0);

  workspace().add_block(id, "paragraph", "", "#kept", "{}", 1);
  exec("UPDATE pages SET is_trashed = 1 WHERE id = '" + id + "'");
  EXPECT_EQ(ok("list_page_tags"), Json::array());
  exec("DELETE FROM pages WHERE id = '" + id + "'");
  EXPECT_EQ(ok("list_page_tags"), Json::array());
  EXPECT_EQ(count("SELECT COUNT(*) FROM block_tags"), 0);
}

TEST_F(TagCommandsTest, AFileFromBeforeTheIndexHasItsTaggedBlocksIndexedOnOpening) {
  std::string id = page("Old", "2024-01-01T00:00:00+00:00");
  workspace().add_block(id, "paragraph", "", "#old and #Older", "{}", 0);
  workspace().add_block(id, "paragraph", "", "untagged", "{}", 1);
  exec("DROP TRIGGER trg_tag_queue_block_added; DROP TRIGGER trg_tag_queue_block_changed; "
       "DROP TRIGGER trg_tag_queue_block_removed; DROP TABLE block_tags; DROP TABLE tag_pending");
  ASSERT_TRUE(init_schema(workspace().conn(), false).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM tag_pending"), 1);
  EXPECT_EQ(ok("list_page_tags"), Json::array({{{"tag", "Older"}, {"pageIds", {id}}},
                                               {{"tag", "old"}, {"pageIds", {id}}}}));
}

}  // namespace
}  // namespace quirlo::testing
