#include "db/bulk_block_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/mirror_mark.h"
#include "db/tag_index.h"
#include "support/workspace.h"

namespace quirlo {
namespace {

using testing::count_rows;
using testing::dump_rows;
using testing::exec_sql;
using testing::TestWorkspace;

// What a workspace held before the import: a page noted for its layout, a tag, an open to-do, a
// mirror mark, a read sync mark, and stale tag and to-do rows under an id the import then uses
// (a file changed without its foreign keys).
constexpr const char* kBefore = R"sql(
INSERT INTO pages (id, title, icon, page_type, is_trashed, sort_order, created_at, updated_at)
  VALUES ('p-old', 'Old', '', 'doc', 0, 0, 'T0', 'T0');
INSERT INTO blocks (id, page_id, block_type, content, plain_text, props_json, sort_order,
  created_at, updated_at) VALUES
  ('b-old1', 'p-old', 'paragraph', '', 'keep #old', '{}', 0, 'T0', 'T0'),
  ('b-old2', 'p-old', 'todo', '', 'old to-do', '{}', 1, 'T0', 'T0');
INSERT INTO block_tags (block_id, position, tag, tag_key, page_id)
  VALUES ('b-stale', 0, 'Stale', 'stale', 'p-old');
INSERT INTO open_todos (live, updated_at, sort_order, block_id, page_id)
  VALUES (1, 'T0', 9, 'b-stale', 'p-old');
DELETE FROM mirror_changes;
INSERT INTO mirror_changes (page_id, layout) VALUES ('p-old', 1);
INSERT INTO sync_changes (page_id) VALUES (NULL);
)sql";

// The import's pages, written before its blocks.
constexpr const char* kPages = R"sql(
PRAGMA defer_foreign_keys = ON;
INSERT INTO pages (id, title, icon, page_type, is_trashed, sort_order, created_at, updated_at)
  VALUES ('p-new', 'New', '', 'doc', 0, 1, 'T1', 'T1'),
         ('p-bin', 'Binned', '', 'doc', 1, 2, 'T1', 'T1'),
         ('p-late', 'Late', '', 'doc', 0, 3, 'T1', 'T1');
)sql";

// Their blocks, in runs of one page after another, and one on a page of before.
constexpr const char* kBlocks = R"sql(
INSERT INTO blocks (id, page_id, block_type, content, plain_text, props_json, sort_order,
  created_at, updated_at) VALUES
  ('b-tag', 'p-new', 'paragraph', '', 'hello #tag and #Tag', '{}', 0, 'T1', 'T1'),
  ('b-open', 'p-new', 'todo', '', 'open hello', '{}', 1, 'T1', 'T1'),
  ('b-done', 'p-new', 'todo', '', 'done', '{"checked":true}', 2, 'T1', 'T1'),
  ('b-odd', 'p-new', 'todo', '', 'odd props', 'not json', 3, 'T1', 'T1'),
  ('b-image', 'p-new', 'image', '', 'pic', '{"url":"data:image/png;base64,AA"}', 4, 'T1', 'T1'),
  ('b-stale', 'p-new', 'paragraph', '', 'plain', '{}', 5, 'T1', 'T1'),
  ('b-gone', 'p-new', 'todo', '', 'gone #x', '{}', 6, 'T1', 'T1'),
  ('b-moved', 'p-new', 'todo', '', 'moved', '{}', 7, 'T1', 'T1'),
  ('b-onold', 'p-old', 'paragraph', '', 'on old #old', '{}', 2, 'T1', 'T1'),
  ('b-binned', 'p-bin', 'todo', '', 'binned', '{}', 0, 'T1', 'T1'),
  ('b-early', 'p-late', 'todo', '', 'before its page', '{}', 0, 'T1', 'T1'),
  ('b-new2', 'p-new', 'paragraph', '', 'back on new', '{}', 8, 'T1', 'T1');
)sql";

// The changes a transaction may make between the blocks, one of them on a page still to come.
constexpr const char* kChanges = R"sql(
DELETE FROM blocks WHERE id = 'b-gone';
UPDATE blocks SET page_id = 'p-old', plain_text = 'moved #here' WHERE id = 'b-moved';
INSERT INTO blocks (id, page_id, block_type, content, plain_text, props_json, sort_order,
  created_at, updated_at) VALUES ('b-first', 'p-after', 'todo', '', 'first', '{}', 0, 'T1', 'T1');
