#include "db/bulk_block_index.h"

#include <array>

#include "db/mirror_files.h"
#include "db/mirror_mark.h"
#include "db/sync_changes.h"
#include "db/tag_index.h"
#include "db/todo_index.h"

namespace quirlo {
namespace {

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

// The new rows are read in rowid order for the full-text table, and sorted by id for the two
// tables keyed by id (read through the id index, each of an import's steps would walk every
// block). Each new block's full-text row takes the rowid at the same distance from the first, so
// both are known without a lookup. blocks_fts_rows only names blocks that exist, and a new row's id
// was free, so unlike the per-row trigger there is no earlier full-text row to drop first. A new
// block changed before `finish` was indexed by the update trigger, which took full-text rowids of
// its own.
Status index_full_text(Connection& conn, int64_t first_rowid, int64_t fts_rowid_at_begin) {
  const int64_t first_fts_rowid = TRY(next_rowid(conn, kLastFullTextRowid));
  const std::string unindexed =
      first_fts_rowid == fts_rowid_at_begin
          ? ""
          : " AND NOT EXISTS (SELECT 1 FROM blocks_fts_rows WHERE block_id = blocks.id)";
  Statement full_text =
      TRY(conn.prepare("INSERT INTO blocks_fts(rowid, block_id, page_id, plain_text, extra_text) "
                       "SELECT rowid - ?1 + ?2, id, page_id, plain_text, "
                       "CASE WHEN instr(props_json, 'data:') > 0 THEN '' ELSE props_json END "
                       "FROM blocks WHERE rowid >= ?1" +
                       unindexed + " ORDER BY rowid"));
  full_text.bind(1, first_rowid).bind(2, first_fts_rowid);
  TRY_STATUS(full_text.run());
  Statement rows =
      TRY(conn.prepare("INSERT OR IGNORE INTO blocks_fts_rows(block_id, fts_rowid) "
                       "SELECT id, rowid - ?1 + ?2 FROM blocks WHERE rowid >= ?1 ORDER BY +id"));
  rows.bind(1, first_rowid).bind(2, first_fts_rowid);
  return rows.run();
}

Status queue_for_substrings(Connection& conn, int64_t first_rowid, int64_t) {
  Statement queue =
      TRY(conn.prepare("INSERT OR IGNORE INTO search_pending(item) "
                       "SELECT 'b:' || id FROM blocks WHERE rowid >= ?1 ORDER BY +id"));
  return queue.bind(1, first_rowid).run();
}

Status nothing_to_catch_up(Connection&, int64_t, int64_t) { return {}; }

// The modules' own passes, which need only the first new block.
template <Status (*pass)(Connection&, int64_t)>
Status from_first(Connection& conn, int64_t first_rowid, int64_t) {
  return pass(conn, first_rowid);
}

// The triggers on blocks whose per-row work `finish` does at once, each with the pass that does
// it (created in schema.cpp, search_index.cpp and the modules named). The claim triggers note a
// page that loses a row to a replacing insert: a new row's id was free, so they have nothing to
// do. Any other trigger on blocks keeps running per row.
struct SetAside {
  std::string_view trigger;
  Status (*catch_up)(Connection&, int64_t first_rowid, int64_t fts_rowid_at_begin);
};
constexpr std::array<SetAside, 9> kSetAside = {{
    {"trg_blocks_ai", index_full_text},
    {"trg_search_queue_block_added", queue_for_substrings},
    {"trg_tag_queue_block_added", from_first<queue_tags_of_blocks_from>},
    {"trg_todo_block_added", from_first<add_open_todos_of_blocks_from>},
    {"trg_mirror_changes_blocks_insert", from_first<note_mirror_changes_of_blocks_from>},
    {"trg_mirror_changes_blocks_claim", nothing_to_catch_up},
    {"trg_mirror_mark_blocks_INSERT", from_first<drop_mirror_mark_if_blocks_from>},
    {"trg_sync_changes_blocks_claim", nothing_to_catch_up},
    {"trg_sync_changes_blocks_insert", from_first<note_sync_changes_of_blocks_from>},
}};

}  // namespace

Result<BulkBlockIndex> BulkBlockIndex::begin(Connection& conn, BlockSyncNotes sync) {
  const int64_t first_rowid = TRY(next_rowid(conn, kLastBlockRowid));
  const int64_t first_fts_rowid = TRY(next_rowid(conn, kLastFullTextRowid));
  // Without room above the last rowids, the rows stay indexed per row.
  if (first_rowid >= kHighestUsableRowid || first_fts_rowid >= kHighestUsableRowid)
    return BulkBlockIndex(conn, first_rowid, first_fts_rowid, {}, sync);
  Statement stored = TRY(conn.prepare(
      "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'blocks' AND "
      "name = ?1"));
  std::vector<std::pair<size_t, std::string>> triggers;
  for (size_t i = 0; i < kSetAside.size(); ++i) {
    stored.reset();
    stored.bind(1, kSetAside[i].trigger);
    if (TRY(stored.step())) triggers.emplace_back(i, TRY(stored.text(0)));
  }
  for (const auto& [i, sql] : triggers)
    TRY_STATUS(conn.exec("DROP TRIGGER \"" + std::string(kSetAside[i].trigger) + "\""));
  return BulkBlockIndex(conn, first_rowid, first_fts_rowid, std::move(triggers), sync);
}

// Only the work of the triggers the file had is done: a file without one keeps without it.
Status BulkBlockIndex::finish() {
  for (const auto& [i, sql] : triggers_) {
    if (sync_ == BlockSyncNotes::by_caller &&
        kSetAside[i].catch_up == from_first<note_sync_changes_of_blocks_from>)
      continue;
    TRY_STATUS(kSetAside[i].catch_up(*conn_, first_rowid_, first_fts_rowid_));
  }
  for (const auto& [i, sql] : triggers_) TRY_STATUS(conn_->exec(sql));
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
