#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/page_tree.h"
#include "db/blocks.h"
#include "db/todo_index.h"
#include "db/workspace_connection.h"
#include "util/json_scan.h"
#include "util/json_text.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// At most this many open to-dos are looked at per call. Checked ones are skipped before they
// count, so finished work can never crowd an open to-do out of the answer.
constexpr int64_t kOpenTodoLimit = 5000;

// What the list reads of a to-do's props, as parse_block_props_or_empty reads them.
struct TodoProps {
  bool checked = false;
  std::optional<std::string> due_at;
};

// The forms a to-do's props take ("checked" and "dueAt", each at most once, of their own types)
// are scanned; any other text, unreadable text included, is read the long way, which gives the
// same answer. A tree for each of thousands of due times cost more than the rest of the list.
TodoProps todo_props(std::string_view text) {
  if (text == "{}") return {};
  TodoProps props;
  JsonScan scan(text);
  bool checked_seen = false;
  bool due_seen = false;
  std::string_view key;
  if (scan.begin_object()) {
    while (scan.next_member(key)) {
      std::string_view value;
      if (key == "checked" && !checked_seen && scan.value_text(value) &&
          (value == "true" || value == "false")) {
        checked_seen = true;
        props.checked = value == "true";
      } else if (key == "dueAt" && !due_seen && scan.string(props.due_at.emplace())) {
        due_seen = true;
      } else {
        scan.stop();
      }
    }
    if (!scan.stopped() && scan.at_end()) return props;
  }
  BlockProps read = parse_block_props_or_empty(text);
  return {read.checked().value_or(false), read.due_at()};
}

// The items of the answer, read under the workspace lock and written as JSON after it: each
// item's fields one after another in one text.
class OpenTodoItems {
 public:
  void add(std::string_view block_id, std::string_view page_id, std::string_view page_title,
           std::string_view page_icon, std::string_view text,
           const std::optional<std::string>& due_at) {
    for (std::string_view field : {block_id, page_id, page_title, page_icon, text}) {
      texts_.append(field);
      ends_.push_back(texts_.size());
    }
    if (due_at) texts_.append(*due_at);
    ends_.push_back(texts_.size());
    dated_.push_back(due_at.has_value());
  }

  // As the answer's items were written when they were values: {"blockId", "pageId", "pageTitle",
  // "pageIcon", "text", "dueAt"} in that order, the due time null when there is none.
  std::string json() const {
    std::string out;
    out.reserve(texts_.size() + dated_.size() * 96 + 2);
    out += '[';
    size_t start = 0;
    const auto next = [&](size_t at) {
      const std::string_view field(texts_.data() + start, ends_[at] - start);
      start = ends_[at];
      return field;
    };
    for (size_t item = 0; item < dated_.size(); ++item) {
      const size_t at = item * kFields;
      append_json_member(out, item == 0 ? "{\"blockId\":" : ",{\"blockId\":", next(at));
      append_json_member(out, ",\"pageId\":", next(at + 1));
      append_json_member(out, ",\"pageTitle\":", next(at + 2));
      append_json_member(out, ",\"pageIcon\":", next(at + 3));
      append_json_member(out, ",\"text\":", next(at + 4));
      const std::string_view due_at = next(at + 5);
      if (dated_[item]) {
        append_json_member(out, ",\"dueAt\":", due_at);
      } else {
        out += ",\"dueAt\":null";
      }
      out += '}';
    }
    out += ']';
    return out;
  }

 private:
  static constexpr size_t kFields = 6;
  std::string texts_;
  std::vector<size_t> ends_;  // kFields to an item
  std::vector<bool> dated_;
};

}  // namespace

// Read from the index, whose rows come in the answer's order with every field of their items:
// the answer costs its own rows. The rows are read beside the workspace connection when it lends
// a read, so a save sent meanwhile goes on; otherwise under the lock. The answer's text is
// written after either.
Result<Json> list_open_todos(Database& db) {
  OpenTodoItems items;
  auto read_rows = [&items](Connection& conn) -> Status {
    CachedStatement stmt = TRY(select_open_todos(conn));
    int64_t examined = 0;
    while (examined < kOpenTodoLimit && TRY(stmt->step())) {
      const std::string_view block_id = TRY(stmt->text_view(0));
      const std::string_view page_id = TRY(stmt->text_view(1));
      const std::string_view text = TRY(stmt->text_view(2));
      TodoProps props = todo_props(TRY(stmt->text_view(3)));
      const std::string_view page_title = TRY(stmt->text_view(4));
      const std::string_view page_icon = TRY(stmt->text_view(5));
      if (props.checked) continue;
      ++examined;
      std::optional<std::string> due_at;
      if (props.due_at && !trim_white_space(*props.due_at).empty())
        due_at = std::move(props.due_at);
      if (!due_at && trim_white_space(text).empty()) continue;
      items.add(block_id, page_id, page_title, page_icon, text, due_at);
    }
    return {};
  };
  auto begin = [&]() -> Result<std::optional<WorkspaceRead>> {
    DbGuard guard = TRY(lock_db(db));
    std::optional<WorkspaceRead> read = guard->conn.begin_read();
    if (!read) TRY_STATUS(read_rows(guard->conn));
    return read;
  };
  std::optional<WorkspaceRead> read = TRY(begin());
  if (read) TRY_STATUS(read_rows(read->conn()));
  return json_text_value(items.json());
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
