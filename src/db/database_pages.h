// Database pages: typed columns, rows of JSON cells and view settings. Callers hold the
// workspace lock and pass the connection (or the connection of their open transaction).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/select_options.h"
#include "db/sqlite.h"
#include "util/json.h"

namespace quirlo {

struct DbColumn {
  std::string id;
  std::string page_id;
  std::string name;
  std::string col_type;
  std::vector<SelectOption> options;
  int64_t width = 180;
  int64_t sort_order = 0;
};

struct DbRow {
  std::string id;
  std::string page_id;
  Json cells = Json::object();  // column id to cell value
  std::optional<std::string> linked_page_id;
  int64_t sort_order = 0;
  std::string created_at;
  std::string updated_at;
};

// A page's db_meta row without its page id.
struct DbMetaRow {
  std::string active_view;
  std::optional<std::string> group_by_col_id;
  bool operator==(const DbMetaRow&) const = default;
};

struct DatabaseView {
  std::string page_id;
  std::string active_view;
  std::optional<std::string> group_by_col_id;
  std::vector<DbColumn> columns;
  std::vector<DbRow> rows;
};

// camelCase keys in declaration order, every key written; cells with keys in ascending byte order.
Json db_column_to_json(const DbColumn& column);
Json db_row_to_json(const DbRow& row);
Json database_view_to_json(const DatabaseView& view);

// Row mappings of "SELECT id, page_id, name, col_type, options_json, width, sort_order" and
// "SELECT id, page_id, cells_json, linked_page_id, sort_order, created_at, updated_at".
// Unreadable options or cells load as empty; a wrong storage class is an error.
Result<DbColumn> read_db_column_row(const Statement& row);
Result<DbRow> read_db_row_row(const Statement& row);

// Maps every remaining row of a statement; the first failing row ends it with that error.
template <typename T>
Result<std::vector<T>> collect_db_rows(Statement& stmt, Result<T> (*read)(const Statement&)) {
  std::vector<T> out;
  while (TRY(stmt.step())) out.push_back(TRY(read(stmt)));
  return out;
}

// Binds ?1 of "SELECT active_view, group_by_col_id FROM db_meta WHERE page_id = ?1" and maps
// its first row; no row (a page without view settings) gives nullopt.
Result<std::optional<DbMetaRow>> query_db_meta_row(Statement& stmt, std::string_view page_id);

// The columns of a page in their order.
Result<std::vector<DbColumn>> list_db_columns(Connection& conn, std::string_view page_id);
// Each record's id and stored cells text in the table's order, without parsing the cells.
Status for_each_db_row_cells(
    Connection& conn, std::string_view page_id,
    const std::function<void(std::string_view id, std::string_view cells_json)>& visit);

// Columns, view settings and rows of a page. A page without view settings gets them written
// ("table", grouped by its first status or select column).
Result<DatabaseView> load_database_view(Connection& conn, std::string_view page_id);
// Seeds a page without columns with the four default columns (and two sample rows when it has
// no rows), then loads it. "Page not found: <id>" when the page is missing.
Result<DatabaseView> ensure_default_database(Connection& conn, std::string_view page_id);
Result<int64_t> count_db_rows(Connection& conn, std::string_view page_id);

// Inserts one column row (its options stored in their JSON form).
Status insert_db_column(Connection& conn, std::string_view page_id, const DbColumn& column);

}  // namespace quirlo
