// Records of database pages: whole-record rewrites and deletion.
#include <optional>
#include <string>

#include "commands/content_groups.h"
#include "commands/edit_flow.h"
#include "db/database_pages.h"
#include "util/random.h"
#include "util/time.h"

namespace quirlo {
namespace {

// Input of a whole-record write. Cells that are left out become an empty object, so a rewrite
// without them clears the stored cells.
struct UpsertDbRowInput {
  std::optional<std::string> id;
  std::string page_id;
  Json cells = Json::object();
  // Absent keeps the stored link; present and empty removes it.
  std::optional<std::optional<std::string>> linked_page_id;
  std::optional<int64_t> sort_order;
};

Result<UpsertDbRowInput> read_upsert_db_row_input(const Json& value) {
  Json object = TRY(record_object(value, "UpsertDbRowInput",
                                  {"id", "pageId", "cells", "linkedPageId", "sortOrder"}));
  UpsertDbRowInput input;
  input.id = TRY(optional_text(object, "id"));
  input.page_id = TRY(required_text(object, "pageId"));
  if (const Json* cells = json_field(object, "cells")) {
    // A null is present and not an object, so it is refused here; only a missing key falls back to
    // the empty object.
    if (!cells->is_object()) return invalid_type(*cells, "a map");
    input.cells = *cells;
  }
  if (const Json* link = json_field(object, "linkedPageId")) {
    // The null case must be a typed empty optional. It fills the outer optional with an empty
    // inner one, meaning "remove the link"; a plain nullopt would empty the outer one and read as
    // "keep the link".
    input.linked_page_id = link->is_null() ? std::optional<std::string>()
                                           : std::optional<std::string>(TRY(read_json_text(*link)));
  }
  input.sort_order = TRY(optional_i64(object, "sortOrder"));
  return input;
}

struct StoredRow {
  std::string page_id;
  std::optional<std::string> linked_page_id;
  int64_t sort_order = 0;
  std::string created_at;
};

// An unknown id gives an empty optional, while an error means the query itself failed. Callers use
// the difference to choose between insert and update.
Result<std::optional<StoredRow>> stored_row(Connection& conn, std::string_view id) {
  Statement stmt = TRY(conn.prepare(
      "SELECT page_id, linked_page_id, sort_order, created_at FROM db_rows WHERE id = ?1"));
  stmt.bind(1, id);
  if (!TRY(stmt.step())) return std::optional<StoredRow>();
  StoredRow row;
  row.page_id = TRY(stmt.text(0));
  row.linked_page_id = TRY(stmt.optional_text(1));
  row.sort_order = TRY(stmt.integer(2));
  row.created_at = TRY(stmt.text(3));
  return std::optional<StoredRow>(std::move(row));
}

// The version goes to the page the record is on, which a rewrite never changes.
void save_row_page_version(Database& db, const UpsertDbRowInput& input) {
  // Failing to get the lock only skips the version; the edit that follows tries the lock itself
  // and reports its own error. The guard is released on return, before run_edit takes the lock.
  Result<DbGuard> guard = lock_db(db);
  if (!guard.ok()) return;
  Connection& conn = guard.value()->conn;
  std::string page_id = input.page_id;
  const std::string id = trimmed_id(input.id);
  // A new record, or one whose lookup fails, falls back to the page named in the input.
  if (!id.empty()) {
    Result<std::optional<StoredRow>> stored = stored_row(conn, id);
    if (stored.ok() && stored.value()) page_id = stored.value()->page_id;
  }
  save_page_version_edit(conn, page_id);
}

Result<int64_t> next_row_sort_order(Connection& conn, std::string_view page_id) {
  Statement stmt = TRY(conn.prepare("SELECT MAX(sort_order) FROM db_rows WHERE page_id = ?1"));
  stmt.bind(1, page_id);
  // MAX over no rows still yields one row holding NULL, so the null check is what gives the first
  // record 0. With stored positions 0 and 6 the next one is 7.
  if (!TRY(stmt.step()) || stmt.is_null(0)) return int64_t{0};
  return TRY(stmt.integer(0)) + 1;
}

// Updates the record with this id or inserts it. It runs inside run_edit's transaction, so a
// failure in any statement, including the touch of the page, undoes the whole write.
Result<EditResult> upsert_db_row(Connection& conn, const UpsertDbRowInput& input) {
  DbRow row;
  row.updated_at = now_rfc3339();
  row.id = trimmed_id(input.id);
  // A blank id becomes a fresh UUID before the lookup, which then finds nothing and leads to the
  // insert.
  if (row.id.empty()) row.id = new_uuid();
  row.cells = input.cells;
  // Only the stored text has its keys sorted; the reply carries the cells as they were given.
  const std::string cells_json = to_json_text(sorted_keys(row.cells));

  std::optional<StoredRow> stored = TRY(stored_row(conn, row.id));
  if (stored) {
    // A record never changes page; the reply and the follow-ups name the page it is on.
    row.page_id = stored->page_id;
    // The outer optional decides: absent takes the stored link, present takes the inner value even
    // when that is empty, which writes NULL.
    row.linked_page_id = input.linked_page_id.value_or(stored->linked_page_id);
    row.sort_order = input.sort_order.value_or(stored->sort_order);
    row.created_at = stored->created_at;
    Statement update = TRY(
        conn.prepare("UPDATE db_rows SET cells_json = ?1, linked_page_id = ?2, sort_order = ?3, "
                     "updated_at = ?4 WHERE id = ?5"));
    update.bind(1, cells_json)
        .bind(2, row.linked_page_id)
        .bind(3, row.sort_order)
        .bind(4, row.updated_at)
        .bind(5, row.id);
    TRY_STATUS(update.run());
  } else {
    row.page_id = input.page_id;
    row.linked_page_id = input.linked_page_id.value_or(std::nullopt);
    // The highest position is queried only when none is given; an explicit one is stored as it is.
    row.sort_order =
        input.sort_order ? *input.sort_order : TRY(next_row_sort_order(conn, row.page_id));
    row.created_at = row.updated_at;
    // Parameter 6 fills both time columns, so a new record's created_at and updated_at are equal.
    Statement insert = TRY(conn.prepare(
        "INSERT INTO db_rows (id, page_id, cells_json, linked_page_id, sort_order, created_at, "
        "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)"));
    insert.bind(1, row.id)
        .bind(2, row.page_id)
        .bind(3, cells_json)
        .bind(4, row.linked_page_id)
        .bind(5, row.sort_order)
        .bind(6, row.created_at);
    TRY_STATUS(insert.run());
  }
  // Uses the record's own timestamp, so page and record show the same updated_at.
  TRY_STATUS(touch_page(conn, row.page_id, row.updated_at));

  FollowUps follow_ups;
  follow_ups.mirror_page = row.page_id;
  follow_ups.mirror_soon = true;  // a record is saved on every key typed into a cell
  follow_ups.index_page = row.page_id;
  return EditResult{db_row_to_json(row), std::move(follow_ups)};
}

Result<EditResult> delete_db_row(Connection& conn, const std::string& id) {
  // The page has to be read before the deletion, because afterwards nothing links the id to it.
  Statement owner = TRY(conn.prepare("SELECT page_id FROM db_rows WHERE id = ?1"));
  owner.bind(1, id);
  std::optional<std::string> page_id;
  if (TRY(owner.step())) page_id = TRY(owner.text(0));

  Statement remove = TRY(conn.prepare("DELETE FROM db_rows WHERE id = ?1"));
  remove.bind(1, id);
  TRY_STATUS(remove.run());

  FollowUps follow_ups;
  // Empty when no record had this id, and then no mirror runs. The knowledge-base sync is asked
  // for either way.
  follow_ups.mirror_page = page_id;
  follow_ups.kb_sync = true;
  return EditResult{Json(nullptr), std::move(follow_ups)};
}

}  // namespace

void register_db_row_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks) {
  // The handler keeps a reference to the hooks, so they must outlive the dispatcher's use of it.
  add_command(dispatcher, "upsert_db_row", [&hooks](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    UpsertDbRowInput input = TRY(call.args().decode("row", read_upsert_db_row_input));
    // Must stay between decoding and the edit. Bad arguments then record no version, the version
    // shows the page before this change, and the lock is free again when run_edit asks for it.
    save_row_page_version(db, input);
    return run_edit(db, hooks, [&](Connection& conn) { return upsert_db_row(conn, input); });
  });

  add_command(dispatcher, "delete_db_row", [&hooks](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    std::string id = TRY(call.args().text("id"));
    // Two statements that each commit by themselves: a lookup and the deletion.
    return run_edit(
        db, hooks, [&](Connection& conn) { return delete_db_row(conn, id); },
        EditTransaction::None);
  });
}

}  // namespace quirlo
