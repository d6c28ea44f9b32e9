/*
 * Records in SQLite which file each page wrote into each mirror folder, and which pages have
 * changed since. init_mirror_files creates the tables and then the triggers, whose SQL is put
 * together here as text; from then on SQLite itself adds the notes as part of the statement that
 * changes a page or its content. A mirror run gets a folder id from mirror_folder_state, hands it
 * to the per-file functions, reads the notes, and forgets them once the files agree. A note is one
 * row per page with a layout flag, which the code here raises from 0 to 1 but does not lower; only
 * deleting the note clears it.
 */
#include "db/mirror_files.h"

#include <array>

namespace quirlo {

namespace {

// IF NOT EXISTS lets this script run again on a workspace that has the tables already.
// mirror_paths_stored can hold just one row, the one with id 1, so the table works as a flag: the
// layout triggers ask whether a row is there.
constexpr std::string_view kTables = R"(
CREATE TABLE IF NOT EXISTS mirror_folders (id INTEGER PRIMARY KEY, folder TEXT NOT NULL UNIQUE,
  noted INTEGER NOT NULL DEFAULT 0, complete INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS mirror_files (folder_id INTEGER NOT NULL, page_id TEXT NOT NULL,
  path TEXT NOT NULL, PRIMARY KEY (folder_id, page_id)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS mirror_changes (page_id TEXT PRIMARY KEY, layout INTEGER NOT NULL)
  WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS mirror_paths (page_id TEXT PRIMARY KEY, path TEXT NOT NULL,
  folder_size INTEGER NOT NULL, name_folder TEXT NOT NULL, name_class TEXT NOT NULL,
  taken_folder TEXT, taken_class TEXT) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS idx_mirror_paths_group ON mirror_paths (name_folder, name_class);
CREATE INDEX IF NOT EXISTS idx_mirror_paths_taken ON mirror_paths (taken_folder, taken_class)
  WHERE taken_folder IS NOT NULL;
CREATE TABLE IF NOT EXISTS mirror_paths_stored (id INTEGER PRIMARY KEY CHECK (id = 1));
CREATE TABLE IF NOT EXISTS mirror_paths_changes (page_id TEXT PRIMARY KEY) WITHOUT ROWID;
)";

// The statements a page's mirror run keeps prepared (prepare_mirror_file_statements).
constexpr const char* kFolderState =
    "SELECT id, noted, complete FROM mirror_folders WHERE folder = ?1";
constexpr const char* kFileOf =
    "SELECT path FROM mirror_files WHERE folder_id = ?1 AND page_id = ?2";
constexpr const char* kEraseFile = "DELETE FROM mirror_files WHERE folder_id = ?1 AND page_id = ?2";
// Setting the path a page already has changes no row, because the WHERE on the upsert skips the
// update.
constexpr const char* kSetFile =
    "INSERT INTO mirror_files (folder_id, page_id, path) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (folder_id, page_id) DO UPDATE SET path = excluded.path "
    "WHERE path IS NOT excluded.path";
constexpr const char* kForgetChange = "DELETE FROM mirror_changes WHERE page_id = ?1";
constexpr const char* kReadChanges = "SELECT page_id, layout FROM mirror_changes";
// A content note (layout 0) already there is raised to 1, so the page comes back in the layout
// list of read_mirror_changes.
constexpr const char* kNoteChange =
    "INSERT INTO mirror_changes (page_id, layout) VALUES (?1, 1) "
    "ON CONFLICT (page_id) DO UPDATE SET layout = 1";
// Both conditions must hold before a note goes. A trashed page that still has a file in folder ?1
// keeps its note, as that file is still to be removed; once its mirror_files row is gone, the note
// can go too.
constexpr const char* kForgetGone =
    "DELETE FROM mirror_changes WHERE NOT EXISTS (SELECT 1 FROM pages WHERE id = "
    "mirror_changes.page_id AND is_trashed = 0) AND NOT EXISTS (SELECT 1 FROM mirror_files "
    "WHERE folder_id = ?1 AND page_id = mirror_changes.page_id)";

// While the layout is stored, every page added, removed, moved, retitled, reordered or trashed is
// noted for it, whoever changes it.
std::string layout_triggers() {
  // `page` is an SQL expression such as new.id, not a page's id, and is pasted in twice. The guard
  // is a WHERE for the same reason as in note_content.
  auto note = [](const std::string& page) {
    return "INSERT INTO mirror_paths_changes (page_id) SELECT " + page +
           " WHERE NOT EXISTS (SELECT 1 FROM mirror_paths_changes WHERE page_id = " + page + ");";
  };
  // Tested each time a trigger fires, so noting starts and stops with the row in
  // mirror_paths_stored and the triggers need not be created again.
  const std::string stored = "EXISTS (SELECT 1 FROM mirror_paths_stored)";
  std::string script;
  // Because of IF NOT EXISTS, a workspace that already has a trigger of this name keeps the body
  // it was created with. Changing a condition or body here reaches such a workspace only if the
  // old trigger is dropped or the name changes.
  auto trigger = [&](const std::string& name, const std::string& when, const std::string& body) {
    script += "CREATE TRIGGER IF NOT EXISTS trg_mirror_paths_" + name + " " + when + " WHEN " +
              stored + " BEGIN " + body + " END;\n";
  };
  trigger("insert", "AFTER INSERT ON pages", note("new.id"));
  trigger("delete", "AFTER DELETE ON pages", note("old.id"));
  // An update may change the id itself, so both are noted. When they are equal, the second insert
  // finds the row of the first and adds nothing.
  trigger("update",
          "AFTER UPDATE OF id, parent_id, title, is_trashed, sort_order, created_at ON pages",
          note("old.id") + " " + note("new.id"));
  return script;
}

// Every table a mirror file is rendered from, with the column naming its page.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kContentTables = {{
    {"blocks", "page_id"},
    {"db_meta", "page_id"},
    {"db_columns", "page_id"},
    {"db_rows", "page_id"},
}};

// Guarded by WHERE rather than left to a key conflict: the conflict rule of the statement that
// fired the trigger (INSERT OR REPLACE) would override one written here.
std::string note_content(const std::string& page) {
  return "INSERT INTO mirror_changes (page_id, layout) SELECT " + page +
         ", 0 WHERE NOT EXISTS (SELECT 1 FROM mirror_changes WHERE page_id = " + page + ");";
}

// Two statements cover the three cases. With no note, the UPDATE matches nothing and the INSERT
// adds a row with layout 1; with a note at 0, the UPDATE raises it and the INSERT finds it there;
// with a note at 1, neither does anything.
std::string note_layout(const std::string& page) {
  return "UPDATE mirror_changes SET layout = 1 WHERE page_id = " + page +
         " AND layout = 0; INSERT INTO mirror_changes (page_id, layout) SELECT " + page +
         ", 1 WHERE NOT EXISTS (SELECT 1 FROM mirror_changes WHERE page_id = " + page + ");";
}

// Whether the page still needs a note; most saves touch a page already noted.
std::string unnoted(const std::string& page, std::string_view layout = "") {
  // Without `layout`, any note on the page counts. With " AND layout = 1", a content note does not
  // count, so the trigger still fires and note_layout can raise it.
  return "NOT EXISTS (SELECT 1 FROM mirror_changes WHERE page_id = " + page + std::string(layout) +
         ")";
}

std::string mirror_triggers() {
  std::string script;
  auto trigger = [&](const std::string& name, const std::string& when_table,
                     const std::string& condition, const std::string& body) {
    script += "CREATE TRIGGER IF NOT EXISTS trg_mirror_changes_" + name + " " + when_table +
              " WHEN " + condition + " BEGIN " + body + " END;\n";
  };
  const std::string layout_noted = " AND layout = 1";
  trigger("pages_insert", "AFTER INSERT ON pages", unnoted("new.id", layout_noted),
          note_layout("new.id"));
  trigger("pages_delete", "AFTER DELETE ON pages", unnoted("old.id", layout_noted),
          note_layout("old.id"));
  // The condition "1" lets this fire on each such update, since two ids may need a note; the
  // checks inside note_layout keep it from adding a second one.
  trigger("pages_layout",
          "AFTER UPDATE OF id, parent_id, title, is_trashed, sort_order, created_at ON pages", "1",
          note_layout("old.id") + " " + note_layout("new.id"));
  // This fires on the layout columns as well, and SQLite does not define which of the two triggers
  // runs first. The result is the same: a content note added first is raised to layout 1, and
  // after a layout note this one finds the page noted.
  trigger("pages_update", "AFTER UPDATE ON pages", unnoted("new.id"), note_content("new.id"));
  for (auto [table_view, column_view] : kContentTables) {
    const std::string table(table_view);
    const std::string name(table_view);
    const std::string new_page = "new." + std::string(column_view);
    const std::string old_page = "old." + std::string(column_view);
    trigger(name + "_insert", "AFTER INSERT ON " + table, unnoted(new_page),
            note_content(new_page));
    // The second half of the condition is for a row moved between pages. If it goes from page A to
    // page B and B is noted already, unnoted(B) is false, yet A lost content and must be noted.
    trigger(name + "_update", "AFTER UPDATE ON " + table,
            unnoted(new_page) + " OR " + old_page + " IS NOT " + new_page,
            note_content(old_page) + " " + note_content(new_page));
    trigger(name + "_delete", "AFTER DELETE ON " + table, unnoted(old_page),
            note_content(old_page));
    // A row replaced under INSERT OR REPLACE goes without its delete trigger: the page that held
    // a row of the same id is noted before the insert takes it.
    if (table != "db_meta") {
      // A subquery in place of a column: the page that holds the row now. If block b1 of page A is
      // replaced by a b1 of page B, this notes A, and the insert trigger notes B. It must run
      // BEFORE the insert, as afterwards the old row and its page id are gone.
      const std::string holder =
          "(SELECT " + std::string(column_view) + " FROM " + table + " WHERE id = new.id)";
      trigger(name + "_claim", "BEFORE INSERT ON " + table,
              "EXISTS (SELECT 1 FROM " + table + " WHERE id = new.id AND " +
                  std::string(column_view) + " IS NOT " + new_page + ")",
              note_content(holder));
    }
  }
  return script;
}

}  // namespace

