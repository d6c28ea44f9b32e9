#include "db/tag_index.h"

#include <functional>
#include <map>

#include "util/json_text.h"
#include "util/tag_text.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// The queue's inserts carry no conflict clause of their own (the statement that fires them
// may impose its own, as an upsert does). The insert trigger first drops rows a REPLACE left
// behind: it removes the old row without firing the delete trigger. A block moved to another
// page is read again, since its rows name the page.
constexpr const char* kTagIndexScript = R"sql(
CREATE TABLE IF NOT EXISTS tag_pending (block_id TEXT PRIMARY KEY) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS trg_tag_queue_block_added AFTER INSERT ON blocks BEGIN
  DELETE FROM block_tags WHERE block_id = new.id;
  INSERT INTO tag_pending(block_id) SELECT new.id
    WHERE instr(new.plain_text, '#') > 0
    AND NOT EXISTS (SELECT 1 FROM tag_pending WHERE block_id = new.id);
END;
CREATE TRIGGER IF NOT EXISTS trg_tag_queue_block_changed
AFTER UPDATE OF id, page_id, block_type, plain_text ON blocks BEGIN
  DELETE FROM block_tags WHERE block_id = old.id;
  INSERT INTO tag_pending(block_id) SELECT new.id
    WHERE instr(new.plain_text, '#') > 0
    AND NOT EXISTS (SELECT 1 FROM tag_pending WHERE block_id = new.id);
END;
CREATE TRIGGER IF NOT EXISTS trg_tag_queue_block_removed AFTER DELETE ON blocks BEGIN
  DELETE FROM block_tags WHERE block_id = old.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_tag_pages_row_added AFTER INSERT ON block_tags BEGIN
  INSERT INTO tag_pages(tag_key, page_id, blocks, updated_at, live)
    VALUES (new.tag_key, new.page_id, 1, (SELECT updated_at FROM pages WHERE id = new.page_id),
            (SELECT is_trashed = 0 FROM pages WHERE id = new.page_id))
    ON CONFLICT(tag_key, page_id) DO UPDATE SET blocks = blocks + 1;
END;
CREATE TRIGGER IF NOT EXISTS trg_tag_pages_row_removed AFTER DELETE ON block_tags BEGIN
  UPDATE tag_pages SET blocks = blocks - 1
    WHERE tag_key = old.tag_key AND page_id = old.page_id;
  DELETE FROM tag_pages WHERE tag_key = old.tag_key AND page_id = old.page_id AND blocks <= 0;
END;
CREATE TRIGGER IF NOT EXISTS trg_tag_pages_page_added AFTER INSERT ON pages BEGIN
  UPDATE tag_pages SET updated_at = new.updated_at, live = new.is_trashed = 0
    WHERE page_id = new.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_tag_pages_page_removed AFTER DELETE ON pages BEGIN
  UPDATE tag_pages SET live = NULL WHERE page_id = old.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_tag_pages_page_changed
AFTER UPDATE OF updated_at, is_trashed ON pages
WHEN old.updated_at IS NOT new.updated_at OR old.is_trashed IS NOT new.is_trashed BEGIN
  UPDATE tag_pages SET updated_at = new.updated_at, live = new.is_trashed = 0
    WHERE page_id = new.id;
END;
)sql";

// The rows carry the page and the lower-cased tag, so that the triggers above keep each tag's
// pages without reading the blocks. Each tag's page carries the page's time and whether it is
// outside the trash, kept by triggers on pages (also for a page removed or put back while its
// blocks stay, as in a file changed without its foreign keys), so the list is read in order from
// one index.
constexpr const char* kTagTables = R"sql(
CREATE TABLE block_tags (
  block_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  tag TEXT NOT NULL,
  tag_key TEXT NOT NULL,
  page_id TEXT NOT NULL,
  PRIMARY KEY (block_id, position)
) WITHOUT ROWID;
CREATE TABLE tag_pages (
  tag_key TEXT NOT NULL,
  page_id TEXT NOT NULL,
  blocks INTEGER NOT NULL,
  updated_at TEXT,
  live INTEGER,
  PRIMARY KEY (tag_key, page_id)
) WITHOUT ROWID;
CREATE INDEX tag_pages_by_page ON tag_pages(page_id);
CREATE INDEX tag_pages_in_order ON tag_pages(live, updated_at DESC, page_id, tag_key);
)sql";

// The rows of an older build: a table without the page and key, and a change trigger that does
// not follow a block to another page.
constexpr const char* kOlderTagIndex = R"sql(
DROP TRIGGER IF EXISTS trg_tag_queue_block_changed;
DROP TRIGGER IF EXISTS trg_tag_pages_page_changed;
DROP TRIGGER IF EXISTS trg_tag_pages_page_added;
DROP TRIGGER IF EXISTS trg_tag_pages_page_removed;
DROP TABLE IF EXISTS block_tags;
DROP TABLE IF EXISTS tag_pages;
)sql";

}  // namespace