INSERT INTO pages (id, title, icon, page_type, is_trashed, sort_order, created_at, updated_at)
  VALUES ('p-after', 'After', '', 'doc', 0, 4, 'T1', 'T1');
UPDATE pages SET updated_at = 'T2' WHERE id = 'p-new';
INSERT INTO blocks (id, page_id, block_type, content, plain_text, props_json, sort_order,
  created_at, updated_at) VALUES ('b-last', 'p-after', 'paragraph', '', 'last', '{}', 1, 'T1', 'T1');
)sql";

// Every table the insert triggers fill, the full-text rows as read back (their rowids are free
// to differ), and the triggers. A block removed before `finish` is not queued for its tags, as
// the per-row trigger leaves it: the queue's reader drops it unread.
const std::vector<std::string> kDumps = {
    "SELECT block_id, page_id, plain_text, extra_text FROM blocks_fts ORDER BY block_id",
    "SELECT block_id FROM blocks_fts WHERE blocks_fts MATCH 'hello' ORDER BY block_id",
    "SELECT r.block_id, f.block_id FROM blocks_fts_rows r LEFT JOIN blocks_fts f "
    "ON f.rowid = r.fts_rowid ORDER BY r.block_id",
    "SELECT * FROM search_pending ORDER BY item",
    "SELECT * FROM tag_pending WHERE block_id IN (SELECT id FROM blocks) ORDER BY block_id",
    "SELECT * FROM block_tags ORDER BY block_id, position",
    "SELECT * FROM tag_pages ORDER BY tag_key, page_id",
    "SELECT * FROM open_todos ORDER BY block_id",
    "SELECT * FROM mirror_changes ORDER BY page_id",
    "SELECT * FROM mirror_paths_changes ORDER BY page_id",
    "SELECT * FROM mirror_mark",
    "SELECT page_id FROM sync_changes ORDER BY page_id",
    "SELECT * FROM pages_fts ORDER BY rowid",
    "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name",
};

// The sync notes in their order, which the bulk path keeps when only blocks go in.
const std::vector<std::string> kSyncOrder = {
    "SELECT * FROM sync_changes ORDER BY seq",
    "SELECT * FROM sqlite_sequence ORDER BY name",
};

struct Import {
  const char* name;
  bool pages_inside;  // the pages go in after `begin`
  bool changes;       // blocks are removed, changed and added between the inserts
};

std::string import_and_dump(const Import& import, bool bulk) {
  TestWorkspace workspace;
  Connection& conn = workspace.conn();
  exec_sql(conn, kBefore);
  EXPECT_TRUE(write_mirror_mark(conn, {"/mirror", 1}).ok());
  exec_sql(conn, "BEGIN");
  if (!import.pages_inside) exec_sql(conn, kPages);
  std::optional<BulkBlockIndex> index;
  if (bulk) index.emplace(BulkBlockIndex::begin(conn).value());
  if (bulk)  // the triggers are set aside while the blocks go in
    EXPECT_EQ(count_rows(conn,
                         "SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                         "('trg_tag_queue_block_added', 'trg_sync_changes_blocks_insert')"),
              0);
  if (import.pages_inside) exec_sql(conn, kPages);
  exec_sql(conn, kBlocks);
  if (import.changes) exec_sql(conn, kChanges);
  if (index) EXPECT_TRUE(index->finish().ok());
  exec_sql(conn, "COMMIT");
  std::string out = dump_rows(conn, kDumps);
  if (!import.pages_inside && !import.changes) out += dump_rows(conn, kSyncOrder);
  EXPECT_TRUE(list_indexed_tags(conn).ok());  // works off the tag queue
  return out + dump_rows(conn, kDumps);
}

TEST(BulkBlockIndexTest, LeavesWhatThePerRowTriggersLeave) {
  for (const Import& import :
       {Import{"blocks alone", false, false}, Import{"pages inside", true, false},
        Import{"changes between", false, true}}) {
    SCOPED_TRACE(import.name);
    const std::string per_row = import_and_dump(import, false);
    EXPECT_NE(per_row.find("b-early"), std::string::npos);  // the fixture reached the dumps
    EXPECT_EQ(import_and_dump(import, true), per_row);
  }
}

}  // namespace
}  // namespace quirlo