// pages, blocks, db_meta, db_columns and db_rows must exist by now, because SQLite refuses to
// create a trigger on a table it does not have.
Status init_mirror_files(Connection& conn) {
  TRY_STATUS(conn.exec(kTables));
  TRY_STATUS(conn.exec(layout_triggers()));
  return conn.exec(mirror_triggers());
}

// A note is kept as it is when there (a layout note stays one), as the trigger's guard does.
Status note_mirror_changes_of_blocks_from(Connection& conn, int64_t first_rowid) {
  // The SELECT gives one row per block, so a page with 50 new blocks comes up 50 times; OR IGNORE
  // keeps the first and drops the other 49 on the primary key.
  Statement note =
      TRY(conn.prepare("INSERT OR IGNORE INTO mirror_changes (page_id, layout) "
                       "SELECT page_id, 0 FROM blocks WHERE rowid >= ?1"));
  return note.bind(1, first_rowid).run();
}

// Looks the folder up first and returns without writing if it is known and need not become the
// noted one. Otherwise it adds the folder, moves the noted flag, or does both. `files_if_new` is
// called only for a folder that has no row yet.
Result<MirrorFolderState> mirror_folder_state(
    Connection& conn, const std::string& folder, bool noted,
    const std::function<std::vector<std::pair<std::string, std::string>>()>& files_if_new) {
  MirrorFolderState state;
  {
    // The inner scope gives the cached statement back before the savepoint below starts writing.
    CachedStatement find = TRY(conn.prepare_cached(kFolderState));
    find->bind(1, folder);
    if (TRY(find->step())) {
      state = {TRY(find->integer(0)), true, TRY(find->integer(2)) != 0};
      if (!noted || TRY(find->integer(1)) != 0) return state;
    }
  }
  // The folder's row and its files belong in one savepoint: a row left without them would count as
  // known on the next call, and `files_if_new` would not be asked again.
  TRY_STATUS(in_savepoint(conn, "mirror_folder", [&]() -> Status {
    if (!state.known) {
      Statement add =
          TRY(conn.prepare("INSERT INTO mirror_folders (folder) VALUES (?1) RETURNING id"));
      add.bind(1, folder);
      if (!TRY(add.step())) return AppError::plain("mirror folder not added");
      // The id has to be read before the reset, which ends the statement and its RETURNING row.
      state.id = TRY(add.integer(0));
      add.reset();
      // If `files_if_new` lists a page twice, the later path replaces the earlier one.
      Statement insert = TRY(conn.prepare(
          "INSERT OR REPLACE INTO mirror_files (folder_id, page_id, path) VALUES (?1, ?2, ?3)"));
      for (const auto& [page_id, path] : files_if_new()) {
        insert.reset();
        TRY_STATUS(insert.bind(1, state.id).bind(2, page_id).bind(3, path).run());
      }
    }
    if (!noted) return {};
    // Changes were noted for another folder meanwhile: this one agrees only after a full mirror.
    Statement take = TRY(conn.prepare(
        "UPDATE mirror_folders SET noted = (id = ?1), complete = 0 WHERE noted OR id = ?1"));
    // The UPDATE touches the folder noted until now and the new one. If folder 3 was noted and 5
    // takes over, 3 gets noted 0 and 5 gets noted 1, and both get complete 0, so at most one
    // folder is noted.
    return take.bind(1, state.id).run();
  }));
  // This agrees with the rows just written, where complete is 0 in either case. taken_now is also
  // true for a folder that was added without becoming the noted one.
  state.complete = false;
  state.taken_now = true;
  return state;
}

