#include "db/bulk_block_index.h"

#include <array>

namespace quirlo {
namespace {

// The insert triggers whose work `finish` does in bulk (created in schema.cpp and
// search_index.cpp). Any other trigger on blocks keeps running per row.
constexpr std::array<std::string_view, 2> kInsertTriggers = {"trg_blocks_ai",
                                                             "trg_search_queue_block_added"};

// New rows normally take rowids above every existing one; near the top of the range SQLite picks
// free ones at random, and the new rows could no longer be told apart by rowid.
constexpr int64_t kHighestUsableRowid = int64_t{1} << 62;

constexpr const char* kLastBlockRowid = "SELECT rowid FROM blocks ORDER BY rowid DESC LIMIT 1";
constexpr const char* kLastFullTextRowid =
    "SELECT rowid FROM blocks_fts ORDER BY rowid DESC LIMIT 1";

Result<int64_t> next_rowid(Connection& conn, const char* sql) {
  Statement last = TRY(conn.prepare(sql));
  return TRY(last.step()) ? TRY(last.integer(0)) + 1 : 1;
}

}  // namespace

Result<BulkBlockIndex> BulkBlockIndex::begin(Connection& conn) {
  const int64_t first_rowid = TRY(next_rowid(conn, kLastBlockRowid));
  const int64_t first_fts_rowid = TRY(next_rowid(conn, kLastFullTextRowid));
  Statement stored = TRY(conn.prepare(
      "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'blocks' AND "
      "name IN (?1, ?2)"));
  stored.bind(1, kInsertTriggers[0]).bind(2, kInsertTriggers[1]);
  std::vector<std::pair<std::string, std::string>> triggers;
  while (TRY(stored.step())) triggers.emplace_back(TRY(stored.text(0)), TRY(stored.text(1)));
  // Without both triggers, or without room above the last rowids, the rows stay indexed per row.
  if (triggers.size() != kInsertTriggers.size() || first_rowid >= kHighestUsableRowid ||
      first_fts_rowid >= kHighestUsableRowid)
    return BulkBlockIndex(conn, first_rowid, {});
  for (const auto& [name, sql] : triggers) TRY_STATUS(conn.exec("DROP TRIGGER \"" + name + "\""));
  return BulkBlockIndex(conn, first_rowid, std::move(triggers));
}

// The new rows are read in rowid order for the full-text table, and in id order (the primary
// key's own index, so nothing is sorted) for the two tables keyed by id. Each new block's
// full-text row takes the rowid at the same distance from the first, so both are known without
// a lookup.
Status BulkBlockIndex::finish() {
  if (triggers_.empty()) return {};
  const int64_t first_fts_rowid = TRY(next_rowid(*conn_, kLastFullTextRowid));
  // blocks_fts_rows only names blocks that exist, and a new row's id was free, so unlike the
  // per-row trigger there is no earlier full-text row to drop first.
  Statement full_text =
      TRY(conn_->prepare("INSERT INTO blocks_fts(rowid, block_id, page_id, plain_text, extra_text) "
                         "SELECT rowid - ?1 + ?2, id, page_id, plain_text, "
                         "CASE WHEN instr(props_json, 'data:') > 0 THEN '' ELSE props_json END "
                         "FROM blocks WHERE rowid >= ?1 ORDER BY rowid"));
  full_text.bind(1, first_rowid_).bind(2, first_fts_rowid);
  TRY_STATUS(full_text.run());
  Statement rows =
      TRY(conn_->prepare("INSERT OR REPLACE INTO blocks_fts_rows(block_id, fts_rowid) "
                         "SELECT id, rowid - ?1 + ?2 FROM blocks WHERE +rowid >= ?1 ORDER BY id"));
  rows.bind(1, first_rowid_).bind(2, first_fts_rowid);
  TRY_STATUS(rows.run());
  Statement queue =
      TRY(conn_->prepare("INSERT OR IGNORE INTO search_pending(item) "
                         "SELECT 'b:' || id FROM blocks WHERE +rowid >= ?1 ORDER BY id"));
  queue.bind(1, first_rowid_);
  TRY_STATUS(queue.run());
  for (const auto& [name, sql] : triggers_) TRY_STATUS(conn_->exec(sql));
  triggers_.clear();
  return {};
}

Status insert_block_rows(Connection& conn, const std::vector<Block>& blocks) {
  Statement insert = TRY(conn.prepare(
      "INSERT INTO blocks (id, page_id, block_type, content, plain_text, props_json, sort_order, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
  for (const Block& block : blocks) {
    insert.reset();
    insert.bind(1, block.id)
        .bind(2, block.page_id)
        .bind(3, block.block_type)
        .bind(4, block.content)
        .bind(5, block.plain_text)
        .bind(6, serialize_block_props(block.props))
        .bind(7, block.sort_order)
        .bind(8, block.created_at)
        .bind(9, block.updated_at);
    TRY_STATUS(insert.run());
  }
  return {};
}

}  // namespace quirlo
