#include "commands/page_tree.h"
#include "db/blocks.h"
#include "db/todo_index.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// At most this many open to-dos are looked at per call. Checked ones are skipped before they
// count, so finished work can never crowd an open to-do out of the answer.
constexpr int64_t kOpenTodoLimit = 5000;

}  // namespace

Result<Json> list_open_todos(Database& db) {
  DbGuard guard = TRY(lock_db(db));
  CachedStatement stmt = TRY(select_open_todos(guard->conn));
  Json todos = Json::array();
  int64_t examined = 0;
  while (examined < kOpenTodoLimit && TRY(stmt->step())) {
    std::string block_id = TRY(stmt->text(0));
    std::string page_id = TRY(stmt->text(1));
    std::string text = TRY(stmt->text(2));
    const BlockProps props = parse_block_props_or_empty(TRY(stmt->text(3)));
    std::string page_title = TRY(stmt->text(4));
    std::string page_icon = TRY(stmt->text(5));
    if (props.checked().value_or(false)) continue;
    ++examined;
    std::optional<std::string> due_at;
    if (props.due_at() && !trim_white_space(*props.due_at()).empty()) due_at = props.due_at();
    if (!due_at && trim_white_space(text).empty()) continue;

    Json todo = Json::object();
    todo["blockId"] = std::move(block_id);
    todo["pageId"] = std::move(page_id);
    todo["pageTitle"] = std::move(page_title);
    todo["pageIcon"] = std::move(page_icon);
    todo["text"] = std::move(text);
    todo["dueAt"] = due_at ? Json(*due_at) : Json(nullptr);
    todos.push_back(std::move(todo));
  }
  return todos;
}

Result<Json> list_page_links(Database& db) {
  DbGuard guard = TRY(lock_db(db));
  Statement stmt = TRY(
      guard->conn.prepare("SELECT DISTINCT pl.source_page_id, pl.target_page_id FROM page_links pl "
                          "JOIN pages s ON s.id = pl.source_page_id "
                          "JOIN pages t ON t.id = pl.target_page_id "
                          "WHERE s.is_trashed = 0 AND t.is_trashed = 0 "
                          "AND pl.source_page_id <> pl.target_page_id"));
  Json links = Json::array();
  while (TRY(stmt.step())) {
    Json link = Json::object();
    link["source"] = TRY(stmt.text(0));
    link["target"] = TRY(stmt.text(1));
    links.push_back(std::move(link));
  }
  return links;
}

}  // namespace quirlo
