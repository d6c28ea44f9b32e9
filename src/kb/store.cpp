/*
 * Opens, upgrades, measures and empties the SQLite file that holds the knowledge-base index. Both
 * kb_status_ensure_open and ensure_kb_connection open it through kb_init_schema, which creates
 * what is missing, converts older layouts and replaces a damaged file with an empty one. The open
 * connection lives in KbEngineInner, reached through the engine's lock; when that lock is taken,
 * status is answered from counts cached on the engine. Row totals are kept by triggers.
 * kb_drop_fill_upkeep removes these and the secondary indexes, and kb_create_fill_upkeep must
 * follow it, as the totals go stale in between.
 */
#include "kb/store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <tuple>

#include "kb/scratch_fill.h"
#include "util/files.h"
#include "util/paths.h"
#include "util/time.h"
#include "util/unicode.h"

namespace quirlo {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSchema = R"(
PRAGMA journal_mode = WAL;
PRAGMA secure_delete = ON;
PRAGMA synchronous = NORMAL;
PRAGMA foreign_keys = ON;
PRAGMA busy_timeout = 5000;
PRAGMA cache_size = -65536;
CREATE TABLE IF NOT EXISTS kb_meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS kb_sources (
    source_id TEXT PRIMARY KEY,
    kind TEXT NOT NULL,
    ref_id TEXT NOT NULL,
    title TEXT NOT NULL,
    icon TEXT NOT NULL DEFAULT '',
    root_name TEXT NOT NULL DEFAULT '',
    mtime_ms INTEGER NOT NULL DEFAULT 0,
    file_size INTEGER NOT NULL DEFAULT 0,
    content_hash TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS kb_events (
    event_id TEXT PRIMARY KEY,
    source_id TEXT NOT NULL REFERENCES kb_sources(source_id) ON DELETE CASCADE,
    block_id TEXT NULL,
    line_start INTEGER NULL,
    heading_path TEXT NOT NULL DEFAULT '',
    body TEXT NOT NULL,
    search_tokens TEXT NOT NULL,
    event_time TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS kb_entities (
    entity_id INTEGER PRIMARY KEY AUTOINCREMENT,
    norm_name TEXT NOT NULL UNIQUE,
    display_name TEXT NOT NULL,
    entity_type TEXT NOT NULL,
    doc_freq INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS kb_page_links (
    source_page_id TEXT NOT NULL,
    target_page_id TEXT NOT NULL,
    PRIMARY KEY (source_page_id, target_page_id)
);
-- Writers find a source's events here, during a full pass too (the mounted files after pages).
CREATE INDEX IF NOT EXISTS idx_kb_events_source ON kb_events(source_id);
-- Links are found by their source through the primary key and by their target here, each
-- without reading the row; files that still hold the narrower indexes lose them.
DROP INDEX IF EXISTS idx_kb_page_links_src;
DROP INDEX IF EXISTS idx_kb_page_links_tgt;
CREATE INDEX IF NOT EXISTS idx_kb_page_links_target ON kb_page_links(target_page_id, source_page_id);
-- How many sources and events the index holds, kept by the triggers below, so a search does not
-- count them each time. Opening counts them afresh (see count_totals).
CREATE TABLE IF NOT EXISTS kb_totals (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    sources INTEGER NOT NULL,
    events INTEGER NOT NULL
);
INSERT OR IGNORE INTO kb_meta (key, value) VALUES ('schema_version', '1');
)";

// Entity links keyed by event, WITHOUT ROWID so the key an event's links are read through carries
// their weights: a search reads its seeds' links without a row lookup each.
constexpr std::string_view kEntityLinkTable = R"( (
    event_id TEXT NOT NULL REFERENCES kb_events(event_id) ON DELETE CASCADE,
    entity_id INTEGER NOT NULL REFERENCES kb_entities(entity_id) ON DELETE CASCADE,
    weight REAL NOT NULL DEFAULT 1.0,
    signal TEXT NOT NULL DEFAULT 'term',
    PRIMARY KEY (event_id, entity_id)
) WITHOUT ROWID;
)";

// The event id is stored with the row but not searched. As an existing table is left alone, a
// changed column or tokenizer here reaches only files whose table is made anew, for instance by
// kb_empty_index.
constexpr std::string_view kFullTextTable = R"(
CREATE VIRTUAL TABLE IF NOT EXISTS kb_events_fts USING fts5(
    event_id UNINDEXED,
    title_tokens,
    heading_tokens,
    body_tokens,
    tokenize = 'unicode61 remove_diacritics 2'
);
)";

