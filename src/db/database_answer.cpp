// A database page as JSON text. Ten thousand records make some megabytes of JSON; parsing every
// record's cells into a tree only to write them out again took most of the time of opening it.
#include "db/database_pages.h"
#include "util/json_text.h"

namespace quirlo {
namespace {

void append_keyed_text(std::string& out, std::string_view key, const std::string& value) {
  out += key;
  append_json_string(out, value);
}

// Cells as db_row_to_json writes them: sorted keys, and an empty object for unreadable cells.
void append_cells(std::string& out, std::string_view stored) {
  if (is_sorted_compact_json_object(stored)) {
    out += stored;
    return;
  }
  Result<Json> cells = parse_json(stored);
  out += cells.ok() && cells->is_object() ? to_json_text(sorted_keys(*cells)) : "{}";
}

// One record with db_row_to_json's members in its order.
Status append_row(std::string& out, const Statement& row) {
  const std::string cells = TRY(row.text(2));
  append_keyed_text(out, "{\"id\":", TRY(row.text(0)));
  append_keyed_text(out, ",\"pageId\":", TRY(row.text(1)));
  out += ",\"cells\":";
  append_cells(out, cells);
  const std::optional<std::string> linked = TRY(row.optional_text(3));
  out += ",\"linkedPageId\":";
  if (linked)
    append_json_string(out, *linked);
  else
    out += "null";
  out += ",\"sortOrder\":";
  out += std::to_string(TRY(row.integer(4)));
  append_keyed_text(out, ",\"createdAt\":", TRY(row.text(5)));
  append_keyed_text(out, ",\"updatedAt\":", TRY(row.text(6)));
  out += '}';
  return {};
}

}  // namespace

Result<std::string> database_view_json_text(Connection& conn, std::string_view page_id) {
  TRY_STATUS(seed_default_database(conn, page_id));
  // The rows are the last member: the head is written with none, and they go in their place.
  std::string text = to_json_text(database_view_to_json(TRY(load_database_head(conn, page_id))));
  constexpr std::string_view kNoRows = "[]}";
  if (!text.ends_with(kNoRows)) return AppError::plain("unexpected database answer");
  text.resize(text.size() - kNoRows.size());
  text += '[';
  Statement rows = TRY(prepare_db_rows(conn, page_id));
  for (bool first = true; TRY(rows.step()); first = false) {
    if (!first) text += ',';
    TRY_STATUS(append_row(text, rows));
  }
  text += "]}";
  return text;
}

}  // namespace quirlo
