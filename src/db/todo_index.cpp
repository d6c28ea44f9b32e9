#include "db/todo_index.h"

#include <string>
#include <string_view>

namespace quirlo {
namespace {

// The open_todos row of each block `b` that is a to-do not marked done, with what the answer
// shows of it and of its page `p` ("@FROM" stands for the FROM clause naming both). Done is
// "checked": true in the stored props; anything the JSON reader cannot read counts as not done,
// as the props reader treats it. A block whose page is missing keeps a row that is not live, so
// that the page's return finds it.
constexpr std::string_view kOpenTodoRows = R"sql(
INSERT OR REPLACE INTO open_todos(live, updated_at, sort_order, block_id, page_id, plain_text,
                                  props_json, page_title, page_icon)
  SELECT coalesce(p.is_trashed = 0, 0), coalesce(p.updated_at, ''), b.sort_order, b.id,
         b.page_id, b.plain_text, b.props_json, p.title, p.icon@FROM
  WHERE b.block_type = 'todo'
    AND NOT (json_valid(b.props_json) AND json_type(b.props_json, '$.checked') IS 'true');
)sql";

std::string open_todo_rows(std::string_view from) {
  std::string sql(kOpenTodoRows);
  const size_t at = sql.find("@FROM");
  sql.replace(at, 5, from);
  return sql;
}

// In a trigger, the new block as `b` (one row) with its page, when there is one.
std::string open_todo_rows_of_new_block() {
  return open_todo_rows(
      "\n  FROM (SELECT new.id AS id, new.page_id AS page_id, new.block_type AS block_type,"
      "\n               new.plain_text AS plain_text, new.props_json AS props_json,"
      "\n               new.sort_order AS sort_order) b"
      "\n  LEFT JOIN pages p ON p.id = b.page_id");
}

// The rows are kept in the answer's order (live ones first by their page's time, newest first,
// then by place on the page and id), so the list reads its first rows as they lie, each with
// every field it answers: the to-do's text and props, its page's title and icon. The triggers
// keep those copies: a block's insert, change and removal, and its page's time, trash state,
// title and icon. A REPLACE removes the old row without firing the delete trigger, so an insert
// drops what a block of its id left.
std::string todo_index_script() {
  return R"sql(
CREATE TABLE IF NOT EXISTS open_todos (
  live INTEGER NOT NULL,
  updated_at TEXT NOT NULL,
  sort_order INTEGER NOT NULL,
  block_id TEXT NOT NULL,
  page_id TEXT NOT NULL,
  plain_text TEXT,
  props_json TEXT,
  page_title TEXT,
  page_icon TEXT,
  PRIMARY KEY (live, updated_at DESC, sort_order, block_id)
) WITHOUT ROWID;
CREATE UNIQUE INDEX IF NOT EXISTS open_todos_by_block ON open_todos(block_id);
CREATE INDEX IF NOT EXISTS open_todos_by_page ON open_todos(page_id);
CREATE TRIGGER IF NOT EXISTS trg_todo_block_added AFTER INSERT ON blocks BEGIN
  DELETE FROM open_todos WHERE block_id = new.id;
)sql" + open_todo_rows_of_new_block() +
         R"sql(END;
CREATE TRIGGER IF NOT EXISTS trg_todo_block_changed
AFTER UPDATE OF id, page_id, block_type, plain_text, props_json, sort_order ON blocks
WHEN old.block_type = 'todo' OR new.block_type = 'todo' BEGIN
  DELETE FROM open_todos WHERE block_id = old.id;
)sql" + open_todo_rows_of_new_block() +
         R"sql(END;
CREATE TRIGGER IF NOT EXISTS trg_todo_block_removed AFTER DELETE ON blocks
WHEN old.block_type = 'todo' BEGIN
  DELETE FROM open_todos WHERE block_id = old.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_todo_page_added AFTER INSERT ON pages BEGIN
  UPDATE open_todos SET live = coalesce(new.is_trashed = 0, 0), updated_at = new.updated_at,
    page_title = new.title, page_icon = new.icon
    WHERE page_id = new.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_todo_page_removed AFTER DELETE ON pages BEGIN
  UPDATE open_todos SET live = 0 WHERE page_id = old.id;
END;
CREATE TRIGGER IF NOT EXISTS trg_todo_page_changed
AFTER UPDATE OF updated_at, is_trashed, title, icon ON pages
WHEN old.updated_at IS NOT new.updated_at OR old.is_trashed IS NOT new.is_trashed
  OR old.title IS NOT new.title OR old.icon IS NOT new.icon BEGIN
  UPDATE open_todos SET live = coalesce(new.is_trashed = 0, 0), updated_at = new.updated_at,
    page_title = new.title, page_icon = new.icon
    WHERE page_id = new.id;
END;
)sql";
}

// The triggers of every shape of the index, the current one's included.
constexpr const char* kDropTodoIndex = R"sql(
DROP TRIGGER IF EXISTS trg_todo_block_added;
DROP TRIGGER IF EXISTS trg_todo_block_changed;
DROP TRIGGER IF EXISTS trg_todo_block_removed;
DROP TRIGGER IF EXISTS trg_todo_page_added;
DROP TRIGGER IF EXISTS trg_todo_page_removed;
DROP TRIGGER IF EXISTS trg_todo_page_changed;
DROP TABLE IF EXISTS open_todos;
)sql";

}  // namespace

Status init_todo_index(Connection& conn) {
  // A table of the first shape (ids and order only, without the answer's texts) is replaced.
  const int64_t present = TRY(query_single_count(
      conn,
      "SELECT (SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'open_todos') "
      "+ (SELECT COUNT(*) FROM pragma_table_info('open_todos') WHERE name = 'page_title')"));
  if (present == 2) return conn.exec(todo_index_script());
  return in_savepoint(conn, "todo_index", [&]() -> Status {
    if (present > 0) TRY_STATUS(conn.exec(kDropTodoIndex));
    TRY_STATUS(conn.exec(todo_index_script()));
    return conn.exec(open_todo_rows("\n  FROM blocks b LEFT JOIN pages p ON p.id = b.page_id"));
  });
}

Status add_open_todos_of_blocks_from(Connection& conn, int64_t first_rowid) {
  return run_each_with(conn,
                       {"DELETE FROM open_todos WHERE EXISTS "
                        "(SELECT 1 FROM blocks WHERE id = open_todos.block_id AND rowid >= ?1)",
                        open_todo_rows("\n  FROM (SELECT * FROM blocks WHERE rowid >= ?1) b"
                                       "\n  LEFT JOIN pages p ON p.id = b.page_id")},
                       first_rowid);
}

Result<CachedStatement> select_open_todos(Connection& conn) {
  // The table's own order: no sort, no lookup, and only the rows read.
  return conn.prepare_cached(
      "SELECT block_id, page_id, plain_text, props_json, page_title, page_icon FROM open_todos "
      "WHERE live = 1 ORDER BY updated_at DESC, sort_order ASC, block_id ASC");
}

}  // namespace quirlo