// The triggers that keep kb_totals, as `verb` ("CREATE TRIGGER IF NOT EXISTS" or "DROP TRIGGER
// IF EXISTS") gives them. A fill drops them while it writes and counts once after.
std::string total_triggers(std::string_view verb) {
  std::string sql;
  // kb_sources counted in kb_totals.sources, kb_events in kb_totals.events.
  for (const std::string table : {"sources", "events"}) {
    // The first round gives "kb_totals_sources_in AFTER INSERT ON kb_sources BEGIN UPDATE
    // kb_totals SET sources = sources + 1; END". SQLite runs a trigger once for each row, so a
    // step of one is right for statements that touch many rows, and events deleted by the cascade
    // from their source are counted out too.
    for (const auto& [event, name, change] :
         {std::tuple{"INSERT", "in", "+ 1"}, {"DELETE", "out", "- 1"}}) {
      // The names must come out the same for both verbs, or the drop would miss the triggers that
      // the create made.
      sql += std::string(verb) + " kb_totals_" + table + "_" + name;
      if (verb.starts_with("CREATE")) {
        sql += std::string(" AFTER ") + event + " ON kb_" + table + " BEGIN UPDATE kb_totals SET " +
               table + " = " + table + " " + change + "; END";
      }
      sql += ";\n";
    }
  }
  return sql;
}

// Counts the rows afresh: a file written before the totals existed, or by a fill that stopped
// while its triggers were dropped, holds none or stale ones.
Status count_totals(Connection& conn) {
  // Both counts are written in one statement, over the single row that the CHECK on id allows.
  return conn.exec(
      "INSERT INTO kb_totals (id, sources, events) VALUES (1, (SELECT COUNT(*) FROM kb_sources), "
      "(SELECT COUNT(*) FROM kb_events)) ON CONFLICT(id) DO UPDATE SET sources = "
      "excluded.sources, events = excluded.events");
}

// The secondary indexes that a full pass drops while it writes and builds again after. The one
// over entity links carries the weight so an entity's links are read without their rows; files
// that still hold the narrower index get the wider one in its place. Links are found by event
// through the primary key, whose first column is the event: files that still hold a separate
// event index lose it.
constexpr std::string_view kFillIndexes = R"(
-- Entity events read each linked event's time from here instead of its whole row.
CREATE INDEX IF NOT EXISTS idx_kb_events_time ON kb_events(event_id, event_time);
CREATE INDEX IF NOT EXISTS idx_kb_entities_df ON kb_entities(doc_freq);
DROP INDEX IF EXISTS idx_kb_ee_entity;
DROP INDEX IF EXISTS idx_kb_ee_event;
)";
constexpr std::string_view kEntityLinkIndex =
    "CREATE INDEX IF NOT EXISTS idx_kb_ee_entity_weight ON kb_event_entities(entity_id, event_id, "
    "weight)";

