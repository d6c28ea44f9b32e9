/*
 * Copies one page within a single edit: first the page row, then its content, which is stored
 * under the new row's id. A database page has its columns, view settings and rows copied; any
 * other page has its blocks copied and the links of the copy rebuilt from them. A step that fails
 * returns early through TRY, and the finished copy is read back from the database to form the
 * answer.
 */
#include <map>

#include "commands/edit_flow.h"
#include "commands/page_tree.h"
#include "db/database_pages.h"
#include "db/links.h"
#include "db/pages.h"
#include "templates/templates.h"
#include "util/random.h"
#include "util/time.h"

namespace quirlo {
namespace {

constexpr std::string_view kCopySuffix = " (副本)";

// Takes only the id, sort order and time from copy, whose other fields are never filled; the rest
// comes from source. Both flags are written as 0, so a favourite or trashed source still gives a
// plain live page.
Status insert_copy_row(Connection& conn, const Page& source, const Page& copy) {
  Statement stmt = TRY(conn.prepare(
      "INSERT INTO pages (id, parent_id, title, icon, cover, page_type, is_favorite, is_trashed, "
      "sort_order, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, 0, ?7, ?8, ?8)"));
  stmt.bind(1, copy.id)
      .bind(2, source.parent_id)
      .bind(3, source.title + std::string(kCopySuffix))
      .bind(4, source.icon)
      .bind(5, source.cover)
      .bind(6, source.page_type)
      .bind(7, copy.sort_order)
      .bind(8, copy.created_at);
  return stmt.run();
}

// Columns get new ids; the grouping and every row's cells follow them. Cells under keys that
// name no column are kept as they are. Rows never keep a link to a page.
Status copy_database(Connection& conn, const Page& source, const Page& copy) {
  const DatabaseView view = TRY(load_database_view(conn, source.id));
  std::map<std::string, std::string> new_ids;
  for (DbColumn column : view.columns) {
    std::string new_id = new_uuid();
    new_ids[column.id] = new_id;
    column.id = std::move(new_id);
    TRY_STATUS(insert_db_column(conn, copy.id, column));
  }
  // Stays empty when the source groups by a column that is not among those loaded, so the copy
  // never groups by an id that belongs to the source.
  std::optional<std::string> group_by;
  if (view.group_by_col_id) {
    auto found = new_ids.find(*view.group_by_col_id);
    if (found != new_ids.end()) group_by = found->second;
  }
  TRY_STATUS(insert_view_settings(conn, copy.id, view.active_view, group_by));
  for (const DbRow& row : view.rows) {
    Json cells = Json::object();
    for (auto cell = row.cells.begin(); cell != row.cells.end(); ++cell) {
      auto found = new_ids.find(cell.key());
      // With c1 mapped to n1, {"c1":"a","zz":[1]} becomes {"n1":"a","zz":[1]}.
      cells[found != new_ids.end() ? found->second : cell.key()] = cell.value();
    }
    TRY_STATUS(insert_new_row(conn, copy.id, cells, row.sort_order, copy.created_at));
  }
  return {};
}

// Blocks are copied as stored; references inside their content are not rewritten.
Status copy_blocks(Connection& conn, const Page& source, const Page& copy) {
  for (const Block& block : TRY(list_page_blocks(conn, source.id))) {
    TRY_STATUS(insert_new_block(
        conn, copy.id, copy.created_at,
        {block.block_type, block.content, block.plain_text, block.props, block.sort_order}));
  }
  return rebuild_page_links(conn, copy.id);
}

Result<EditResult> duplicate_in_transaction(Connection& conn, std::string_view page_id) {
  const Page source = TRY(get_page(conn, page_id));
  Page copy;
  copy.id = new_uuid();
  copy.created_at = now_rfc3339();
  // Asked for before the copy's row is inserted, so the copy cannot count towards its own
  // position.
  copy.sort_order = TRY(next_page_sort_order(conn, source.parent_id));
  TRY_STATUS(insert_copy_row(conn, source, copy));
  if (source.page_type == "database") {
    TRY_STATUS(copy_database(conn, source, copy));
  } else {
    TRY_STATUS(copy_blocks(conn, source, copy));
  }
  Json answer = page_to_json(TRY(get_page(conn, copy.id)));
  return EditResult{std::move(answer), {.mirror_page = copy.id, .index_page = copy.id}};
}

}  // namespace

Result<Json> duplicate_page(Database& db, WorkspaceHooks& hooks, std::string_view page_id) {
  return run_edit(db, hooks,
                  [page_id](Connection& conn) { return duplicate_in_transaction(conn, page_id); });
}

}  // namespace quirlo
