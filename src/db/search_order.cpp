#include "db/search_order.h"

namespace quirlo {
namespace {

Result<bool> filling(Connection& conn) {
  return TRY(query_single_count(conn,
                                "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                                "name = 'search_order_fill'")) > 0;
}

Status fill_rows(Connection& conn, int64_t limit, bool& done) {
  Statement after = TRY(conn.prepare("SELECT after FROM search_order_fill"));
  if (!TRY(after.step())) return AppError::sqlite("search order: no fill position");
  const int64_t from = TRY(after.integer(0));
  after.reset();
  Statement last = TRY(conn.prepare(
      "SELECT max(key) FROM (SELECT key FROM search_text WHERE key > ?1 ORDER BY key LIMIT ?2)"));
  last.bind(1, from).bind(2, limit);
  if (!TRY(last.step()) || last.is_null(0)) {
    last.reset();  // a table is not dropped under a running read
    done = true;
    return conn.exec("DROP TABLE search_order_fill");
  }
  const int64_t to = TRY(last.integer(0));
  last.reset();
  // Titles have negative keys and are never visited; a row whose block is gone keeps no order.
  Statement fill = TRY(conn.prepare(
      "UPDATE search_text SET (updated_at, item_rowid) = (SELECT b.updated_at, b.rowid "
      "FROM blocks b WHERE b.id = substr(search_text.item, 3)) WHERE key > ?1 AND key <= ?2"));
  fill.bind(1, from).bind(2, to);
  TRY_STATUS(fill.run());
  Statement moved = TRY(conn.prepare("UPDATE search_order_fill SET after = ?1"));
  moved.bind(1, to);
  return moved.run();
}

}  // namespace

Status upgrade_search_order(Connection& conn) {
  const int64_t columns = TRY(query_single_count(
      conn, "SELECT COUNT(*) FROM pragma_table_info('search_text') WHERE name = 'updated_at'"));
  if (columns > 0) return {};
  return conn.exec(
      "ALTER TABLE search_text ADD COLUMN updated_at TEXT; "
      "ALTER TABLE search_text ADD COLUMN item_rowid INTEGER; "
      "DROP TRIGGER IF EXISTS trg_search_queue_block_changed; "
      // The last key filled; dropped when every row is.
      "CREATE TABLE IF NOT EXISTS search_order_fill (after INTEGER NOT NULL); "
      "INSERT INTO search_order_fill (after) VALUES (0);");
}

Result<bool> fill_search_order(Connection& conn, int64_t limit) {
  if (!TRY(filling(conn))) return true;
  bool done = false;
  TRY_STATUS(in_savepoint(conn, "search_order", [&] { return fill_rows(conn, limit, done); }));
  return done;
}

}  // namespace quirlo
