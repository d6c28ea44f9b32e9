// Database pages: the whole view, its settings and its columns. Rows are in db_row_commands.cpp.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/content_groups.h"
#include "commands/edit_flow.h"
#include "db/database_pages.h"
#include "util/json_text.h"
#include "util/random.h"
#include "util/time.h"

namespace quirlo {
namespace {

// Applies to new columns only; an update that names no width keeps the stored one.
constexpr int64_t kDefaultColumnWidth = 180;

// An absent optional field is settled later, in upsert_db_column: a missing id gets a new one,
// while a missing width or sort order comes from the stored row or, for a new column, from a
// default. The page id counts only when the column is inserted.
struct UpsertDbColumnInput {
  std::optional<std::string> id;
  std::string page_id;
  std::string name;
  std::string col_type;
  std::vector<SelectOption> options;
  std::optional<int64_t> width;
  std::optional<int64_t> sort_order;
};

// Each TRY returns the first error, so no partly read input gets out. When the options are absent
// the list stays empty, and an update writes that empty list over the stored one; a caller that
// changes only the name must therefore send the options again.
Result<UpsertDbColumnInput> read_upsert_db_column_input(const Json& value) {
  Json object =
      TRY(record_object(value, "UpsertDbColumnInput",
                        {"id", "pageId", "name", "colType", "options", "width", "sortOrder"}));
  UpsertDbColumnInput input;
  input.id = TRY(optional_text(object, "id"));
  input.page_id = TRY(required_text(object, "pageId"));
  input.name = TRY(required_line(object, "name", kMaxTitleChars, "列名"));
  input.col_type = TRY(required_text(object, "colType"));
  if (const Json* options = json_field(object, "options")) {
    input.options = TRY(read_select_options(*options));
  }
  input.width = TRY(optional_i64(object, "width"));
  input.sort_order = TRY(optional_i64(object, "sortOrder"));
  return input;
}

// The empty follow-ups mean that switching the view or its grouping requests neither a mirror nor
// an index pass.
EditResult view_without_follow_ups(const DatabaseView& view) {
  return EditResult{database_view_to_json(view), {}};
}

// A page whose group column is not one of its columns (deleted, maybe by a change sent before
// the view was stored) falls back to its first status or select column, or to none.
Status repair_group_column(Connection& conn, std::string_view page_id) {
  // A group that is already NULL is left alone, so a page can stay ungrouped. The page check
  // inside NOT EXISTS makes a column of another page count as missing. With a select column at
  // order 1 and a status column at order 2, the select column is chosen; rowid settles equal
  // orders.
  Statement repair = TRY(conn.prepare(
      "UPDATE db_meta SET group_by_col_id = (SELECT id FROM db_columns WHERE page_id = ?1 "
      "AND col_type IN ('status', 'select') ORDER BY sort_order ASC, rowid ASC LIMIT 1) "
      "WHERE page_id = ?1 AND group_by_col_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM "
      "db_columns WHERE id = db_meta.group_by_col_id AND page_id = ?1)"));
  repair.bind(1, page_id);
  return repair.run();
}

// The requested group is stored first and checked afterwards, and the view is loaded last, so the
// reply shows the group column that was really kept rather than the one asked for.
Result<EditResult> update_database_view(Connection& conn, const std::string& page_id,
                                        const std::string& active_view,
                                        const std::optional<std::string>& group_by_col_id) {
  TRY(ensure_default_database(conn, page_id));
  Statement store = TRY(conn.prepare(
      "INSERT INTO db_meta (page_id, active_view, group_by_col_id) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(page_id) DO UPDATE SET active_view = excluded.active_view, "
      "group_by_col_id = excluded.group_by_col_id"));
  store.bind(1, page_id).bind(2, active_view).bind(3, group_by_col_id);
  TRY_STATUS(store.run());
  TRY_STATUS(repair_group_column(conn, page_id));
  return view_without_follow_ups(TRY(load_database_view(conn, page_id)));
}

// What an update takes from the existing row: the page in every case, the width and sort order
// when the input leaves them out.
struct StoredColumn {
  std::string page_id;
  int64_t width = 0;
  int64_t sort_order = 0;
};

// An empty optional means that no column has this id, which sends the upsert to its insert branch;
// a database failure comes back as an error instead.
Result<std::optional<StoredColumn>> stored_column(Connection& conn, std::string_view id) {
  Statement stmt =
      TRY(conn.prepare("SELECT page_id, width, sort_order FROM db_columns WHERE id = ?1"));
  stmt.bind(1, id);
  if (!TRY(stmt.step())) return std::optional<StoredColumn>();
  StoredColumn column;
  column.page_id = TRY(stmt.text(0));
  column.width = TRY(stmt.integer(1));
  column.sort_order = TRY(stmt.integer(2));
  return std::optional<StoredColumn>(std::move(column));
}

// MAX over no rows still yields one row, holding NULL, so the null check is what gives a page's
// first column order 0. Orders 0, 1 and 5 give 6: gaps are not filled.
Result<int64_t> next_column_sort_order(Connection& conn, std::string_view page_id) {
  Statement stmt = TRY(conn.prepare("SELECT MAX(sort_order) FROM db_columns WHERE page_id = ?1"));
  stmt.bind(1, page_id);
  if (!TRY(stmt.step()) || stmt.is_null(0)) return int64_t{0};
  return TRY(stmt.integer(0)) + 1;
}

// The lookup by id decides between update and insert. An id that was sent but matches no row is
// inserted under that same id, so a caller may choose ids itself.
Result<EditResult> upsert_db_column(Connection& conn, const UpsertDbColumnInput& input) {
  DbColumn column;
  column.id = trimmed_id(input.id);
  if (column.id.empty()) column.id = new_uuid();
  column.name = input.name;
  column.col_type = input.col_type;
  column.options = input.options;

  std::optional<StoredColumn> stored = TRY(stored_column(conn, column.id));
  if (stored) {
    // A column never changes page; the reply and the follow-ups name the page it is on.
    column.page_id = stored->page_id;
    // Only an absent value falls back to the stored one; an explicit 0 is written as given.
    column.width = input.width.value_or(stored->width);
    column.sort_order = input.sort_order.value_or(stored->sort_order);
    Statement update = TRY(conn.prepare(
        "UPDATE db_columns SET name = ?1, col_type = ?2, options_json = ?3, width = ?4, "
        "sort_order = ?5 WHERE id = ?6"));
    update.bind(1, column.name)
        .bind(2, column.col_type)
        .bind(3, serialize_select_options(column.options))
        .bind(4, column.width)
        .bind(5, column.sort_order)
        .bind(6, column.id);
    TRY_STATUS(update.run());
  } else {
    column.page_id = input.page_id;
    column.width = input.width.value_or(kDefaultColumnWidth);
    // The conditional runs the MAX query only when no order was sent; value_or would evaluate it
    // every time.
    column.sort_order =
        input.sort_order ? *input.sort_order : TRY(next_column_sort_order(conn, column.page_id));
    Statement insert = TRY(conn.prepare(
        "INSERT INTO db_columns (id, page_id, name, col_type, options_json, width, sort_order) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"));
    insert.bind(1, column.id)
        .bind(2, column.page_id)
        .bind(3, column.name)
        .bind(4, column.col_type)
        .bind(5, serialize_select_options(column.options))
        .bind(6, column.width)
        .bind(7, column.sort_order);
    TRY_STATUS(insert.run());
  }
  // Both branches have set the page id by now, so an update touches the page that holds the
  // column, even if the input named another.
  TRY_STATUS(touch_page(conn, column.page_id, now_rfc3339()));

  FollowUps follow_ups;
  follow_ups.mirror_page = column.page_id;
  // Row events carry the column names, so a renamed column re-indexes the page.
  follow_ups.index_page = column.page_id;
  return EditResult{db_column_to_json(column), std::move(follow_ups)};
}

// Gives an empty optional for an unknown id, which the delete treats as nothing to clean up.
Result<std::optional<std::string>> column_page_id(Connection& conn, std::string_view id) {
  Statement stmt = TRY(conn.prepare("SELECT page_id FROM db_columns WHERE id = ?1"));
  stmt.bind(1, id);
  if (!TRY(stmt.step())) return std::optional<std::string>();
  return std::optional<std::string>(TRY(stmt.text(0)));
}

// Rows without a value for the column, and rows whose cells do not parse, keep their text as is.
Status remove_column_cells(Connection& conn, std::string_view page_id,
                           const std::string& column_id) {
  Statement rows = TRY(conn.prepare("SELECT id, cells_json FROM db_rows WHERE page_id = ?1"));
  rows.bind(1, page_id);
  // The new texts are collected before any is written, because SQLite does not define whether a
  // running SELECT sees rows changed in the same table meanwhile.
  std::vector<std::pair<std::string, std::string>> rewritten;
  while (TRY(rows.step())) {
    std::string row_id = TRY(rows.text(0));
    Result<Json> cells = parse_json(TRY(rows.text(1)));
    // The order of the tests matters: the value may be read only after ok, and erase needs an
    // object. Erase returns the number of keys removed, so 0 skips the row. Removing "a" from
    // {"a":1,"b":2} stores {"b":2}.
    if (!cells.ok() || !cells->is_object() || cells->erase(column_id) == 0) continue;
    rewritten.emplace_back(std::move(row_id), to_json_text(sorted_keys(*cells)));
  }
  Statement update = TRY(conn.prepare("UPDATE db_rows SET cells_json = ?1 WHERE id = ?2"));
  for (const auto& [row_id, cells_json] : rewritten) {
    // A statement that has run must be reset before SQLite accepts new bindings.
    update.reset();
    update.bind(1, cells_json).bind(2, row_id);
    TRY_STATUS(update.run());
  }
  return {};
}

// The page id has to be read before the DELETE, since afterwards no row tells which page the
// column was on. The group repair has to come after it, because it looks for a group column that
// no longer exists.
Result<EditResult> delete_db_column(Connection& conn, const std::string& id) {
  std::optional<std::string> page_id = TRY(column_page_id(conn, id));
  Statement remove = TRY(conn.prepare("DELETE FROM db_columns WHERE id = ?1"));
  remove.bind(1, id);
  TRY_STATUS(remove.run());

  FollowUps follow_ups;
  // For an unknown id the DELETE matches nothing, this block is skipped, and the command still
  // succeeds with a null reply and no follow-ups.
  if (page_id) {
    TRY_STATUS(remove_column_cells(conn, *page_id, id));
    TRY_STATUS(repair_group_column(conn, *page_id));
    follow_ups.mirror_page = *page_id;
    follow_ups.index_page = *page_id;
  }
  return EditResult{Json(nullptr), std::move(follow_ups)};
}

}  // namespace

// Each handler reads its arguments before it calls run_edit, so a missing or malformed argument
// returns its error without starting an edit.
void register_database_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks) {
  add_command(dispatcher, "get_database", [&hooks](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    std::string page_id = TRY(call.args().text("pageId"));
    return run_edit(db, hooks, [&](Connection& conn) -> Result<EditResult> {
      return EditResult{json_text_value(TRY(database_view_json_text(conn, page_id))), {}};
    });
  });

  add_command(dispatcher, "update_database_view", [&hooks](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    std::string page_id = TRY(call.args().text("pageId"));
    std::string active_view = TRY(call.args().text("activeView"));
    std::optional<std::string> group_by = TRY(call.args().optional_text("groupByColId"));
    return run_edit(db, hooks, [&](Connection& conn) {
      return update_database_view(conn, page_id, active_view, group_by);
    });
  });

  add_command(dispatcher, "upsert_db_column", [&hooks](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    UpsertDbColumnInput input = TRY(call.args().decode("column", read_upsert_db_column_input));
    return run_edit(db, hooks, [&](Connection& conn) { return upsert_db_column(conn, input); });
  });

  add_command(dispatcher, "delete_db_column", [&hooks](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    std::string id = TRY(call.args().text("id"));
    return run_edit(db, hooks, [&](Connection& conn) { return delete_db_column(conn, id); });
  });
}

}  // namespace quirlo
