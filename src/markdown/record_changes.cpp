/*
 * Logs changes to database records through temporary triggers, so that a caller can render again
 * only the records that changed. The version tells whether the log can be relied on since the last
 * render, and the list tells what to update. The version has to be asked for first, as that call
 * creates the tables the list is read from.
 */
#include "markdown/record_changes.h"

namespace quirlo {
namespace {

// Temporary triggers live in this connection and never in the workspace file. The list has no
// key: an upsert's conflict policy overrides OR IGNORE inside a trigger.
constexpr std::string_view kRecordChangesSetup = R"(
CREATE TEMP TABLE IF NOT EXISTS mirror_records (token TEXT NOT NULL);
INSERT INTO mirror_records SELECT hex(randomblob(16))
  WHERE NOT EXISTS (SELECT 1 FROM mirror_records);
CREATE TEMP TABLE IF NOT EXISTS mirror_record_changes (
  page_id TEXT, row_id TEXT, reordered INTEGER NOT NULL);
CREATE TEMP TRIGGER IF NOT EXISTS mirror_record_added AFTER INSERT ON main.db_rows BEGIN
  INSERT INTO mirror_record_changes VALUES (new.page_id, new.id, 1);
END;
CREATE TEMP TRIGGER IF NOT EXISTS mirror_record_removed AFTER DELETE ON main.db_rows BEGIN
  INSERT INTO mirror_record_changes VALUES (old.page_id, old.id, 1);
END;
CREATE TEMP TRIGGER IF NOT EXISTS mirror_record_changed AFTER UPDATE ON main.db_rows BEGIN
  INSERT INTO mirror_record_changes SELECT old.page_id, old.id, moved
    FROM (SELECT old.rowid IS NOT new.rowid OR old.id IS NOT new.id
            OR old.page_id IS NOT new.page_id OR old.sort_order IS NOT new.sort_order
            OR old.created_at IS NOT new.created_at AS moved);
  INSERT INTO mirror_record_changes SELECT new.page_id, new.id, 1
    WHERE old.id IS NOT new.id OR old.page_id IS NOT new.page_id;
END;
)";

// A commit by another connection changes data_version, and those writes never fire this
// connection's triggers. Its own writes leave the number alone but are logged.
std::string current_version(Connection& conn) {
  return query_single_text_or_empty(
      conn,
      "SELECT token || '.' || (SELECT data_version FROM pragma_data_version()) "
      "FROM temp.mirror_records");
}

}  // namespace

std::string record_changes_version(Connection& conn) {
  std::string version = current_version(conn);
  // An empty version means the setup has not run yet; if it fails, the version stays empty and the
  // caller reads every record.
  if (version.empty() && conn.exec(kRecordChangesSetup).ok()) version = current_version(conn);
  return version;
}

Result<RecordChanges> take_record_changes(Connection& conn, std::string_view page_id) {
  // One line per record however often it changed: flags 0, 1, 0 give 1, so a move is not hidden by
  // later edits.
  Statement stmt =
      TRY(conn.prepare("SELECT row_id, MAX(reordered) FROM temp.mirror_record_changes "
                       "WHERE page_id = ?1 GROUP BY row_id"));
  stmt.bind(1, page_id);
  RecordChanges changes;
  while (TRY(stmt.step())) {
    changes.ids.push_back(TRY(stmt.text(0)));
    changes.reordered = changes.reordered || TRY(stmt.integer(1)) != 0;
  }
  stmt.reset();
  // Entries of other pages go too; the memo follows one page and starts over when its page
  // changes.
  TRY_STATUS(conn.exec("DELETE FROM temp.mirror_record_changes"));
  return changes;
}

}  // namespace quirlo