// The folder and its missing ancestors, each new one private to this user.
Status make_private_folders(const fs::path& folder) {
  // The recursion stops at the first folder that exists, or at an empty path for a relative one,
  // and then creates downwards: with /a present, /a/b/c makes b and then c. Folders that already
  // exist keep their mode. EEXIST is accepted because another process may have made the folder
  // since the check.
  if (folder.empty() || quirlo::is_directory(folder)) return {};
  TRY_STATUS(make_private_folders(folder.parent_path()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return io_error(errno);
  return {};
}

// Writers find a source's full-text rows by their rowid, which equals their event's rowid. A
// file written before that holds is renumbered once (rows without an event are dropped).
Status align_fts_rowids(Connection& conn) {
  Statement marked =
      TRY(conn.prepare("SELECT 1 FROM kb_meta WHERE key = 'fts_rowids' AND value = 'events'"));
  // The mark is written in the same transaction as the renumbering, so finding it means the whole
  // work was done. A new file passes through once with empty tables and is marked as well.
  if (TRY(marked.step())) return {};
  Transaction transaction = TRY(Transaction::begin(conn));
  // Grouping by the event's rowid leaves one full-text row for each event; two with the same event
  // would collide on the rowid when inserted again. The rows wait in a temporary table because the
  // full-text table is emptied before it is refilled.
  TRY_STATUS(conn.exec(
      "CREATE TEMP TABLE kb_fts_moved AS SELECT e.rowid AS moved_rowid, f.event_id, "
      "f.title_tokens, f.heading_tokens, f.body_tokens FROM kb_events_fts f JOIN kb_events e ON "
      "e.event_id = f.event_id GROUP BY e.rowid; "
      "DELETE FROM kb_events_fts; "
      "INSERT INTO kb_events_fts (rowid, event_id, title_tokens, heading_tokens, body_tokens) "
      "SELECT * FROM kb_fts_moved; "
      "DROP TABLE kb_fts_moved; "
      "INSERT INTO kb_meta (key, value) VALUES ('fts_rowids', 'events') ON CONFLICT(key) DO "
      "UPDATE SET value = excluded.value;"));
  return transaction.commit();
}

// A file written before the entity links were kept WITHOUT ROWID has them copied once, in key
// order, into a table that is; the index by entity goes with the old table and kFillIndexes
// builds it again.
Status key_entity_links(Connection& conn) {
  {
    // The inner block ends this statement before the tables change: SQLite refuses to drop a table
    // while a read on the same connection is unfinished. A wr of 0 means an ordinary table with
    // rowids, the layout to convert.
    Statement keyed = TRY(conn.prepare(
        "SELECT wr FROM pragma_table_list WHERE schema = 'main' AND name = 'kb_event_entities'"));
    if (!TRY(keyed.step()) || TRY(keyed.integer(0)) != 0) return {};
  }
  // A stop midway rolls back to the old table, which the next opening converts again.
  Transaction transaction = TRY(Transaction::begin(conn));
  TRY_STATUS(conn.exec("CREATE TABLE kb_event_entities_keyed" + std::string(kEntityLinkTable) +
                       "INSERT INTO kb_event_entities_keyed (event_id, entity_id, weight, signal) "
                       "SELECT event_id, entity_id, weight, signal FROM kb_event_entities ORDER "
                       "BY event_id, entity_id; "
                       "DROP TABLE kb_event_entities; "
                       "ALTER TABLE kb_event_entities_keyed RENAME TO kb_event_entities;"));
  return transaction.commit();
}

// The order matters. The link table must exist before key_entity_links looks at it, and its index
// is made after the conversion, which drops the old table with its indexes. The totals are counted
// once the triggers stand, so a row written by another connection in between is not missed. The
// first step that fails ends the opening with its error.
Result<Connection> open_with_schema(const fs::path& path) {
  Connection conn = TRY(Connection::open_file(path));
  TRY_STATUS(conn.exec(kSchema));
  TRY_STATUS(kb_create_entity_link_table(conn));
  TRY_STATUS(key_entity_links(conn));
  TRY_STATUS(kb_create_full_text_table(conn));
  TRY_STATUS(conn.exec(kFillIndexes));
  TRY_STATUS(kb_create_entity_link_index(conn));
  TRY_STATUS(conn.exec(total_triggers("CREATE TRIGGER IF NOT EXISTS")));
  TRY_STATUS(count_totals(conn));
  TRY_STATUS(align_fts_rowids(conn));
  return conn;
}

// Device and inode tell whether a path still leads to the file that was opened, even when another
// has been put there under the same name. Nothing when the file cannot be read by stat.
std::optional<std::pair<dev_t, ino_t>> identity_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::make_pair(info.st_dev, info.st_ino);
}

// A negative count becomes 0; cast directly, -1 would turn into 18446744073709551615.
uint64_t non_negative(int64_t value) { return value < 0 ? 0 : static_cast<uint64_t>(value); }

}  // namespace

