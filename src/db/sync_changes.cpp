#include "db/sync_changes.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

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
