// Schema of the workspace database. Every statement is "IF NOT EXISTS": running it on an existing
// file only adds what is missing, so there is no version number and nothing is ever altered.
#include "db/database.h"
#include "db/mirror_files.h"
#include "db/mirror_mark.h"
#include "db/search_index.h"
#include "db/sync_changes.h"
#include "db/tag_index.h"
#include "db/todo_index.h"
#include "db/welcome_page.h"
#include "util/random.h"
#include "util/time.h"

namespace quirlo {
namespace {

// Must run outside a transaction: SQLite cannot switch to WAL inside one and ignores the
// foreign_keys setting there. foreign_keys holds for one connection, not for the file, and without
// it no ON DELETE CASCADE below takes effect. With it, deleting a page removes its blocks, links,
// columns and rows, and the delete trigger of blocks fires for each block removed that way.
// parent_id and linked_page_id carry no reference, so deleting the page they name leaves them
// unchanged.
constexpr const char* kCoreScript = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA secure_delete = ON;
PRAGMA foreign_keys = ON;
PRAGMA synchronous = NORMAL;
PRAGMA busy_timeout = 5000;
CREATE TABLE IF NOT EXISTS pages (
  id TEXT PRIMARY KEY,
  parent_id TEXT NULL,
  title TEXT NOT NULL,
  icon TEXT NOT NULL,
  cover TEXT NULL,
  page_type TEXT NOT NULL DEFAULT 'doc',
  is_favorite INTEGER NOT NULL DEFAULT 0,
  is_trashed INTEGER NOT NULL DEFAULT 0,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS blocks (
  id TEXT PRIMARY KEY,
  page_id TEXT NOT NULL REFERENCES pages(id) ON DELETE CASCADE,
  block_type TEXT NOT NULL,
  content TEXT NOT NULL,
  plain_text TEXT NOT NULL,
  props_json TEXT NOT NULL DEFAULT '{}',
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS page_links (
  source_page_id TEXT NOT NULL REFERENCES pages(id) ON DELETE CASCADE,
  target_page_id TEXT NOT NULL REFERENCES pages(id) ON DELETE CASCADE,
  excerpt TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (source_page_id, target_page_id)
);
CREATE TABLE IF NOT EXISTS db_meta (
  page_id TEXT PRIMARY KEY REFERENCES pages(id) ON DELETE CASCADE,
  active_view TEXT NOT NULL DEFAULT 'table',
  group_by_col_id TEXT NULL
);
CREATE TABLE IF NOT EXISTS db_columns (
  id TEXT PRIMARY KEY,
  page_id TEXT NOT NULL REFERENCES pages(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  col_type TEXT NOT NULL,
  options_json TEXT NOT NULL DEFAULT '[]',
  width INTEGER NOT NULL DEFAULT 180,
  sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS db_rows (
  id TEXT PRIMARY KEY,
  page_id TEXT NOT NULL REFERENCES pages(id) ON DELETE CASCADE,
  cells_json TEXT NOT NULL DEFAULT '{}',
  linked_page_id TEXT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS app_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_pages_parent ON pages(parent_id, is_trashed, sort_order);
-- Pages an import is still writing (db/pages_being_written.h): none, or an import's few.
CREATE INDEX IF NOT EXISTS idx_pages_being_written ON pages(id) WHERE is_trashed = 2;
-- Pages out of sight (trashed or being written), which the link graph leaves out: a few.
CREATE INDEX IF NOT EXISTS idx_pages_out_of_sight ON pages(id) WHERE is_trashed <> 0;
CREATE INDEX IF NOT EXISTS idx_blocks_page ON blocks(page_id, sort_order);
CREATE INDEX IF NOT EXISTS idx_blocks_updated ON blocks(updated_at);
-- The open to-do list reads only this: to-do blocks lie scattered over the whole table, and
-- reading them there costs a page of the file each.
CREATE INDEX IF NOT EXISTS idx_blocks_todos ON blocks(page_id, sort_order, id, plain_text,
  props_json, block_type) WHERE block_type = 'todo';
CREATE INDEX IF NOT EXISTS idx_page_links_target ON page_links(target_page_id);
CREATE INDEX IF NOT EXISTS idx_db_columns_page ON db_columns(page_id, sort_order);
CREATE INDEX IF NOT EXISTS idx_db_rows_page ON db_rows(page_id, sort_order);
CREATE VIRTUAL TABLE IF NOT EXISTS pages_fts USING fts5(page_id UNINDEXED, title, tokenize = 'unicode61');
CREATE VIRTUAL TABLE IF NOT EXISTS blocks_fts USING fts5(
  block_id UNINDEXED, page_id UNINDEXED, plain_text, extra_text, tokenize = 'unicode61');
)sql";

// Full-text rows of titles are found through pages_fts_rows (page id -> full-text rowid), as
// those of blocks are below: deleting by the unindexed page id read every title of the workspace
// at each rename or move (17 ms at 50,000 pages). A title written again, changed or not, still
// takes a new row.
constexpr const char* kPageSearchTriggers = R"sql(
CREATE TABLE IF NOT EXISTS pages_fts_rows (
  page_id TEXT PRIMARY KEY,
  fts_rowid INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS trg_pages_ai AFTER INSERT ON pages BEGIN
  INSERT INTO pages_fts(page_id, title) VALUES (new.id, new.title);
  INSERT OR REPLACE INTO pages_fts_rows(page_id, fts_rowid) VALUES (new.id, last_insert_rowid());
END;
CREATE TRIGGER IF NOT EXISTS trg_pages_au AFTER UPDATE OF title ON pages BEGIN
  DELETE FROM pages_fts WHERE rowid = (SELECT fts_rowid FROM pages_fts_rows WHERE page_id = old.id);
  DELETE FROM pages_fts_rows WHERE page_id = old.id;
  INSERT INTO pages_fts(page_id, title) VALUES (new.id, new.title);
  INSERT OR REPLACE INTO pages_fts_rows(page_id, fts_rowid) VALUES (new.id, last_insert_rowid());
END;
CREATE TRIGGER IF NOT EXISTS trg_pages_ad AFTER DELETE ON pages BEGIN
  DELETE FROM pages_fts WHERE rowid = (SELECT fts_rowid FROM pages_fts_rows WHERE page_id = old.id);
  DELETE FROM pages_fts_rows WHERE page_id = old.id;
END;
)sql";

// Full-text rows of blocks are found through blocks_fts_rows (block id -> full-text rowid): the
// block id is an unindexed column of blocks_fts, so deleting by it would scan the whole index
// for every block written. The insert trigger first drops a row a REPLACE left behind.
constexpr const char* kBlockSearchTriggers = R"sql(
CREATE TABLE IF NOT EXISTS blocks_fts_rows (
  block_id TEXT PRIMARY KEY,
  fts_rowid INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS trg_blocks_ai AFTER INSERT ON blocks BEGIN
  DELETE FROM blocks_fts WHERE rowid = (SELECT fts_rowid FROM blocks_fts_rows WHERE block_id = new.id);
  INSERT INTO blocks_fts(block_id, page_id, plain_text, extra_text) VALUES (
    new.id, new.page_id, new.plain_text,
    CASE WHEN instr(new.props_json, 'data:') > 0 THEN '' ELSE new.props_json END);
  INSERT OR REPLACE INTO blocks_fts_rows(block_id, fts_rowid) VALUES (new.id, last_insert_rowid());
END;
CREATE TRIGGER IF NOT EXISTS trg_blocks_au AFTER UPDATE ON blocks BEGIN
  DELETE FROM blocks_fts WHERE rowid = (SELECT fts_rowid FROM blocks_fts_rows WHERE block_id = old.id);
  DELETE FROM blocks_fts_rows WHERE block_id = old.id;
  INSERT INTO blocks_fts(block_id, page_id, plain_text, extra_text) VALUES (
    new.id, new.page_id, new.plain_text,
    CASE WHEN instr(new.props_json, 'data:') > 0 THEN '' ELSE new.props_json END);
  INSERT OR REPLACE INTO blocks_fts_rows(block_id, fts_rowid) VALUES (new.id, last_insert_rowid());
END;
CREATE TRIGGER IF NOT EXISTS trg_blocks_ad AFTER DELETE ON blocks BEGIN
  DELETE FROM blocks_fts WHERE rowid = (SELECT fts_rowid FROM blocks_fts_rows WHERE block_id = old.id);
  DELETE FROM blocks_fts_rows WHERE block_id = old.id;
END;
)sql";

// Files made before a full-text row map existed carry triggers that delete by the item's id, a
// scan of the whole index; they are replaced once and the map is filled from the index.
struct SearchRowMap {
  const char* triggers;  // the triggers' names less "_ai", "_au", "_ad"
  // Also the mark of an up-to-date trigger: the upgrade looks for this name in the trigger's
  // stored SQL.
  const char* map;
  const char* index;
  const char* id;  // the item's id column in both
  // Creates both the map table and the three triggers, so it can follow the dropping of the old
  // triggers directly. On a file that has them all it changes nothing.
  const char* script;
};

// The delete trigger stands for all three. In a new file it does not exist, and in a current one
// its SQL names the map, so both count 0 and nothing is done. An older trg_blocks_ad that does not
// mention blocks_fts_rows counts 1 and starts the upgrade.
Status upgrade_search_triggers(Connection& conn, const SearchRowMap& rows) {
  const std::string triggers = rows.triggers;
  Statement probe =
      TRY(conn.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name = ?1 "
                       "AND sql NOT LIKE ?2"));
  // sqlite_master keeps the text each trigger was created with, so the pattern %blocks_fts_rows%
  // tests what the trigger does, not just that it exists.
  probe.bind(1, triggers + "_ad").bind(2, "%" + std::string(rows.map) + "%");
  if (!TRY(probe.step()) || TRY(probe.integer(0)) == 0) return {};
  // Dropping, creating and filling belong in one savepoint. If the new triggers were kept without
  // the filled map, the next probe would count 0 and the older items would never get an entry,
  // leaving their full-text rows behind when they are changed or deleted.
  return in_savepoint(conn, "upgrade_" + std::string(rows.index), [&]() -> Status {
    // The old triggers have to go before the script runs: CREATE TRIGGER IF NOT EXISTS skips a
    // name that is taken and would keep the old body. There is no IF EXISTS here, so a missing
    // trigger fails the upgrade.
    TRY_STATUS(conn.exec("DROP TRIGGER " + triggers + "_ai; DROP TRIGGER " + triggers +
                         "_au; DROP TRIGGER " + triggers + "_ad;"));
    TRY_STATUS(conn.exec(rows.script));
    const std::string id = rows.id;
    // Should an id have several full-text rows, the ascending order lets the highest rowid win: a
    // block with rows 12 and 40 ends up mapped to 40.
    return conn.exec("INSERT OR REPLACE INTO " + std::string(rows.map) + "(" + id +
                     ", fts_rowid) SELECT " + id + ", rowid FROM " + rows.index +
                     " ORDER BY rowid");
  });
}

// Neither table references pages, because a tombstone has to outlive the page it records. The
// trigger runs for each deleted row, whichever statement deletes it, and deleting the same id
// again replaces the earlier time. The time is UTC with milliseconds, ending like 10:20:30.123Z.
constexpr const char* kSyncScript = R"sql(
CREATE TABLE IF NOT EXISTS sync_state (
  page_id TEXT PRIMARY KEY,
  base_hash TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sync_tombstones (
  page_id TEXT PRIMARY KEY,
  deleted_at TEXT NOT NULL
);
CREATE TRIGGER IF NOT EXISTS trg_pages_sync_tombstone AFTER DELETE ON pages BEGIN
  INSERT OR REPLACE INTO sync_tombstones(page_id, deleted_at)
  VALUES (old.id, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
END;
)sql";

// page_id has no foreign key, so the trigger is what removes a deleted page's versions. The index
// serves that delete, and gives one page's versions in order of time without sorting.
constexpr const char* kVersionsScript = R"sql(
CREATE TABLE IF NOT EXISTS page_versions (
  id TEXT PRIMARY KEY,
  page_id TEXT NOT NULL,
  created_at TEXT NOT NULL,
  title TEXT NOT NULL,
  reason TEXT NOT NULL,
  size INTEGER NOT NULL,
  snapshot_json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_page_versions_page ON page_versions(page_id, created_at);
CREATE TRIGGER IF NOT EXISTS trg_pages_versions_cleanup AFTER DELETE ON pages BEGIN
  DELETE FROM page_versions WHERE page_id = OLD.id;
END;
)sql";

// Templates hold their own payload and no page id, so deleting pages does not touch them.
constexpr const char* kTemplatesScript = R"sql(
CREATE TABLE IF NOT EXISTS custom_templates (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  icon TEXT NOT NULL DEFAULT '📄',
  description TEXT NOT NULL DEFAULT '',
  page_type TEXT NOT NULL DEFAULT 'doc',
  payload_json TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
)sql";

// The page goes in before its blocks, as their page_id must name an existing page while foreign
// keys are enforced. The search triggers must exist by now, since they are what puts the title and
// the blocks into the full-text tables. The page id is fixed and the insert is a plain one, so a
// second call on the same workspace fails on the primary key.
Status insert_welcome_page(Connection& conn) {
  const std::string now = now_rfc3339();
  // ?4 stands twice, so one bound time fills created_at and updated_at alike; ?8 does the same for
  // the blocks.
  Statement page = TRY(conn.prepare(
      "INSERT INTO pages (id, parent_id, title, icon, cover, page_type, is_favorite, is_trashed, "
      "sort_order, created_at, updated_at) VALUES (?1, NULL, ?2, ?3, NULL, 'doc', 0, 0, 0, ?4, "
      "?4)"));
  page.bind(1, kWelcomePageId).bind(2, kWelcomePageTitle).bind(3, kWelcomePageIcon).bind(4, now);
  TRY_STATUS(page.run());

  Statement block = TRY(conn.prepare(
      "INSERT INTO blocks (id, page_id, block_type, content, plain_text, props_json, sort_order, "
      "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)"));
  // Blocks are numbered 0, 1, 2 and so on in the order welcome_blocks() gives them, which
  // sort_order then keeps.
  int64_t position = 0;
  for (const WelcomeBlock& b : welcome_blocks()) {
    // SQLite refuses to bind to a statement that has been stepped until it is reset, so the reset
    // comes first in each round.
    block.reset();
    block.bind(1, new_uuid())
        .bind(2, kWelcomePageId)
        .bind(3, b.block_type)
        .bind(4, b.content)
        .bind(5, block_plain_text(b.block_type, b.content, "", b.props))
        .bind(6, serialize_block_props(b.props))
        .bind(7, position++)
        .bind(8, now);
    TRY_STATUS(block.run());
  }
  return {};
}

}  // namespace

// The core script comes first, because the later triggers are attached to its pages and blocks
// tables. The steps do not share one transaction: a failure returns at once and keeps what earlier
// steps committed, and the next start goes through the list again.
Status init_schema(Connection& conn, bool seed) {
  TRY_STATUS(conn.exec(kCoreScript));
  for (const SearchRowMap& rows :
       {SearchRowMap{"trg_blocks", "blocks_fts_rows", "blocks_fts", "block_id",
                     kBlockSearchTriggers},
        SearchRowMap{"trg_pages", "pages_fts_rows", "pages_fts", "page_id", kPageSearchTriggers}}) {
    // In a new file this does nothing and the script below creates the map and triggers. In an
    // older one this has already run the script, and the second run finds everything in place.
    TRY_STATUS(upgrade_search_triggers(conn, rows));
    TRY_STATUS(conn.exec(rows.script));
  }
  // The first two scripts each add a delete trigger on pages, beside the full-text one, so
  // deleting a page clears its title from the search, leaves a tombstone and drops its versions.
  for (const char* script : {kSyncScript, kVersionsScript, kTemplatesScript}) {
    TRY_STATUS(conn.exec(script));
  }
  TRY_STATUS(init_search_index(conn));
  TRY_STATUS(init_tag_index(conn));
  TRY_STATUS(init_todo_index(conn));
  TRY_STATUS(init_mirror_mark(conn));
  TRY_STATUS(init_mirror_files(conn));
  TRY_STATUS(init_sync_changes(conn));
  // OR IGNORE fills in just the missing keys: a stored theme of "dark" stays, while a workspace
  // without the key gets "light".
  Statement defaults =
      TRY(conn.prepare("INSERT OR IGNORE INTO app_settings (key, value) VALUES (?1, ?2)"));
  for (auto [key, value] : {std::pair{"theme", "light"}, std::pair{"fontStyle", "sans"},
                            std::pair{"fullWidth", "false"}}) {
    defaults.reset();
    defaults.bind(1, key).bind(2, value);
    TRY_STATUS(defaults.run());
  }
  // Without seed, no page is added or renamed, though the settings above are still filled in. The
  // check below counts trashed pages too, so a workspace with everything in the trash gets no
  // welcome page, while one with no page rows left gets it again.
  if (!seed) return {};

  // Whether any page exists, without counting every page of a large workspace at each start.
  if (TRY(query_single_count(conn, "SELECT EXISTS (SELECT 1 FROM pages)")) == 0)
    return insert_welcome_page(conn);
  (void)conn.exec(
      "UPDATE pages SET title = '欢迎使用 栖页 (Quirlo)' WHERE id = 'page-welcome' AND title = "
      "'欢迎使用 Vorpen Desktop'");
  // The rename above matches the exact old title, so a title the user has changed stays. Its
  // result is dropped, so a failure there does not fail the start.
  return {};
}

}  // namespace quirlo