Json kb_status_json(const KbStatus& s) {
  Json out = Json::object();
  append_new_member(out, "enabled", s.enabled);
  append_new_member(out, "includeFolders", s.include_folders);
  append_new_member(out, "showRelatedPanel", s.show_related_panel);
  // A path may hold bytes that are not UTF-8, which JSON text cannot carry.
  append_new_member(out, "dbPath", lossy_utf8(s.db_path));
  append_new_member(out, "dbExists", s.db_exists);
  append_new_member(out, "dbSizeBytes", s.db_size_bytes);
  append_new_member(out, "sourceCount", s.source_count);
  append_new_member(out, "eventCount", s.event_count);
  append_new_member(out, "entityCount", s.entity_count);
  append_new_member(out, "indexing", s.indexing);
  // The key is written even without a time, with an empty Json as its value; the error below is
  // treated alike.
  append_new_member(out, "lastIndexedAt", s.last_indexed_at ? Json(*s.last_indexed_at) : Json());
  append_new_member(out, "lastError", s.last_error ? Json(*s.last_error) : Json());
  return out;
}

fs::path kb_index_path(Database& db) {
  {
    // The inner block lets the guard go before the temporary folder is looked up. A lock that
    // cannot be had and an unset data folder both lead to that folder; if it fails too, the empty
    // path returned makes kb_init_schema give an error.
    Result<DbGuard> guard = lock_db(db);
    if (guard.ok() && !(*guard)->config.active_data_dir.empty()) {
      return fs::path((*guard)->config.active_data_dir) / kKbIndexFileName;
    }
  }
  Result<fs::path> folder = private_temp_folder(std::getenv("TMPDIR"));
  if (!folder.ok()) return {};
  return *folder / kKbIndexFileName;
}

void remove_kb_index_files(const fs::path& path) {
  // The write-ahead log and shared-memory files must go with the database, or SQLite could meet an
  // old log beside a new file. Missing files are normal, so results are not looked at.
  for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((path.native() + suffix).c_str());
  std::error_code ignored;
  fs::remove_all(KbScratchFill::folder(path), ignored);
}

Result<Connection> kb_init_schema(const fs::path& path, bool* fresh) {
  if (path.empty()) return AppError::io("no private folder for the knowledge-base index");
  TRY_STATUS(make_private_folders(path.parent_path()));
  struct stat before {};
  // Checked before opening, because opening creates the file.
  bool is_new = ::lstat(path.c_str(), &before) != 0;
  Result<Connection> opened = open_with_schema(path);
  // Only damage leads to deletion, and only one more attempt is made; a busy file or a full disk
  // gives its error back with the file kept.
  if (!opened.ok() && is_damaged_index_error(opened.error())) {
    remove_kb_index_files(path);
    is_new = true;
    opened = open_with_schema(path);
  }
  // `fresh` is written on success alone, so callers set it to false beforehand. True means the
  // index is empty and needs a full pass.
  if (opened.ok() && fresh != nullptr) *fresh = is_new;
  return opened;
}

Status kb_create_full_text_table(Connection& conn) { return conn.exec(kFullTextTable); }

