#include "db/search_order.h"

#include <limits>
#include <string_view>

namespace quirlo {
namespace {

// "YYYY-MM-DDTHH:MM:SS" at the start of a time as a count of seconds from 1970 with every month
// 31 days long: fixed-width fields compare as their numbers do, so a later text never gets an
// earlier count.
std::optional<int64_t> calendar_second(std::string_view text) {
  constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
  if (text.size() < kShape.size()) return std::nullopt;
  for (size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  auto field = [&](size_t at, size_t width) {
    int64_t value = 0;
    for (size_t i = at; i < at + width; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const int64_t year = field(0, 4), month = field(5, 2), day = field(8, 2);
  const int64_t hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
  if (year < 1970 || year > 2225 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
      minute > 59 || second > 60) {
    return std::nullopt;
  }
  return (((((year - 1970) * 12 + month - 1) * 31 + day - 1) * 24 + hour) * 60 + minute) * 61 +
         second;
}

Result<bool> table_exists(Connection& conn, const char* name) {
  return TRY(query_single_count(conn, std::string("SELECT COUNT(*) FROM sqlite_master WHERE "
                                                  "type = 'table' AND name = '") +
                                          name + "'")) > 0;
}

Result<bool> filling(Connection& conn) { return table_exists(conn, "search_order_fill"); }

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

bool is_placed_search_key(int64_t key) { return key >= kLooseKeyLimit || key < -kLooseKeyLimit; }

std::optional<int64_t> placed_search_key(SearchItemKind kind, const BlockOrder& order) {
  constexpr int64_t kRows = int64_t{1} << kPlacedRowBits;
  const std::optional<int64_t> second = calendar_second(order.updated_at);
  if (!second || order.rowid < 0 || order.rowid >= kRows) return std::nullopt;
  // Later seconds take lower keys: the index reads its keys upwards far faster than downwards
  // (downwards it loads each piece's whole list first). A second count is below 2^33, so either
  // kind stays within its half of the placed keys.
  const int64_t later_first = ((int64_t{1} << 33) - 1 - *second) << kPlacedRowBits;
  if (kind == SearchItemKind::Block)
    return kLooseKeyLimit + later_first + (kRows - 1 - order.rowid);
  return std::numeric_limits<int64_t>::min() + later_first + order.rowid;
}

Status upgrade_search_keys(Connection& conn, bool index_existed) {
  if (TRY(table_exists(conn, "search_seconds"))) return {};
  // The first time stored under each second, and whether another one was stored since.
  TRY_STATUS(conn.exec(
      "CREATE TABLE search_seconds (second INTEGER PRIMARY KEY, updated_at TEXT NOT NULL, "
      "mixed INTEGER NOT NULL DEFAULT 0)"));
  if (!index_existed) return {};
  return conn.exec(
      "DROP TRIGGER IF EXISTS trg_search_queue_page_changed; "
      // The last loose key visited; dropped when every one is.
      "CREATE TABLE IF NOT EXISTS search_key_fill (after INTEGER NOT NULL); "
      "INSERT INTO search_key_fill (after) VALUES (-4611686018427387904);");
}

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
