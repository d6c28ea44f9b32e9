#include "db/sync_changes.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quirlo {

namespace {

// Every table a page's snapshot is read from, with the column naming its page.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kSnapshotTables = {{
    {"pages", "id"},
    {"blocks", "page_id"},
    {"db_meta", "page_id"},
    {"db_columns", "page_id"},
    {"db_rows", "page_id"},
}};

// A row without a page marks where a run read. A page noted last was noted after that mark, so
// its next change need not note it again: typing in one page costs a lookup of the last row.
constexpr std::string_view kLastNoted =
    "(SELECT page_id FROM sync_changes ORDER BY seq DESC LIMIT 1)";

// Deleted and inserted rather than replaced: a statement's own conflict rule (INSERT OR IGNORE)
// would override one written in the trigger, and an ignored note would keep its old place.
std::string note(std::string_view page) {
  return "DELETE FROM sync_changes WHERE page_id = " + std::string(page) +
         "; INSERT INTO sync_changes(page_id) VALUES (" + std::string(page) + ");";
}

std::string sync_triggers() {
  std::string script;
  for (auto [table, column] : kSnapshotTables) {
    const std::string name = "trg_sync_changes_" + std::string(table);
    const std::string new_page = "new." + std::string(column);
    const std::string old_page = "old." + std::string(column);
    const std::string last = std::string(kLastNoted);
    script += "CREATE TRIGGER IF NOT EXISTS " + name + "_insert AFTER INSERT ON " +
              std::string(table) + " WHEN " + last + " IS NOT " + new_page + " BEGIN " +
              note(new_page) + " END;\n";
    script += "CREATE TRIGGER IF NOT EXISTS " + name + "_update AFTER UPDATE ON " +
              std::string(table) + " WHEN " + last + " IS NOT " + new_page + " OR " + old_page +
              " IS NOT " + new_page + " BEGIN " + note(old_page) + " " + note(new_page) + " END;\n";
    // A row replaced under INSERT OR REPLACE is deleted without firing delete triggers: the
    // page that held a row of the same id is noted before the insert takes it.
    if (table != "pages" && table != "db_meta")
      script += "CREATE TRIGGER IF NOT EXISTS " + name + "_claim BEFORE INSERT ON " +
                std::string(table) + " WHEN EXISTS (SELECT 1 FROM " + std::string(table) +
                " WHERE id = new.id AND " + std::string(column) + " IS NOT " + new_page +
                ") BEGIN " +
                note("(SELECT " + std::string(column) + " FROM " + std::string(table) +
                     " WHERE id = new.id)") +
                " END;\n";
    script += "CREATE TRIGGER IF NOT EXISTS " + name + "_delete AFTER DELETE ON " +
              std::string(table) + " WHEN " + last + " IS NOT " + old_page + " BEGIN " +
              note(old_page) + " END;\n";
  }
  return script;
}

}  // namespace

Status init_sync_changes(Connection& conn) {
  const bool present =
      TRY(query_single_count(conn,
                             "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                             "name = 'sync_changes'")) > 0;
  if (!present) {
    // AUTOINCREMENT: a note never takes a number a run already read past.
    TRY_STATUS(conn.exec(
        "CREATE TABLE sync_changes (seq INTEGER PRIMARY KEY AUTOINCREMENT, page_id TEXT UNIQUE);"
        "INSERT INTO sync_changes(page_id) SELECT page_id FROM sync_state"));
  }
  return conn.exec(sync_triggers());
}

// Each block that follows a block of another page (the first one: the page noted last) notes its
// page again, taking the next number; a page keeps the number of its last such note.
Status note_sync_changes_of_blocks_from(Connection& conn, int64_t first_rowid) {
  const int64_t last_seq = TRY(query_single_count(
      conn,
      "SELECT max(COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'sync_changes'), 0), "
      "COALESCE((SELECT max(seq) FROM sync_changes), 0))"));
  const std::string starts =
      "WITH starts AS (SELECT page_id, row_number() OVER (ORDER BY rowid) AS n FROM "
      "(SELECT rowid, page_id, lag(page_id, 1, " +
      std::string(kLastNoted) +
      ") OVER (ORDER BY rowid) AS prev FROM blocks WHERE rowid >= ?1) "
      "WHERE prev IS NOT page_id) ";
  Statement drop = TRY(conn.prepare(
      starts + "DELETE FROM sync_changes WHERE page_id IN (SELECT page_id FROM starts)"));
  // Read before the notes go: the page noted last may be among them.
  Statement note = TRY(conn.prepare(
      starts + "SELECT ?2 + max(n) AS seq, page_id FROM starts GROUP BY page_id ORDER BY seq"));
  note.bind(1, first_rowid).bind(2, last_seq);
  std::vector<std::pair<int64_t, std::string>> notes;
  while (TRY(note.step())) notes.emplace_back(TRY(note.integer(0)), TRY(note.text(1)));
  drop.bind(1, first_rowid);
  TRY_STATUS(drop.run());
  Statement insert = TRY(conn.prepare("INSERT INTO sync_changes(seq, page_id) VALUES (?1, ?2)"));
  for (const auto& [seq, page] : notes) {
    insert.reset();
    insert.bind(1, seq).bind(2, page);
    TRY_STATUS(insert.run());
  }
  return {};
}

Result<int64_t> mark_sync_changes_read(Connection& conn) {
  const int64_t through =
      TRY(query_single_count(conn, "SELECT COALESCE(MAX(seq), 0) FROM sync_changes"));
  TRY_STATUS(conn.exec("INSERT INTO sync_changes(page_id) VALUES (NULL)"));
  return through;
}

Status clear_sync_changes(Connection& conn, int64_t through) {
  Statement clear = TRY(conn.prepare("DELETE FROM sync_changes WHERE seq <= ?1"));
  return clear.bind(1, through).run();
}

}  // namespace quirlo