Status kb_create_entity_link_table(Connection& conn) {
  // The shared text starts at the column list, so key_entity_links can build the same table under
  // another name.
  return conn.exec("CREATE TABLE IF NOT EXISTS kb_event_entities" + std::string(kEntityLinkTable));
}

Status kb_create_entity_link_index(Connection& conn) { return conn.exec(kEntityLinkIndex); }

// Must be called outside a transaction, where SQLite ignores a change of foreign_keys. The delete
// triggers of the totals also force row-by-row deletion, so events and sources go quickly only
// after kb_drop_fill_upkeep. Page links and kb_meta are left as they are.
Status kb_empty_index(Connection& conn) {
  // Without foreign keys SQLite empties a table at once instead of row by row; the full-text
  // table is dropped and made again for the same reason.
  TRY_STATUS(conn.exec("PRAGMA foreign_keys = OFF"));
  Status emptied = conn.exec(
      "DROP TABLE IF EXISTS kb_events_fts; DELETE FROM kb_event_entities; DELETE FROM "
      "kb_entities; DELETE FROM kb_events; DELETE FROM kb_sources;");
  if (emptied.ok()) emptied = kb_create_full_text_table(conn);
  // Switched on again even when emptying failed, or later deletions on this connection would not
  // cascade. The first error is the one returned.
  Status restored = conn.exec("PRAGMA foreign_keys = ON");
  return emptied.ok() ? restored : emptied;
}

// If the process stops before kb_create_fill_upkeep runs, the next opening makes the indexes and
// triggers again and recounts.
Status kb_drop_fill_upkeep(Connection& conn) {
  TRY_STATUS(conn.exec(
      "DROP INDEX IF EXISTS idx_kb_events_time; DROP INDEX IF EXISTS idx_kb_entities_df; DROP "
      "INDEX IF EXISTS idx_kb_ee_entity_weight; DROP INDEX IF EXISTS idx_kb_ee_event;"));
  return conn.exec(total_triggers("DROP TRIGGER IF EXISTS"));
}

Status kb_create_fill_upkeep(Connection& conn) {
  TRY_STATUS(conn.exec(kFillIndexes));
  TRY_STATUS(kb_create_entity_link_index(conn));
  // Triggers first, then the count, as when opening.
  TRY_STATUS(conn.exec(total_triggers("CREATE TRIGGER IF NOT EXISTS")));
  return count_totals(conn);
}

Result<std::pair<uint64_t, uint64_t>> kb_count_sources_events(Connection& conn) {
  CachedStatement totals =
      TRY(conn.prepare_cached("SELECT sources, events FROM kb_totals WHERE id = 1"));
  // Without the totals row both counts are 0.
  if (!TRY(totals->step())) return std::make_pair(uint64_t{0}, uint64_t{0});
  return std::make_pair(non_negative(TRY(totals->integer(0))),
                        non_negative(TRY(totals->integer(1))));
}

// " Yes " gives true; a missing value or any other text, such as "2", gives the fallback.
bool parse_bool_setting(const std::optional<std::string>& value, bool fallback) {
  if (!value) return fallback;
  const std::string text = ascii_lower(trim_white_space(*value));
  if (text == "1" || text == "true" || text == "yes" || text == "on") return true;
  if (text == "0" || text == "false" || text == "no" || text == "off") return false;
  return fallback;
}

