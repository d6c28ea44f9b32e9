/*
 * Checks that the tag list served from the index stays equal to what the blocks themselves say.
 * Tests change blocks and pages, mostly by plain SQL, so the index must notice the changes through
 * its triggers and catch up when list_page_tags is next called. Some compare with answers written
 * out by hand, one with a slow reference that reads the text of live blocks. The last two tests
 * rebuild older table layouts and run init_schema again, as opening a file would.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "commands/content_test_support.h"
#include "db/database.h"
#include "util/tag_text.h"
#include "util/unicode.h"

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

// The answer worked out from every block's text: live pages newest first (pages of one time in id
// order), each page's blocks in order; a tag's first occurrence gives its spelling and the order
// of its pages.
Json tags_from_blocks(Connection& conn) {
  // The query fixes which occurrence of a tag comes first, and the loop below relies on that for
  // spelling and page order. Joining pages also leaves out blocks whose page row is gone, which
  // the foreign-key case needs.
  Statement rows = conn.prepare(
                           "SELECT b.page_id, b.plain_text FROM blocks b "
                           "JOIN pages p ON p.id = b.page_id WHERE p.is_trashed = 0 "
                           "AND b.block_type NOT IN ('code', 'mermaid', 'math') "
                           "ORDER BY p.updated_at DESC, p.id, b.sort_order, b.id")
                       .value();
  std::vector<std::string> order;
  // Maps the lower-case tag to its first spelling and its pages, so "#Beta" and "#BETA" share one
  // entry.
  std::map<std::string, std::pair<std::string, std::vector<std::string>>> by_key;
  while (rows.step().value()) {
    const std::string page = rows.text(0).value();
    for (const std::string& tag : extract_tags(rows.text(1).value())) {
      // try_emplace leaves an existing entry untouched, which keeps the spelling met first. Only a
      // newly added key goes into the order list, so each tag is listed once.
      auto [entry, added] = by_key.try_emplace(to_lower(tag), tag, std::vector<std::string>{});
      if (added) order.push_back(entry->first);
      std::vector<std::string>& pages = entry->second.second;
      // A page may carry a tag in several blocks or several times in one, but is listed once, at
      // its first place.
      if (std::find(pages.begin(), pages.end(), page) == pages.end()) pages.push_back(page);
    }
  }
  std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
    const auto& x = by_key.at(a);
    const auto& y = by_key.at(b);
    // Tags on more pages come first. Equal counts fall back to comparing the spelling byte by
    // byte, which puts capitals ahead of small letters: "Alpha" before "solo", "Older" before
    // "old".
    if (x.second.size() != y.second.size()) return x.second.size() > y.second.size();
    return x.first < y.first;
  });
  Json out = Json::array();
  for (const std::string& key : order) {
    out.push_back({{"tag", by_key.at(key).first}, {"pageIds", by_key.at(key).second}});
  }
  return out;
}

TEST_F(TagCommandsTest, AnEmptyWorkspaceHasNoTags) {
  EXPECT_EQ(ok("list_page_tags"), Json::array());
}

TEST_F(TagCommandsTest, ListsTagsOfLivePagesNewestSpellingFirst) {
  std::string newer = page("Newer", "2024-02-01T00:00:00+00:00");
  std::string older = page("Older", "2024-01-01T00:00:00+00:00");
  std::string trashed = page("Trashed", "2024-03-01T00:00:00+00:00", true);
  // On the newer page the block with sort_order 0 is added after the one with 1, so insertion
  // order and reading order disagree. The expected spelling "project" comes from the block with 0;
  // going by insertion would give "Project".
  workspace().add_block(older, "paragraph", "", "#project #solo", "{}", 0);
  workspace().add_block(newer, "paragraph", "", "later #Project", "{}", 1);
  workspace().add_block(newer, "paragraph", "", "first #Alpha #project", "{}", 0);
  workspace().add_block(newer, "code", "", "#incode", "{}", 2);
  workspace().add_block(newer, "math", "", "#inmath", "{}", 3);
  // The trashed page has the latest time of the three, yet its tag must not appear.
  workspace().add_block(trashed, "paragraph", "", "#gone", "{}", 0);

  // "project" leads with two pages, the newer one first. "Alpha" and "solo" have one page each and
  // follow in spelling order. The tags in the code and math blocks are absent.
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
  // The changes run in sequence on the same block. Turning it into code hides "third" although the
  // text is untouched, and turning it back must bring the tag up again, so a change of type alone
  // has to refresh the index.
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
    // The id is pasted in as a quoted literal because exec takes finished SQL. Each statement has
    // exactly one question mark, and replace handles just the first.
    sql.replace(sql.find('?'), 1, "'" + block + "'");
    exec(sql);
    Json expected = Json::array();
    for (const std::string& tag : change.tags)
      expected.push_back({{"tag", tag}, {"pageIds", {id}}});
    // Listing after each step makes the index catch up between changes, so a missed change shows
    // at the statement that caused it.
    EXPECT_EQ(ok("list_page_tags"), expected) << change.sql;
  }
  // An empty answer could also come from rows that are merely filtered out, so the table itself is
  // counted.
  EXPECT_EQ(count("SELECT COUNT(*) FROM block_tags"), 0);

  workspace().add_block(id, "paragraph", "", "#kept", "{}", 1);
  // Trashing must hide the tag at once. Deleting the page afterwards must also leave no index rows
  // behind, which the last count checks.
  exec("UPDATE pages SET is_trashed = 1 WHERE id = '" + id + "'");
  EXPECT_EQ(ok("list_page_tags"), Json::array());
  exec("DELETE FROM pages WHERE id = '" + id + "'");
  EXPECT_EQ(ok("list_page_tags"), Json::array());
  EXPECT_EQ(count("SELECT COUNT(*) FROM block_tags"), 0);
}

// The pages kept per tag follow every change that moves a tag, a page's time or the trash, and
// answer what reading every block would.
TEST_F(TagCommandsTest, KeptPagesAnswerAsReadingEveryBlock) {
  std::vector<std::string> pages;
  // Integer division gives the days 1, 1, 3, 3, 5, 5 for i from 0 to 5. Pages with the same day
  // are ordered by id alone.
  for (int i = 0; i < 6; ++i) {
    // Two pairs share a time, so the order within one time shows.
    pages.push_back(page("P" + std::to_string(i),
                         "2024-01-0" + std::to_string(1 + i / 2 * 2) + "T00:00:00+00:00"));
  }
  std::vector<std::string> blocks;
  const char* texts[] = {"#Alpha #beta", "#alpha",        "#Beta #gamma",  "#BETA and #alpha",
                         "plain",        "#gamma #Delta", "#alpha #Gamma", "#beta"};
  // Blocks 6 and 7 wrap round to pages 0 and 1. The sort order falls as i rises, so on page 0
  // block 6 with order 2 is read before block 0 with order 8, the reverse of their creation.
  for (int i = 0; i < 8; ++i) {
    blocks.push_back(workspace().add_block(pages[static_cast<size_t>(i % 6)], "paragraph", "",
                                           texts[i], "{}", 8 - i));
  }
  // The two answers must agree before the first change, otherwise a mismatch in the loop would be
  // blamed on the wrong statement.
  ASSERT_EQ(ok("list_page_tags"), tags_from_blocks(workspace().conn()));

  // The changes build on each other. Block 1 moves to page 5 early on, so it survives the later
  // deletion of page 1 and is among the blocks left without a page row when page 5 is taken out.
  const std::vector<std::string> changes = {
      "UPDATE blocks SET plain_text = '#Gamma first' WHERE id = '" + blocks[5] + "'",
      "UPDATE blocks SET plain_text = 'no tags' WHERE id = '" + blocks[0] + "'",
      "UPDATE blocks SET page_id = '" + pages[5] + "' WHERE id = '" + blocks[1] + "'",
      "UPDATE blocks SET sort_order = -1 WHERE id = '" + blocks[7] + "'",
      "UPDATE pages SET updated_at = '2025-01-01T00:00:00+00:00' WHERE id = '" + pages[4] + "'",
      "UPDATE pages SET is_trashed = 1 WHERE id = '" + pages[2] + "'",
      "UPDATE blocks SET block_type = 'code' WHERE id = '" + blocks[3] + "'",
      "DELETE FROM blocks WHERE id = '" + blocks[6] + "'",
      "UPDATE pages SET is_trashed = 0 WHERE id = '" + pages[2] + "'",
      "DELETE FROM pages WHERE id = '" + pages[1] + "'",
      // A page taken out and put back with foreign keys off: its blocks and tag rows stay.
      "PRAGMA foreign_keys = OFF; CREATE TEMP TABLE kept AS SELECT * FROM pages WHERE id = '" +
          pages[5] + "'; DELETE FROM pages WHERE id = '" + pages[5] + "'",
      "INSERT INTO pages SELECT * FROM kept; DROP TABLE kept; PRAGMA foreign_keys = ON",
  };
  for (const std::string& change : changes) {
    // The index carries its state from step to step, while the reference starts afresh from the
    // blocks each time, so an error that builds up in the index cannot hide.
    exec(change);
    EXPECT_EQ(ok("list_page_tags"), tags_from_blocks(workspace().conn())) << change;
  }
  // Every page's count of tagged blocks is what the rows say.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tag_pages t WHERE blocks != (SELECT COUNT(*) FROM "
                  "block_tags r WHERE r.tag_key = t.tag_key AND r.page_id = t.page_id)"),
            0);
}

TEST_F(TagCommandsTest, AnIndexWithoutKeptPagesIsBuiltAgainOnOpening) {
  std::string id = page("Old", "2024-01-01T00:00:00+00:00");
  workspace().add_block(id, "paragraph", "", "#Kept", "{}", 0);
  ASSERT_EQ(ok("list_page_tags"), Json::array({{{"tag", "Kept"}, {"pageIds", {id}}}}));
  // The index as an older build left it: rows without page or key, no pages per tag.
  exec(
      "DROP TRIGGER trg_tag_pages_row_added; DROP TRIGGER trg_tag_pages_row_removed; "
      "DROP TABLE tag_pages; DROP TABLE block_tags; DROP TRIGGER trg_tag_queue_block_changed; "
      "CREATE TABLE block_tags (block_id TEXT NOT NULL, position INTEGER NOT NULL, "
      "tag TEXT NOT NULL, PRIMARY KEY (block_id, position)) WITHOUT ROWID; "
      "CREATE TRIGGER trg_tag_queue_block_changed AFTER UPDATE OF id, block_type, plain_text "
      "ON blocks BEGIN DELETE FROM block_tags WHERE block_id = old.id; END;");
  // Running init_schema again on the open connection stands for opening the file. The tag can be
  // listed afterwards only if the index was filled again from the blocks, since the old rows were
  // dropped.
  ASSERT_TRUE(init_schema(workspace().conn(), false).ok());
  EXPECT_EQ(ok("list_page_tags"), Json::array({{{"tag", "Kept"}, {"pageIds", {id}}}}));
  std::string other = page("Other", "2023-01-01T00:00:00+00:00");
  // The trigger planted above does not watch page_id and would miss this move by itself. The
  // answer must name the new page.
  exec("UPDATE blocks SET page_id = '" + other + "'");
  EXPECT_EQ(ok("list_page_tags"), Json::array({{{"tag", "Kept"}, {"pageIds", {other}}}}));
}

TEST_F(TagCommandsTest, AFileFromBeforeTheIndexHasItsTaggedBlocksIndexedOnOpening) {
  std::string id = page("Old", "2024-01-01T00:00:00+00:00");
  workspace().add_block(id, "paragraph", "", "#old and #Older", "{}", 0);
  workspace().add_block(id, "paragraph", "", "untagged", "{}", 1);
  exec(
      "DROP TRIGGER trg_tag_queue_block_added; DROP TRIGGER trg_tag_queue_block_changed; "
      "DROP TRIGGER trg_tag_queue_block_removed; DROP TABLE block_tags; DROP TABLE tag_pending; "
      "DROP TABLE tag_pages");
  ASSERT_TRUE(init_schema(workspace().conn(), false).ok());
  // One of the two blocks contains a tag, so one entry is expected in the queue. It is counted
  // before listing, because list_page_tags makes the index catch up first.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tag_pending"), 1);
  EXPECT_EQ(ok("list_page_tags"), Json::array({{{"tag", "Older"}, {"pageIds", {id}}},
                                               {{"tag", "old"}, {"pageIds", {id}}}}));
}

}  // namespace
}  // namespace quirlo::testing
