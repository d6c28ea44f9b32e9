/*
 * Stores and loads the table shown on a database page: typed columns, rows whose cells are one
 * JSON object keyed by column id, and one db_meta row with the view and grouping. Statements are
 * read into structs by the read_* functions, and the *_to_json functions turn those into the
 * answer. ensure_default_database fills a page that has no columns and then loads it like any
 * other. Loading may itself write a missing db_meta row, and no transaction is opened here, so a
 * caller that needs the inserts to succeed or fail together must open one.
 */
#include "db/database_pages.h"

#include "db/pages.h"
#include "util/random.h"
#include "util/time.h"

namespace quirlo {
namespace {

// read_db_column_row reads these fields by position, so the two must change together. Equal sort
// orders fall back to insertion order through rowid.
constexpr std::string_view kColumnQuery =
    "SELECT id, page_id, name, col_type, options_json, width, sort_order "
    "FROM db_columns WHERE page_id = ?1 ORDER BY sort_order ASC, rowid ASC";
// The field positions are those read_db_row_row expects; rows with equal sort orders are ordered
// by creation time.
constexpr std::string_view kRowQuery =
    "SELECT id, page_id, cells_json, linked_page_id, sort_order, created_at, updated_at "
    "FROM db_rows WHERE page_id = ?1 ORDER BY sort_order ASC, created_at ASC";
// Keeps the row order of kRowQuery but fetches only what a visitor of cells needs.
constexpr std::string_view kRowCellsQuery =
    "SELECT id, cells_json FROM db_rows WHERE page_id = ?1 ORDER BY sort_order ASC, created_at ASC";
constexpr std::string_view kMetaQuery =
    "SELECT active_view, group_by_col_id FROM db_meta WHERE page_id = ?1";

// An absent value becomes JSON null, distinct from an empty string.
Json optional_to_json(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// The grouping a page gets when it has no view settings: its first status or select column.
std::optional<std::string> default_group_column(const std::vector<DbColumn>& columns) {
  // "First" means first in the order given, which is sort order when the columns come from
  // list_db_columns. With the default columns this picks the second one, the status column. With
  // no such column the grouping stays empty.
  for (const DbColumn& column : columns) {
    if (column.col_type == "status" || column.col_type == "select") return column.id;
  }
  return std::nullopt;
}

struct SeedColumn {
  const char* name;
  const char* col_type;
  int64_t width;
  std::vector<std::pair<const char*, const char*>> options;  // label, colour
};

// The four default columns, in sort orders 0 to 3, with fresh ids.
std::vector<DbColumn> default_columns() {
  // The positions matter: insert_sample_rows and ensure_default_database pick columns, and the
  // samples pick options, by index. Reordering or shortening a list here means changing those too.
  const SeedColumn seeds[] = {
      {"名称", "title", 240, {}},
      {"状态", "status", 150, {{"未开始", "gray"}, {"进行中", "blue"}, {"已完成", "green"}}},
      {"标签", "multi_select", 180, {{"重要", "red"}, {"设计", "purple"}, {"研发", "blue"}}},
      {"日期", "date", 140, {}},
  };
  std::vector<DbColumn> columns;
  int64_t order = 0;
  for (const SeedColumn& seed : seeds) {
    // The page id stays empty, because insert_db_column takes it as a separate argument.
    DbColumn column{new_uuid(), {}, seed.name, seed.col_type, {}, seed.width, order++};
    for (const auto& [label, color] : seed.options) {
      column.options.push_back(SelectOption{new_uuid(), label, color});
    }
    columns.push_back(std::move(column));
  }
  return columns;
}

Status insert_sample_rows(Connection& conn, std::string_view page_id,
                          const std::vector<DbColumn>& columns, const std::string& now) {
  // Expects the columns of default_columns, in that order; a shorter list would be read past its
  // end.
  const DbColumn& title = columns[0];
  const DbColumn& status = columns[1];
  const DbColumn& tags = columns[2];
  const DbColumn& date = columns[3];
  // The first ten characters of an RFC 3339 time are its date, YYYY-MM-DD.
  const std::string today = now.substr(0, 10);
  struct Sample {
    const char* title;
    // These references point into `columns`, which outlives the samples.
    const std::string& status_option;
    const std::string& tag_option;
  };
  // By index, the first sample is in progress and tagged with the first tag; the second is not
  // started and has the third tag.
  const Sample samples[] = {
      {"示例条目 1", status.options[1].id, tags.options[0].id},
      {"示例条目 2", status.options[0].id, tags.options[2].id},
  };
  int64_t order = 0;
  for (const Sample& sample : samples) {
    // Cells are keyed by column id, not name. A status cell holds one option id, while a
    // multi_select cell holds an array of them even for a single choice.
    Json cells = Json::object();
    cells[title.id] = sample.title;
    cells[status.id] = sample.status_option;
    cells[tags.id] = Json::array({sample.tag_option});
    cells[date.id] = today;
    // ?5 fills both times, and both samples share `now`, so only sort_order 0 and 1 tell their
    // order.
    Statement stmt = TRY(conn.prepare(
        "INSERT INTO db_rows (id, page_id, cells_json, linked_page_id, sort_order, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, NULL, ?4, ?5, ?5)"));
    stmt.bind(1, new_uuid())
        .bind(2, page_id)
        .bind(3, to_json_text(sorted_keys(cells)))
        .bind(4, order++)
        .bind(5, now);
    TRY_STATUS(stmt.run());
  }
  return {};
}

}  // namespace

Json db_column_to_json(const DbColumn& column) {
  Json out = Json::object();
  out["id"] = column.id;
  out["pageId"] = column.page_id;
  out["name"] = column.name;
  out["colType"] = column.col_type;
  out["options"] = select_options_to_json(column.options);
  out["width"] = column.width;
  out["sortOrder"] = column.sort_order;
  return out;
}

// append_row in database_answer.cpp writes the same members in the same order straight from the
// statement, so a change here has to be made there as well.
Json db_row_to_json(const DbRow& row) {
  Json out = Json::object();
  out["id"] = row.id;
  out["pageId"] = row.page_id;
  out["cells"] = sorted_keys(row.cells);
  out["linkedPageId"] = optional_to_json(row.linked_page_id);
  out["sortOrder"] = row.sort_order;
  out["createdAt"] = row.created_at;
  out["updatedAt"] = row.updated_at;
  return out;
}

Json database_view_to_json(const DatabaseView& view) {
  Json columns = Json::array();
  for (const DbColumn& column : view.columns) columns.push_back(db_column_to_json(column));
  Json rows = Json::array();
  for (const DbRow& row : view.rows) rows.push_back(db_row_to_json(row));
  Json out = Json::object();
  out["pageId"] = view.page_id;
  out["activeView"] = view.active_view;
  out["groupByColId"] = optional_to_json(view.group_by_col_id);
  out["columns"] = std::move(columns);
  // Rows must stay the last member: database_view_json_text cuts the closing "[]}" off a view
  // without rows and writes the rows in its place.
  out["rows"] = std::move(rows);
  return out;
}

Result<DbColumn> read_db_column_row(const Statement& row) {
  DbColumn column;
  // Options that cannot be parsed leave the column with none instead of failing the whole load; a
  // field that cannot be read is still an error.
  auto options = parse_select_options(TRY(row.text(4)));
  if (options.ok()) column.options = std::move(options).value();
  column.id = TRY(row.text(0));
  column.page_id = TRY(row.text(1));
  column.name = TRY(row.text(2));
  column.col_type = TRY(row.text(3));
  column.width = TRY(row.integer(5));
  column.sort_order = TRY(row.integer(6));
  return column;
}

Result<DbRow> read_db_row_row(const Statement& row) {
  DbRow out;
  // Cells that are not a JSON object are passed over and the row keeps its default cells, so one
  // bad row does not stop the page from loading.
  auto cells = parse_json(TRY(row.text(2)));
  if (cells.ok() && cells->is_object()) out.cells = std::move(cells).value();
  out.id = TRY(row.text(0));
  out.page_id = TRY(row.text(1));
  out.linked_page_id = TRY(row.optional_text(3));
  out.sort_order = TRY(row.integer(4));
  out.created_at = TRY(row.text(5));
  out.updated_at = TRY(row.text(6));
  return out;
}

// The statement must take the page id as ?1 and select the view and the grouping column in that
// order, as kMetaQuery does. No row gives nullopt, not an error.
Result<std::optional<DbMetaRow>> query_db_meta_row(Statement& stmt, std::string_view page_id) {
  stmt.bind(1, page_id);
  if (!TRY(stmt.step())) return std::optional<DbMetaRow>();
  DbMetaRow meta;
  meta.active_view = TRY(stmt.text(0));
  meta.group_by_col_id = TRY(stmt.optional_text(1));
  return std::optional<DbMetaRow>(std::move(meta));
}

Result<std::vector<DbColumn>> list_db_columns(Connection& conn, std::string_view page_id) {
  Statement columns = TRY(conn.prepare(kColumnQuery));
  columns.bind(1, page_id);
  return collect_db_rows(columns, read_db_column_row);
}

Status for_each_db_row_cells(
    Connection& conn, std::string_view page_id,
    const std::function<void(std::string_view id, std::string_view cells_json)>& visit) {
  // The visitor gets the stored text unparsed, so it must cope with invalid JSON itself. It has to
  // copy what it wants to keep, as the views are good only during the call.
  Statement rows = TRY(conn.prepare(kRowCellsQuery));
  rows.bind(1, page_id);
  while (TRY(rows.step())) visit(TRY(rows.text(0)), TRY(rows.text(1)));
  return {};
}

Result<DatabaseView> load_database_view(Connection& conn, std::string_view page_id) {
  DatabaseView view;
  view.page_id = std::string(page_id);
  view.columns = TRY(list_db_columns(conn, page_id));

  Statement meta_stmt = TRY(conn.prepare(kMetaQuery));
  std::optional<DbMetaRow> meta = TRY(query_db_meta_row(meta_stmt, page_id));
  // The first load stores the default it chose, so it needs a connection that can write. Later
  // loads find the row, and a select column added afterwards does not change the grouping.
  if (!meta) {
    meta = DbMetaRow{"table", default_group_column(view.columns)};
    Statement insert = TRY(conn.prepare(
        "INSERT INTO db_meta (page_id, active_view, group_by_col_id) VALUES (?1, 'table', ?2)"));
    insert.bind(1, page_id).bind(2, meta->group_by_col_id);
    TRY_STATUS(insert.run());
  }
  view.active_view = std::move(meta->active_view);
  view.group_by_col_id = std::move(meta->group_by_col_id);

  Statement rows = TRY(conn.prepare(kRowQuery));
  rows.bind(1, page_id);
  view.rows = TRY(collect_db_rows(rows, read_db_row_row));
  return view;
}

Result<DatabaseView> ensure_default_database(Connection& conn, std::string_view page_id) {
  // Fails before anything is written if the page cannot be loaded.
  TRY(get_page(conn, page_id));
  Statement count = TRY(conn.prepare("SELECT COUNT(*) FROM db_columns WHERE page_id = ?1"));
  count.bind(1, page_id);
  if (!TRY(count.step())) return AppError::sqlite("Query returned no rows");
  // One column is enough to count as set up, so an existing table gets neither default columns nor
  // samples.
  if (TRY(count.integer(0)) != 0) return load_database_view(conn, page_id);

  const std::string now = now_rfc3339();
  const std::vector<DbColumn> columns = default_columns();
  for (const DbColumn& column : columns) TRY_STATUS(insert_db_column(conn, page_id, column));

  Statement meta =
      TRY(conn.prepare("INSERT OR IGNORE INTO db_meta (page_id, active_view, group_by_col_id) "
                       "VALUES (?1, 'table', ?2)"));
  // Groups by the status column; OR IGNORE keeps view settings the page already has.
  meta.bind(1, page_id).bind(2, columns[1].id);
  TRY_STATUS(meta.run());

  // Rows can exist without columns, and then no samples are added beside them.
  if (TRY(count_db_rows(conn, page_id)) == 0) {
    TRY_STATUS(insert_sample_rows(conn, page_id, columns, now));
  }
  return load_database_view(conn, page_id);
}

Result<int64_t> count_db_rows(Connection& conn, std::string_view page_id) {
  Statement stmt = TRY(conn.prepare("SELECT COUNT(*) FROM db_rows WHERE page_id = ?1"));
  stmt.bind(1, page_id);
  // COUNT(*) yields one row even for an empty page, so a missing row is an error, not a zero.
  if (!TRY(stmt.step())) return AppError::sqlite("Query returned no rows");
  return stmt.integer(0);
}

Status insert_db_column(Connection& conn, std::string_view page_id, const DbColumn& column) {
  Statement stmt = TRY(conn.prepare(
      "INSERT INTO db_columns (id, page_id, name, col_type, options_json, width, sort_order) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
  // The page comes from the argument and column.page_id is ignored.
  stmt.bind(1, column.id)
      .bind(2, page_id)
      .bind(3, column.name)
      .bind(4, column.col_type)
      .bind(5, serialize_select_options(column.options))
      .bind(6, column.width)
      .bind(7, column.sort_order);
  return stmt.run();
}

}  // namespace quirlo