Result<KbSettings> kb_load_settings(KbEngine& engine, Database& db) {
  std::map<std::string, std::string> all = TRY(read_all_settings(db));
  auto setting = [&](const char* key) -> std::optional<std::string> {
    auto found = all.find(key);
    if (found == all.end()) return std::nullopt;
    return found->second;
  };
  KbSettings settings;
  settings.enabled = parse_bool_setting(setting("kb_enabled"), false);
  settings.include_folders = parse_bool_setting(setting("kb_include_folders"), true);
  settings.show_related_panel = parse_bool_setting(setting("kb_show_related_panel"), true);
  settings.db_path = kb_index_path(db);
  // Set before the lock is tried, so switching off is seen even while another thread holds the
  // index.
  engine.enabled = settings.enabled;
  // Trying instead of waiting keeps this from blocking behind a long pass. When the lock is taken,
  // the copies in `inner` keep their old values until a later load gets it.
  KbTryLock attempt = try_lock_kb(engine);
  if (attempt.poisoned) return AppError::lock_poisoned();
  if (attempt.guard) {
    KbEngineInner& inner = **attempt.guard;
    inner.include_folders = settings.include_folders;
    inner.show_related_panel = settings.show_related_panel;
    inner.db_path = settings.db_path;
  }
  return settings;
}

Result<KbStats> kb_read_stats(Connection& conn) {
  KbStats stats;
  // Sources and events come from the kept totals, while entities have no such total and are
  // counted here.
  std::tie(stats.source_count, stats.event_count) = TRY(kb_count_sources_events(conn));
  stats.entity_count =
      non_negative(TRY(query_single_count(conn, "SELECT COUNT(*) FROM kb_entities")));
  Statement stmt = TRY(conn.prepare("SELECT value FROM kb_meta WHERE key = 'last_indexed_at'"));
  if (TRY(stmt.step())) stats.last_indexed_at = TRY(stmt.text(0));
  return stats;
}

std::pair<bool, uint64_t> kb_db_file_size(const fs::path& path) {
  struct stat info {};
  bool exists = false;
  uint64_t size = 0;
  // Just a regular file counts as existing. The log's size is added below because it can hold
  // changes not yet moved into the database: 4096 and 8192 bytes give 12288.
  if (!path.empty() && ::stat(path.c_str(), &info) == 0) {
    exists = S_ISREG(info.st_mode);
    size = static_cast<uint64_t>(info.st_size);
  }
  if (!path.empty() && ::stat((path.native() + "-wal").c_str(), &info) == 0) {
    size += static_cast<uint64_t>(info.st_size);
  }
  return {exists, size};
}

// Fills in what can be told without opening the index. kb_status_ensure_open starts from this in
// both states and overwrites the rest when enabled.
KbStatus kb_disabled_status(const KbSettings& settings) {
  KbStatus status;
  status.include_folders = settings.include_folders;
  status.show_related_panel = settings.show_related_panel;
  status.db_path = path_text(settings.db_path);
  auto [exists, size] = kb_db_file_size(settings.db_path);
  status.db_exists = exists;
  status.db_size_bytes = size;
  return status;
}