Status set_mirror_complete(Connection& conn, int64_t folder_id) {
  // Copying `noted` gives 1 for the noted folder and 0 for any other, so the caller need not know
  // which kind it has.
  Statement set = TRY(conn.prepare("UPDATE mirror_folders SET complete = noted WHERE id = ?1"));
  return set.bind(1, folder_id).run();
}

Result<std::optional<std::string>> mirror_file_of(Connection& conn, int64_t folder_id,
                                                  std::string_view page_id) {
  CachedStatement stmt = TRY(conn.prepare_cached(kFileOf));
  stmt->bind(1, folder_id).bind(2, page_id);
  if (!TRY(stmt->step())) return std::optional<std::string>();
  return std::optional<std::string>(TRY(stmt->text(0)));
}

Result<std::vector<std::pair<std::string, std::string>>> read_mirror_files(Connection& conn,
                                                                           int64_t folder_id) {
  Statement stmt = TRY(
      conn.prepare("SELECT page_id, path FROM mirror_files WHERE folder_id = ?1 ORDER BY page_id"));
  stmt.bind(1, folder_id);
  std::vector<std::pair<std::string, std::string>> files;
  while (TRY(stmt.step())) files.emplace_back(TRY(stmt.text(0)), TRY(stmt.text(1)));
  return files;
}

