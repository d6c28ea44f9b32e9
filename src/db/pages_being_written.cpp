#include "db/pages_being_written.h"

#include <algorithm>
#include <chrono>

#include "db/interrupt_on_stop.h"
#include "util/stop_request.h"

namespace quirlo {
namespace {

using Clock = std::chrono::steady_clock;

// About what one hold of the lock should take, so that a command waiting behind it barely notices.
constexpr auto kStepTime = std::chrono::milliseconds(100);

Result<bool> still_being_written(Connection& conn, const std::string& id) {
  Statement state = TRY(conn.prepare("SELECT is_trashed FROM pages WHERE id = ?1"));
  state.bind(1, id);
  return TRY(state.step()) && TRY(state.integer(0)) == kPageBeingWritten;
}

// Deletes up to `rows` of the page's blocks; answers how many went.
Result<int64_t> delete_some_blocks(Database& db, const std::string& id, int64_t rows) {
  DbGuard guard = TRY(lock_db(db));
  Connection& conn = guard->conn;
  if (!TRY(still_being_written(conn, id))) return 0;
  Transaction transaction = TRY(Transaction::begin(conn));
  Statement remove = TRY(conn.prepare(
      "DELETE FROM blocks WHERE rowid IN (SELECT rowid FROM blocks WHERE page_id = ?1 LIMIT ?2)"));
  remove.bind(1, id).bind(2, rows);
  TRY_STATUS(remove.run());
  const int64_t removed = conn.changes();
  TRY_STATUS(transaction.commit());
  return removed;
}

// The page row, what hangs on it, and the notes its removal leaves: other devices never had it.
Status delete_page(Database& db, const std::string& id) {
  DbGuard guard = TRY(lock_db(db));
  Connection& conn = guard->conn;
  if (!TRY(still_being_written(conn, id))) return {};
  Transaction transaction = TRY(Transaction::begin(conn));
  for (const char* sql :
       {"UPDATE db_rows SET linked_page_id = NULL WHERE linked_page_id = ?1",
        "DELETE FROM pages WHERE id = ?1", "DELETE FROM sync_tombstones WHERE page_id = ?1",
        "DELETE FROM sync_changes WHERE page_id = ?1"}) {
    Statement stmt = TRY(conn.prepare(sql));
    stmt.bind(1, id);
    TRY_STATUS(stmt.run());
  }
  return transaction.commit();
}

// A sweep leaves the file its size: with most of it free, it is written anew without the free
// pages. That costs what the rest of the file holds, less than the sweep removed.
Status shrink_after_sweep(Database& db) {
  DbGuard guard = TRY(lock_db(db));
  Connection& conn = guard->conn;
  const int64_t free = TRY(query_single_count(conn, "PRAGMA freelist_count"));
  const int64_t pages = TRY(query_single_count(conn, "PRAGMA page_count"));
  if (free * 2 < pages) return {};
  InterruptOnStop stop_at_end(conn);
  TRY_STATUS(conn.exec("VACUUM"));
  return conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace

Result<std::vector<std::string>> pages_being_written(Connection& conn) {
  // The value written out, so that the partial index on it serves (schema.cpp).
  Statement stmt = TRY(
      conn.prepare("SELECT id FROM pages WHERE is_trashed = " + std::to_string(kPageBeingWritten)));
  std::vector<std::string> ids;
  while (TRY(stmt.step())) ids.push_back(TRY(stmt.text(0)));
  return ids;
}

Status remove_pages_being_written(Database& db, const std::vector<std::string>& ids) {
  int64_t rows = 1000;
  for (const std::string& id : ids) {
    while (true) {
      if (process_stop_requested()) return {};
      const Clock::time_point started = Clock::now();
      const int64_t removed = TRY(delete_some_blocks(db, id, rows));
      if (removed < rows) break;
      // The next step sized to take about kStepTime at the pace of this one.
      const double took = std::chrono::duration<double>(Clock::now() - started).count();
      const double wanted = std::chrono::duration<double>(kStepTime).count();
      rows = std::clamp<int64_t>(
          static_cast<int64_t>(static_cast<double>(rows) * wanted / std::max(took, 1e-3)), 100,
          50000);
    }
    TRY_STATUS(delete_page(db, id));
  }
  if (ids.empty()) return {};
  return shrink_after_sweep(db);
}

}  // namespace quirlo