// Each queued block's tags as its stored text has them now, in one savepoint.
Status catch_up_tag_index(Connection& conn) {
  CachedStatement any = TRY(conn.prepare_cached("SELECT 1 FROM tag_pending LIMIT 1"));
  if (!TRY(any->step())) return {};
  any->reset();
  std::vector<std::string> queued;
  {
    Statement pending = TRY(conn.prepare("SELECT block_id FROM tag_pending"));
    while (TRY(pending.step())) queued.push_back(TRY(pending.text(0)));
  }
  return in_savepoint(conn, "tag_index", [&]() -> Status {
    Statement block =
        TRY(conn.prepare("SELECT plain_text, page_id FROM blocks WHERE id = ?1 "
                         "AND block_type NOT IN ('code', 'mermaid', 'math')"));
    Statement clear = TRY(conn.prepare("DELETE FROM block_tags WHERE block_id = ?1"));
    Statement add =
        TRY(conn.prepare("INSERT INTO block_tags(block_id, position, tag, tag_key, page_id) "
                         "VALUES (?1, ?2, ?3, ?4, ?5)"));
    Statement dequeue = TRY(conn.prepare("DELETE FROM tag_pending WHERE block_id = ?1"));
    for (const std::string& id : queued) {
      clear.reset();
      clear.bind(1, id);
      TRY_STATUS(clear.run());
      dequeue.reset();
      dequeue.bind(1, id);
      TRY_STATUS(dequeue.run());
      block.reset();
      block.bind(1, id);
      if (!TRY(block.step())) continue;
      const std::string page_id = TRY(block.text(1));
      int64_t position = 0;
      for (const std::string& tag : extract_tags(TRY(block.text(0)))) {
        add.reset();
        add.bind(1, id).bind(2, position++).bind(3, tag).bind(4, to_lower(tag)).bind(5, page_id);
        TRY_STATUS(add.run());
      }
    }
    return {};
  });
}

Status init_tag_index(Connection& conn) {
  const bool current =
      TRY(query_single_count(
          conn, "SELECT COUNT(*) FROM pragma_table_info('tag_pages') WHERE name = 'live'")) > 0;
  if (!current) TRY_STATUS(conn.exec(std::string(kOlderTagIndex) + kTagTables));
  TRY_STATUS(conn.exec(kTagIndexScript));
  if (current) return {};
  return conn.exec(
      "INSERT OR IGNORE INTO tag_pending(block_id) "
      "SELECT id FROM blocks WHERE instr(plain_text, '#') > 0");
}

// The stale rows are looked for among the tag rows, far fewer than the blocks of an import.
Status queue_tags_of_blocks_from(Connection& conn, int64_t first_rowid) {
  return run_each_with(conn,
                       {"DELETE FROM block_tags WHERE EXISTS "
                        "(SELECT 1 FROM blocks WHERE id = block_tags.block_id AND rowid >= ?1)",
                        "INSERT OR IGNORE INTO tag_pending(block_id) "
                        "SELECT id FROM blocks WHERE rowid >= ?1 AND instr(plain_text, '#') > 0"},
                       first_rowid);
}

Result<std::vector<IndexedTag>> list_indexed_tags(Connection& conn) {
  TRY_STATUS(catch_up_tag_index(conn));
  std::vector<IndexedTag> tags;
  std::vector<std::pair<std::string, std::string>> first_pages;  // key and first page of each
  std::map<std::string, size_t, std::less<>> place;
  CachedStatement pages = TRY(conn.prepare_cached(
      "SELECT tag_key, page_id FROM tag_pages WHERE live = 1 ORDER BY updated_at DESC, page_id"));
  while (TRY(pages->step())) {
    const std::string_view key = TRY(pages->text_view(0));
    const std::string_view page_id = TRY(pages->text_view(1));
    auto found = place.find(key);
    if (found == place.end()) {
      found = place.emplace(std::string(key), tags.size()).first;
      tags.emplace_back();
      first_pages.emplace_back(key, page_id);
    }
    IndexedTag& tag = tags[found->second];
    if (tag.pages++ > 0) tag.page_ids_json += ',';
    append_json_string(tag.page_ids_json, page_id);
  }
  pages->reset();
  // Spelled as in the first page's first block that holds it.
  CachedStatement spelling =
      TRY(conn.prepare_cached("SELECT t.tag FROM blocks b JOIN block_tags t ON t.block_id = b.id\n"
                              "    WHERE b.page_id = ?1 AND t.tag_key = ?2\n"
                              "    ORDER BY b.sort_order, t.block_id, t.position LIMIT 1"));
  for (size_t i = 0; i < tags.size(); ++i) {
    const auto& [key, first_page] = first_pages[i];
    spelling->reset();
    spelling->bind(1, first_page).bind(2, key);
    tags[i].tag = TRY(spelling->step()) ? TRY(spelling->text(0)) : key;
  }
  spelling->reset();
  return tags;
}

}  // namespace quirlo