Status set_mirror_file(Connection& conn, int64_t folder_id, std::string_view page_id,
                       const std::optional<std::string_view>& path) {
  // Erasing the entry of a page that has none matches no row and still succeeds.
  if (!path) {
    CachedStatement erase = TRY(conn.prepare_cached(kEraseFile));
    return erase->bind(1, folder_id).bind(2, page_id).run();
  }
  CachedStatement set = TRY(conn.prepare_cached(kSetFile));
  return set->bind(1, folder_id).bind(2, page_id).bind(3, *path).run();
}

Result<MirrorChanges> read_mirror_changes(Connection& conn) {
  CachedStatement stmt = TRY(conn.prepare_cached(kReadChanges));
  MirrorChanges changes;
  // page_id is the primary key, so a page lands in exactly one of the two lists. The query sets no
  // order, and callers cannot count on one.
  while (TRY(stmt->step())) {
    (TRY(stmt->integer(1)) != 0 ? changes.layout : changes.content).push_back(TRY(stmt->text(0)));
  }
  return changes;
}

Status forget_mirror_change(Connection& conn, std::string_view page_id) {
  CachedStatement erase = TRY(conn.prepare_cached(kForgetChange));
  return erase->bind(1, page_id).run();
}

Status note_mirror_change(Connection& conn, std::string_view page_id) {
  CachedStatement note = TRY(conn.prepare_cached(kNoteChange));
  return note->bind(1, page_id).run();
}

Status forget_mirror_changes_of_gone_pages(Connection& conn, int64_t folder_id) {
  CachedStatement erase = TRY(conn.prepare_cached(kForgetGone));
  return erase->bind(1, folder_id).run();
}

Status forget_all_mirror_changes(Connection& conn) {
  return conn.exec("DELETE FROM mirror_changes");
}

Status prepare_mirror_file_statements(Connection& conn) {
  // A statement newly passed to prepare_cached in a page's run belongs in this list too, or its
  // first use has to prepare it.
  for (const char* sql : {kFolderState, kFileOf, kEraseFile, kSetFile, kForgetChange, kNoteChange,
                          kForgetGone, kReadChanges}) {
    TRY(conn.prepare_cached(sql));
  }
  return {};
}

}  // namespace quirlo
