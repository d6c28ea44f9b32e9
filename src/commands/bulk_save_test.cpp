// A save that adds hundreds of blocks at once indexes them in one pass after its inserts: what it
// leaves must be what the per-row triggers leave.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "commands/registration.h"
#include "db/search_index.h"
#include "db/tag_index.h"
#include "support/command_harness.h"

namespace quirlo::testing {
namespace {

constexpr const char* kPages = R"sql(
INSERT INTO pages (id, title, icon, page_type, is_trashed, sort_order, created_at, updated_at)
  VALUES ('p-doc', 'Doc', '', 'doc', 0, 0, 'T0', 'T0'),
         ('p-target', 'Target', '', 'doc', 0, 1, 'T0', 'T0');
DELETE FROM mirror_changes;
DELETE FROM sync_changes;
)sql";

// The page as last saved: to-dos open and done, tags, links, headings and plain paragraphs.
Json page_items(size_t count) {
  Json items = Json::array();
  for (size_t at = 0; at < count; ++at) {
    const std::string n = std::to_string(at);
    Json item = {{"id", "b-" + n}, {"sortOrder", at + 1}};
    std::string text;
    switch (at % 6) {
      case 0:
        item["blockType"] = "todo";
        text = "task " + n + " #work";
        break;
      case 1:
        item["blockType"] = "todo";
        item["props"] = {{"checked", true}};
        text = "done " + n;
        break;
      case 2:
        item["blockType"] = "paragraph";
        text = "see [[Target]] and [[Missing " + std::to_string(at % 4) + "]]";
        break;
      case 3:
        item["blockType"] = "paragraph";
        text = "#tag" + std::to_string(at % 5) + " note " + n;
        break;
      case 4:
        item["blockType"] = "heading2";
        text = "Heading " + n;
        break;
      default:
        item["blockType"] = "paragraph";
        text = "plain words " + n;
    }
    item["content"] = text;
    item["plainText"] = text;
    items.push_back(std::move(item));
  }
  return items;
}

// Every index a block's insert reaches, without the save times (the two workspaces save at
// different moments), then the same after the tag and search queues were worked off.
const std::vector<std::string> kDumps = {
    "SELECT id, page_id, block_type, content, plain_text, props_json, sort_order FROM blocks "
    "ORDER BY id",
    "SELECT block_id, page_id, plain_text, extra_text FROM blocks_fts ORDER BY block_id",
    "SELECT block_id FROM blocks_fts WHERE blocks_fts MATCH 'task' ORDER BY block_id",
    "SELECT r.block_id, f.block_id FROM blocks_fts_rows r LEFT JOIN blocks_fts f "
    "ON f.rowid = r.fts_rowid ORDER BY r.block_id",
    "SELECT * FROM search_pending ORDER BY item",
    "SELECT * FROM tag_pending WHERE block_id IN (SELECT id FROM blocks) ORDER BY block_id",
    "SELECT * FROM block_tags ORDER BY block_id, position",
    "SELECT tag_key, page_id, blocks, live FROM tag_pages ORDER BY tag_key, page_id",
    "SELECT live, sort_order, block_id, page_id, plain_text, props_json FROM open_todos "
    "ORDER BY block_id",
    "SELECT * FROM page_links ORDER BY 1, 2, 3",
    "SELECT * FROM mirror_changes ORDER BY page_id",
    "SELECT DISTINCT page_id FROM sync_changes ORDER BY page_id",
    "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name",
};
const std::vector<std::string> kWorkedOff = {
    "SELECT * FROM block_tags ORDER BY block_id, position",
    "SELECT tag_key, page_id, blocks, live FROM tag_pages ORDER BY tag_key, page_id",
    "SELECT item, lowered FROM search_text ORDER BY item",
    "SELECT count(*) FROM search_pending",
};

class SavedPage {
 public:
  SavedPage() {
    exec_sql(conn(), kPages);
    // The page first holds a hundred blocks, one of them changed since and one removed since.
    Json first = page_items(100);
    first[5]["content"] = "before";
    first.push_back({{"id", "b-gone"}, {"blockType", "todo"}, {"content", "gone #work"}});
    save(first);
  }

  Answer try_save(Json items) {
    return harness_.call("save_page_blocks",
                         Json{{"pageId", "p-doc"}, {"blocks", std::move(items)}});
  }
  void save(Json items) {
    const Answer answer = try_save(std::move(items));
    ASSERT_TRUE(answer.ok) << answer.error;
  }
  std::string rows(const std::string& sql) { return dump_rows(conn(), {sql}); }

  int64_t schema_version() { return count_rows(conn(), "PRAGMA schema_version"); }

  // Each index's rows, one text per query.
  std::vector<std::string> indexes() {
    std::vector<std::string> out;
    for (const std::string& sql : kDumps) out.push_back(dump_rows(conn(), {sql}));
    EXPECT_TRUE(list_indexed_tags(conn()).ok());
    EXPECT_TRUE(refresh_search_index(conn()).ok());
    for (const std::string& sql : kWorkedOff) out.push_back(dump_rows(conn(), {sql}));
    return out;
  }

 private:
  Connection& conn() { return harness_.workspace().conn(); }
  CommandHarness harness_{register_content_commands};
};

TEST(BulkSaveTest, LeavesTheIndexesOfARowByRowSave) {
  constexpr size_t kBlocks = 400;
  // A hundred and fifty new blocks at a time stay with the per-row triggers.
  SavedPage by_row;
  const int64_t by_row_schema = by_row.schema_version();
  for (size_t upto = 250; upto <= kBlocks; upto += 150) by_row.save(page_items(upto));
  EXPECT_EQ(by_row.schema_version(), by_row_schema);
  // Three hundred new blocks in one save set them aside, changing the schema meanwhile.
  SavedPage bulk;
  const int64_t bulk_schema = bulk.schema_version();
  bulk.save(page_items(kBlocks));
  EXPECT_GT(bulk.schema_version(), bulk_schema);

  const std::vector<std::string> expected = by_row.indexes();
  std::string all;
  for (const std::string& rows : expected) all += rows;
  for (const char* reached : {"b-399", "p-target", "tag4", "work", "b:b-399"})
    EXPECT_NE(all.find(reached), std::string::npos) << reached;
  // The block the long save removed is gone from the blocks and, once worked off, from search.
  EXPECT_EQ(expected.front().find("b-gone"), std::string::npos);
  EXPECT_EQ(expected[kDumps.size() + 2].find("b-gone"), std::string::npos);
  const std::vector<std::string> saved = bulk.indexes();
  ASSERT_EQ(saved.size(), expected.size());
  for (size_t at = 0; at < saved.size(); ++at) EXPECT_EQ(saved[at], expected[at]);
}

// A long save refused midway leaves the page, and the triggers it set aside, as they were.
TEST(BulkSaveTest, AFailedLongSaveKeepsThePageAndItsTriggers) {
  SavedPage page;
  const std::string triggers = "SELECT name, sql FROM sqlite_master WHERE type = 'trigger'";
  const std::string blocks = "SELECT id, content FROM blocks ORDER BY id";
  const std::string before = page.rows(triggers) + page.rows(blocks);
  Json items = page_items(400);
  items.push_back(items[0]);  // the second copy of an id
  const Answer answer = page.try_save(std::move(items));
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "SQLite error: UNIQUE constraint failed: blocks.id");
  EXPECT_EQ(page.rows(triggers) + page.rows(blocks), before);
}

}  // namespace
}  // namespace quirlo::testing