Result<KbStatus> kb_status_ensure_open(KbEngine& engine, Database& db) {
  KbSettings settings = TRY(kb_load_settings(engine, db));
  KbStatus status = kb_disabled_status(settings);
  // When disabled, the index is not opened, so asking for status does not create the file. The
  // last time and error are added if the lock is free.
  if (!settings.enabled) {
    KbTryLock attempt = try_lock_kb(engine);
    if (attempt.guard) {
      status.last_indexed_at = (*attempt.guard)->last_indexed_at;
      status.last_error = (*attempt.guard)->last_error;
    }
    return status;
  }
  status.enabled = true;
  KbTryLock attempt = try_lock_kb(engine);
  if (attempt.poisoned) return AppError::lock_poisoned();
  // A taken lock is reported as indexing, with the counts cached by the last reading.
  if (!attempt.guard) {
    status.source_count = engine.cached_source_count;
    status.event_count = engine.cached_event_count;
    status.entity_count = engine.cached_entity_count;
    status.indexing = true;
    return status;
  }
  KbEngineInner& inner = **attempt.guard;
  bool fresh = false;
  // engine.enabled is read again, as it may have been switched off since the settings were loaded.
  // A failed opening is not returned as an error: the status then carries default counts.
  if (!inner.conn && engine.enabled) {
    Result<Connection> opened = kb_init_schema(settings.db_path, &fresh);
    if (opened.ok()) {
      inner.conn = std::move(opened).value();
      inner.db_path = settings.db_path;
      inner.file_identity = identity_of(settings.db_path);
    }
  }
  KbStats stats;
  if (inner.conn) {
    Result<KbStats> read = kb_read_stats(*inner.conn);
    if (read.ok()) {
      stats = std::move(read).value();
    } else if (is_damaged_index_error(read.error())) {
      discard_damaged_index(inner);
    }
  }
  engine.cached_source_count = stats.source_count;
  engine.cached_event_count = stats.event_count;
  engine.cached_entity_count = stats.entity_count;
  // Measured again, since opening may have created the file and a damaged one may have been
  // removed since the first measurement.
  auto [exists, size] = kb_db_file_size(settings.db_path);
  status.db_exists = exists;
  status.db_size_bytes = size;
  status.source_count = stats.source_count;
  status.event_count = stats.event_count;
  status.entity_count = stats.entity_count;
  status.indexing = engine.indexing;
  status.last_indexed_at = stats.last_indexed_at ? stats.last_indexed_at : inner.last_indexed_at;
  status.last_error = inner.last_error;
  // Released before a pass is requested, so that the pass can take the lock; `inner` must not be
  // touched after this.
  attempt.guard->release();
  if (fresh && engine.request_pass) engine.request_pass();
  return status;
}

Result<bool> ensure_kb_connection(KbEngineInner& inner, const fs::path& path) {
  // The path alone is not enough, since kb_load_settings rewrites db_path without touching the
  // connection. A file that was replaced or deleted shows by its identity. One must be held to
  // begin with, because two absent identities would compare equal.
  if (inner.conn && inner.db_path && *inner.db_path == path && inner.file_identity &&
      identity_of(path) == inner.file_identity) {
    return false;
  }
  // Dropped first, so a failed opening leaves no connection instead of one to the wrong file.
  inner.conn.reset();
  inner.file_identity.reset();
  bool fresh = false;
  Connection conn = TRY(kb_init_schema(path, &fresh));
  inner.conn = std::move(conn);
  inner.db_path = path;
  inner.file_identity = identity_of(path);
  return fresh;
}

bool is_damaged_index_error(const AppError& error) {
  // The messages are SQLite's own and are matched by part, "malformed" covering "database disk
  // image is malformed". Widen this with care: callers delete the index when it answers true.
  if (error.kind() != ErrorKind::Sqlite) return false;
  const std::string& m = error.message();
  return m.find("file is not a database") != std::string::npos ||
         m.find("malformed") != std::string::npos;
}

void discard_damaged_index(KbEngineInner& inner) {
  // The connection is closed before its files go. Clearing the identity makes ensure_kb_connection
  // open anew.
  inner.conn.reset();
  inner.file_identity.reset();
  if (inner.db_path) remove_kb_index_files(*inner.db_path);
}

void refresh_cached_counts(KbEngine& engine, KbEngineInner& inner) {
  if (!inner.conn) return;
  Result<KbStats> stats = kb_read_stats(*inner.conn);
  // A failed reading keeps the earlier counts, which kb_status_ensure_open shows while the lock is
  // taken.
  if (!stats.ok()) return;
  engine.cached_source_count = stats->source_count;
  engine.cached_event_count = stats->event_count;
  engine.cached_entity_count = stats->entity_count;
}

// Keeps one row under this key, overwritten each time; kb_read_stats reads it back.
Status write_last_indexed_at(Connection& conn) {
  Statement stmt = TRY(conn.prepare(
      "INSERT INTO kb_meta (key, value) VALUES ('last_indexed_at', ?1) ON CONFLICT(key) DO "
      "UPDATE SET value = excluded.value"));
  stmt.bind(1, now_rfc3339());
  return stmt.run();
}

}  // namespace quirlo
