#include "db/todo_index.h"

#include <string>
#include <string_view>

namespace quirlo {
namespace {

// The open_todos row of each block named `row` that is a to-do not marked done ("@" stands for
// `row`, "@FROM" for `from`). Done is "checked": true in the stored props; anything the JSON
// reader cannot read counts as not done, as the props reader treats it.
constexpr std::string_view kOpenTodoRows = R"sql(
INSERT OR REPLACE INTO open_todos(block_id, page_id, sort_order, updated_at, live)
  SELECT @.id, @.page_id, @.sort_order, (SELECT updated_at FROM pages WHERE id = @.page_id),
         (SELECT is_trashed = 0 FROM pages WHERE id = @.page_id)@FROM
  WHERE @.block_type = 'todo'
    AND NOT (json_valid(@.props_json) AND json_type(@.props_json, '$.checked') IS 'true');
)sql";

std::string open_todo_rows(std::string_view row, std::string_view from = "") {
  std::string sql;
  for (size_t at = 0; at < kOpenTodoRows.size(); ++at) {
    if (kOpenTodoRows[at] != '@') {
      sql += kOpenTodoRows[at];
    } else if (kOpenTodoRows.substr(at, 5) == "@FROM") {
      sql += from;
      at += 4;
    } else {
      sql += row;
    }
  }
  return sql;
}

// A REPLACE removes the old row without firing the delete trigger, so an insert drops what a
// block of its id left.
std::string todo_index_script() {
  return R"sql(
CREATE TABLE IF NOT EXISTS open_todos (
  block_id TEXT PRIMARY KEY,
  page_id TEXT NOT NULL,
  sort_order INTEGER NOT NULL,
  updated_at TEXT,
  live INTEGER
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS open_todos_by_page ON open_todos(page_id);
CREATE INDEX IF NOT EXISTS open_todos_in_order ON open_todos(live, updated_at DESC, sort_order);
CREATE TRIGGER IF NOT EXISTS trg_todo_block_added AFTER INSERT ON blocks BEGIN
  DELETE FROM open_todos WHERE block_id = new.id;
)sql" + open_todo_rows("new") +
         R"sql(END;
CREATE TRIGGER IF NOT EXISTS trg_todo_block_changed
AFTER UPDATE OF id, page_id, block_type, props_json, sort_order ON blocks
WHEN old.block_type = 'todo' OR new.block_type = 'todo' BEGIN
  DELETE FROM open_todos WHERE block_id = old.id;
)sql" + open_todo_rows("new") +
         R"sql(END;
CREATE TRIGGER IF NOT EXISTS trg_todo_block_removed AFTER DELETE ON blocks
WHEN old.block_type = 'todo' BEGIN
  DELETE FROM open_todos WHERE block_id = old.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_todo_page_added AFTER INSERT ON pages BEGIN
  UPDATE open_todos SET updated_at = new.updated_at, live = new.is_trashed = 0
    WHERE page_id = new.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_todo_page_removed AFTER DELETE ON pages BEGIN
  UPDATE open_todos SET live = NULL WHERE page_id = old.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_todo_page_changed AFTER UPDATE OF updated_at, is_trashed ON pages
WHEN old.updated_at IS NOT new.updated_at OR old.is_trashed IS NOT new.is_trashed BEGIN
  UPDATE open_todos SET updated_at = new.updated_at, live = new.is_trashed = 0
    WHERE page_id = new.id;
END;
)sql";
}

}  // namespace

Status init_todo_index(Connection& conn) {
  const bool present =
      TRY(query_single_count(
          conn,
          "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'open_todos'")) > 0;
  TRY_STATUS(conn.exec(todo_index_script()));
  if (present) return {};
  return conn.exec(open_todo_rows("b", " FROM blocks b"));
}

Status add_open_todos_of_blocks_from(Connection& conn, int64_t first_rowid) {
  return run_each_with(conn,
                       {"DELETE FROM open_todos WHERE EXISTS "
                        "(SELECT 1 FROM blocks WHERE id = open_todos.block_id AND rowid >= ?1)",
                        open_todo_rows("b", " FROM (SELECT * FROM blocks WHERE rowid >= ?1) b")},
                       first_rowid);
}

Result<CachedStatement> select_open_todos(Connection& conn) {
  // CROSS JOIN keeps the index's order as the loop order: no sort, and only the rows read.
  return conn.prepare_cached(
      "SELECT o.block_id, o.page_id, b.plain_text, b.props_json, p.title, p.icon "
      "FROM open_todos o CROSS JOIN blocks b CROSS JOIN pages p "
      "WHERE o.live = 1 AND b.id = o.block_id AND p.id = o.page_id "
      "ORDER BY o.updated_at DESC, o.sort_order ASC");
}

}  // namespace quirlo
