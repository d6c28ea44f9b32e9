#include "db/tag_index.h"

#include <vector>

#include "util/tag_text.h"

namespace quirlo {
namespace {

// The queue's inserts carry no conflict clause of their own (the statement that fires them
// may impose its own, as an upsert does). The insert trigger first drops rows a REPLACE left
// behind: it removes the old row without firing the delete trigger.
constexpr const char* kTagIndexScript = R"sql(
CREATE TABLE IF NOT EXISTS tag_pending (block_id TEXT PRIMARY KEY) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS trg_tag_queue_block_added AFTER INSERT ON blocks BEGIN
  DELETE FROM block_tags WHERE block_id = new.id;
  INSERT INTO tag_pending(block_id) SELECT new.id
    WHERE instr(new.plain_text, '#') > 0
    AND NOT EXISTS (SELECT 1 FROM tag_pending WHERE block_id = new.id);
END;
CREATE TRIGGER IF NOT EXISTS trg_tag_queue_block_changed
AFTER UPDATE OF id, block_type, plain_text ON blocks BEGIN
  DELETE FROM block_tags WHERE block_id = old.id;
  INSERT INTO tag_pending(block_id) SELECT new.id
    WHERE instr(new.plain_text, '#') > 0
    AND NOT EXISTS (SELECT 1 FROM tag_pending WHERE block_id = new.id);
END;
CREATE TRIGGER IF NOT EXISTS trg_tag_queue_block_removed AFTER DELETE ON blocks BEGIN
  DELETE FROM block_tags WHERE block_id = old.id;
END;
)sql";

constexpr const char* kTagTable =
    "CREATE TABLE block_tags (\n"
    "  block_id TEXT NOT NULL,\n"
    "  position INTEGER NOT NULL,\n"
    "  tag TEXT NOT NULL,\n"
    "  PRIMARY KEY (block_id, position)\n"
    ") WITHOUT ROWID";

// Each queued block's tags as its stored text has them now, in one savepoint.
Status work_off_queue(Connection& conn) {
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
        TRY(conn.prepare("SELECT plain_text FROM blocks WHERE id = ?1 "
                         "AND block_type NOT IN ('code', 'mermaid', 'math')"));
    Statement clear = TRY(conn.prepare("DELETE FROM block_tags WHERE block_id = ?1"));
    Statement add =
        TRY(conn.prepare("INSERT INTO block_tags(block_id, position, tag) VALUES (?1, ?2, ?3)"));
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
      int64_t position = 0;
      for (const std::string& tag : extract_tags(TRY(block.text(0)))) {
        add.reset();
        add.bind(1, id).bind(2, position++).bind(3, tag);
        TRY_STATUS(add.run());
      }
    }
    return {};
  });
}

}  // namespace

Status init_tag_index(Connection& conn) {
  const bool existed =
      TRY(query_single_count(
          conn,
          "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'block_tags'")) > 0;
  if (!existed) TRY_STATUS(conn.exec(kTagTable));
  TRY_STATUS(conn.exec(kTagIndexScript));
  if (existed) return {};
  return conn.exec(
      "INSERT OR IGNORE INTO tag_pending(block_id) "
      "SELECT id FROM blocks WHERE instr(plain_text, '#') > 0");
}

Status for_each_indexed_tag(
    Connection& conn, const std::function<void(const std::string&, const std::string&)>& visit) {
  TRY_STATUS(work_off_queue(conn));
  CachedStatement tags = TRY(conn.prepare_cached(
      "SELECT b.page_id, t.tag FROM block_tags t\n"
      "    JOIN blocks b ON b.id = t.block_id JOIN pages p ON p.id = b.page_id\n"
      "    WHERE p.is_trashed = 0\n"
      "    ORDER BY p.updated_at DESC, b.sort_order ASC, t.block_id, t.position"));
  while (TRY(tags->step())) visit(TRY(tags->text(0)), TRY(tags->text(1)));
  return {};
}

}  // namespace quirlo
