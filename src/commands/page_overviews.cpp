#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/page_tree.h"
#include "db/blocks.h"
#include "db/read_beside_writes.h"
#include "db/todo_index.h"
#include "util/json_scan.h"
#include "util/json_text.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// At most this many open to-dos are looked at per call. Checked ones are skipped before they
// count, so finished work can never crowd an open to-do out of the answer.
constexpr int64_t kOpenTodoLimit = 5000;

// What an answer's item takes, about: room is made for the answer once, before it is written.
constexpr size_t kOpenTodoBytes = 320;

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

// One item of the answer: {"blockId", "pageId", "pageTitle", "pageIcon", "text", "dueAt"} in
// that order, the due time null when there is none.
void append_open_todo(std::string& out, bool first, std::string_view block_id,
                      std::string_view page_id, std::string_view page_title,
                      std::string_view page_icon, std::string_view text,
                      const std::optional<std::string>& due_at) {
  append_json_member(out, first ? "{\"blockId\":" : ",{\"blockId\":", block_id);
  append_json_member(out, ",\"pageId\":", page_id);
  append_json_member(out, ",\"pageTitle\":", page_title);
  append_json_member(out, ",\"pageIcon\":", page_icon);
  append_json_member(out, ",\"text\":", text);
  append_json_member_or_null(out, ",\"dueAt\":", due_at);
  out += '}';
}

// An answer of thousands of items is written straight into the bytes that are sent, an item at a
// time through one small reused text: a text of the whole answer, grown and then copied, faulted
// its memory in page by page twice over and cost more than reading the rows.
// Room for an answer of about `bytes`, made once: each growth of the bytes maps them anew and
// faults them in again. Past 1 MiB it is rounded up to whole 2 MiB pieces, which are mapped in
// large pages, a fault each, where the small pages of a few megabytes cost more than the rows.
void make_room(JsonTextBytes& out, size_t bytes) {
  constexpr size_t kLargePage = size_t{2} << 20;
  if (bytes > kLargePage / 2) bytes = (bytes + kLargePage - 1) / kLargePage * kLargePage;
  out.reserve(bytes);
}

void append_bytes(JsonTextBytes& out, std::string_view part) {
  // Byte pointers, so the copy is one block move rather than a loop converting each character.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(part.data());
  out.insert(out.end(), bytes, bytes + part.size());
}

// The size of the last link list: room for the next, which is about the same. Counting the links
// first cost more than the list itself (see list_page_links).
std::atomic<size_t> g_link_answer_bytes{size_t{64} << 10};

// One link of the answer. Ids with nothing to escape (the program's own) are copied as they are;
// any other text is written by append_json_string.
void append_link(JsonTextBytes& out, std::string_view source, std::string_view target, bool plain) {
  append_bytes(out, out.size() == 1 ? "{\"source\":" : ",{\"source\":");
  if (plain) {
    out.push_back('"');
    append_bytes(out, source);
    append_bytes(out, "\",\"target\":\"");
    append_bytes(out, target);
    append_bytes(out, "\"}");
    return;
  }
  std::string written;
  append_json_string(written, source);
  append_json_member(written, ",\"target\":", target);
  written += '}';
  append_bytes(out, written);
}

// The texts the statement selects in its first column, sorted.
Result<std::vector<std::string>> sorted_texts(Connection& conn, const char* sql) {
  CachedStatement select = TRY(conn.prepare_cached(sql));
  std::vector<std::string> texts;
  while (TRY(select->step())) texts.emplace_back(TRY(select->text_view(0)));
  std::sort(texts.begin(), texts.end());
  return texts;
}

}  // namespace

// Read from the index, whose rows come in the answer's order with every field of their items:
// the answer costs its own rows. Read beside the workspace connection, so a save sent meanwhile
// goes on; the answer's text is written as the rows are read.
Result<Json> list_open_todos(Database& db) {
  JsonTextBytes out;
  TRY_STATUS(read_beside_writes(db, [&out](Connection& conn) -> Status {
    const int64_t count =
        TRY(query_single_count(conn, "SELECT count(*) FROM open_todos WHERE live = 1"));
    make_room(out, static_cast<size_t>(std::min(count, kOpenTodoLimit)) * kOpenTodoBytes + 2);
    out.assign(1, '[');
    std::string item;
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
      item.clear();
      append_open_todo(item, out.size() == 1, block_id, page_id, page_title, page_icon, text,
                       due_at);
      append_bytes(out, item);
    }
    out.push_back(']');
    return {};
  }));
  return json_text_value(std::move(out));
}

// Each link between two live pages: the links' own key read bare, and the few pages out of sight
// (trashed, or still being written by an import) read first from their own index and left out
// here; a check of both ends of each link in the statement cost twice the links' read. No count
// comes first: it read another index of the links, the two no longer fitted the connection's
// cache together, and each call read both from the file again.
Result<Json> list_page_links(Database& db) {
  JsonTextBytes out;
  TRY_STATUS(read_beside_writes(db, [&out](Connection& conn) -> Status {
    const std::vector<std::string> hidden =
        TRY(sorted_texts(conn, "SELECT id FROM pages WHERE is_trashed <> 0"));
    auto shown = [&hidden](std::string_view page) {
      return hidden.empty() || !std::binary_search(hidden.begin(), hidden.end(), page);
    };
    CachedStatement links =
        TRY(conn.prepare_cached("SELECT source_page_id, target_page_id FROM page_links"));
    make_room(out, g_link_answer_bytes.load(std::memory_order_relaxed));
    out.assign(1, '[');
    while (TRY(links->step())) {
      const std::optional<std::string_view> source_bytes = links->text_bytes(0);
      const std::optional<std::string_view> target_bytes = links->text_bytes(1);
      const bool plain = source_bytes && target_bytes && is_plain_json_text(*source_bytes) &&
                         is_plain_json_text(*target_bytes);
      std::string_view source = source_bytes.value_or("");
      std::string_view target = target_bytes.value_or("");
      if (!plain) {  // read as every text is, which fails on one that is not UTF-8 or not text
        source = TRY(links->text_view(0));
        target = TRY(links->text_view(1));
      }
      if (source == target || !shown(source) || !shown(target)) continue;
      append_link(out, source, target, plain);
    }
    out.push_back(']');
    g_link_answer_bytes.store(out.size(), std::memory_order_relaxed);
    return {};
  }));
  return json_text_value(std::move(out));
}

}  // namespace quirlo
