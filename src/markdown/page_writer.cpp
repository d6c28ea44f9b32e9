// Whole pages as Markdown files: the title line, the blocks or the database table, the file name.
#include "markdown/markdown.h"
#include "markdown/record_changes.h"
#include "markdown/table_text.h"
#include "markdown/text_scan.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// No blank lines at either end and one final line feed.
std::string finish_text(std::string_view text) {
  return std::string(trim_white_space(text)) + "\n";
}

// Entries joined by line feeds, finished.
std::string finish_document(const std::vector<std::string>& lines) {
  return finish_text(markdown::join(lines, "\n"));
}

bool is_unportable_in_file_name(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) ||
         std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos;
}

std::string select_label(const Json& value, const std::vector<SelectOption>& options) {
  std::string text = cell_value_to_text(value);
  for (const SelectOption& option : options)
    if (option.id == text || option.label == text) return option.label;
  return text;
}

// Text of one table cell, "&" and "<" reading as typed.
std::string cell_text(std::string_view text, MarkdownFor use) {
  return escape_table_cell(markdown_text(text, use));
}

std::string database_cell(const DbColumn& column, const Json& cells, MarkdownFor use) {
  auto found = cells.find(column.id);
  if (found == cells.end() || found->is_null()) return "";
  const Json& value = *found;
  if (column.col_type == "checkbox") return value == Json(true) ? "✅" : "⬜";
  if (column.col_type == "status" || column.col_type == "select")
    return cell_text(select_label(value, column.options), use);
  if (column.col_type == "multi_select" && value.is_array()) {
    std::vector<std::string> labels;
    for (const Json& element : value) labels.push_back(select_label(element, column.options));
    return cell_text(markdown::join(labels, ", "), use);
  }
  return cell_text(cell_value_to_text(value), use);
}

std::vector<std::string> database_head_lines(const Page& page, const std::vector<DbColumn>& columns,
                                             MarkdownFor use) {
  std::vector<std::string> lines{markdown_title_line(page.icon, page.title, use), ""};
  if (columns.empty()) return lines;
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const DbColumn& column : columns) names.push_back(cell_text(column.name, use));
  lines.push_back(markdown::table_row(names));
  lines.push_back(markdown::table_row(std::vector<std::string>(columns.size(), "---")));
  return lines;
}

std::string database_row_line(const std::vector<DbColumn>& columns, const Json& cells,
                              MarkdownFor use = MarkdownFor::file) {
  std::vector<std::string> texts;
  texts.reserve(columns.size());
  for (const DbColumn& column : columns) texts.push_back(database_cell(column, cells, use));
  return markdown::table_row(texts);
}

// Everything a record's line depends on besides its cells (the names are in the head lines).
std::string columns_key(const std::vector<DbColumn>& columns) {
  std::string key;
  for (const DbColumn& column : columns) {
    for (const std::string& part :
         {column.id, column.col_type, serialize_select_options(column.options)}) {
      key += part;
      key += '\x1f';
    }
    key += '\x1e';
  }
  return key;
}

// A page's text built a block at a time, as every page writer builds it. The lines of earlier
// blocks are joined into the text as it goes, but the block writer still sees the line before each
// block: that is how a list knows to end with a blank line.
class PageText {
 public:
  PageText(const Page& page, MarkdownFor use)
      : use_(use), text_(markdown_title_line(page.icon, page.title, use)), lines_{""} {}

  void add(const Block& block) {
    blocks_to_markdown(block.block_type, block.content, block.plain_text, block.props, numbered_,
                       lines_, use_);
    std::string last = std::move(lines_.back());
    lines_.pop_back();
    join_lines();
    lines_.push_back(std::move(last));
  }

  std::string finish() && {
    join_lines();
    return finish_text(text_);
  }

 private:
  void join_lines() {
    for (const std::string& line : lines_) {
      text_ += '\n';
      text_ += line;
    }
    lines_.clear();
  }

  MarkdownFor use_;
  std::string text_;
  std::vector<std::string> lines_;
  uint64_t numbered_ = 0;
};

}  // namespace

MarkdownFile page_to_markdown(const Page& page, const std::vector<Block>& blocks, MarkdownFor use) {
  PageText text(page, use);
  for (const Block& block : blocks) text.add(block);
  return {markdown_file_name(page.title), std::move(text).finish(), page.title};
}

Result<std::string> stored_page_to_markdown(Connection& conn, const Page& page, MarkdownFor use) {
  PageText text(page, use);
  TRY_STATUS(for_each_page_block(conn, page.id, [&](const Block& block) { text.add(block); }));
  return std::move(text).finish();
}

MarkdownFile database_to_markdown(const Page& page, const DatabaseView& view, MarkdownFor use) {
  std::vector<std::string> lines = database_head_lines(page, view.columns, use);
  if (!view.columns.empty()) {
    for (const DbRow& row : view.rows)
      lines.push_back(database_row_line(view.columns, row.cells, use));
  }
  return {markdown_file_name(page.title), finish_document(lines), page.title};
}

namespace {

DatabaseLineMemo::Line record_line(const std::vector<DbColumn>& columns, std::string cells_json) {
  Result<Json> cells = parse_json(cells_json);
  const Json parsed = cells.ok() && cells->is_object() ? std::move(cells).value() : Json::object();
  std::string line = database_row_line(columns, parsed);
  return {std::move(cells_json), std::move(line)};
}

// The lines in the order of these ids; false when the memo lacks one.
bool order_lines(DatabaseLineMemo& memo, const std::vector<std::string>& ids) {
  memo.order.clear();
  for (const std::string& id : ids) {
    auto line = memo.lines.find(id);
    if (line == memo.lines.end()) return false;
    memo.order.push_back(&line->second);
  }
  return memo.order.size() == memo.lines.size();
}

// Renders the changed records again; false when the memo does not hold what the change list
// says it should, and every record has to be read.
Result<bool> follow_record_changes(Connection& conn, const Page& page,
                                   const std::vector<DbColumn>& columns, DatabaseLineMemo& memo,
                                   const RecordChanges& changes) {
  bool reordered = changes.reordered;
  for (const std::string& id : changes.ids) {
    std::optional<std::string> cells = TRY(db_row_cells(conn, page.id, id));
    auto known = memo.lines.find(id);
    if (!cells) {
      if (known != memo.lines.end()) memo.lines.erase(known);
      reordered = true;
    } else if (known == memo.lines.end()) {
      memo.lines.emplace(id, record_line(columns, std::move(*cells)));
      reordered = true;
    } else if (known->second.cells_json != *cells) {
      known->second = record_line(columns, std::move(*cells));  // its place in order stays
    }
  }
  return !reordered || order_lines(memo, TRY(list_db_row_ids(conn, page.id)));
}

Status read_every_record(Connection& conn, const Page& page, const std::vector<DbColumn>& columns,
                         DatabaseLineMemo& memo) {
  std::unordered_map<std::string, DatabaseLineMemo::Line> seen;
  std::vector<const DatabaseLineMemo::Line*> order;
  Status walked =
      for_each_db_row_cells(conn, page.id, [&](std::string_view id, std::string_view cells_json) {
        auto known = memo.lines.find(std::string(id));
        auto line = known != memo.lines.end() && known->second.cells_json == cells_json
                        ? seen.emplace(known->first, std::move(known->second)).first
                        : seen.insert_or_assign(std::string(id),
                                                record_line(columns, std::string(cells_json)))
                              .first;
        order.push_back(&line->second);
      });
  // Moving the map keeps its nodes, so the order still points at them; records deleted since the
  // last render drop out.
  memo.lines = std::move(seen);
  memo.order = std::move(order);
  return walked;
}

}  // namespace

Result<std::string> database_markdown_with_memo(Connection& conn, const Page& page,
                                                const std::vector<DbColumn>& columns,
                                                DatabaseLineMemo& memo) {
  const std::string version = record_changes_version(conn);
  Result<RecordChanges> changes = take_record_changes(conn, page.id);
  std::string key = columns_key(columns);
  bool follow = changes.ok() && !version.empty() && version == memo.changes_version &&
                memo.page_id == page.id && memo.columns_key == key;
  memo.changes_version.clear();
  if (memo.page_id != page.id || memo.columns_key != key) {
    memo.lines.clear();
    memo.order.clear();
    memo.page_id = page.id;
    memo.columns_key = std::move(key);
  }
  if (follow) follow = TRY(follow_record_changes(conn, page, columns, memo, *changes));
  if (!follow) {
    Status read = read_every_record(conn, page, columns, memo);
    if (!read.ok()) {
      memo.lines.clear();
      memo.order.clear();
      return std::move(read).error();
    }
  }
  std::string text = markdown::join(database_head_lines(page, columns, MarkdownFor::file), "\n");
  size_t size = text.size();
  for (const DatabaseLineMemo::Line* line : memo.order) size += line->line.size() + 1;
  text.reserve(size);
  for (const DatabaseLineMemo::Line* line : memo.order) {
    text += '\n';
    text += line->line;
  }
  // Changes inside an open transaction may still be rolled back, and the list with them.
  if (changes.ok() && conn.autocommit()) memo.changes_version = version;
  return finish_text(text);
}

std::string markdown_title_line(std::string_view icon, std::string_view title, MarkdownFor use) {
  std::string_view shown = trim_white_space(icon);
  const std::string text = markdown_text(title, use);
  // Icons named from the interface's icon set have no text form.
  if (shown.empty() || (shown.size() >= 7 && shown.starts_with("lucide:"))) return "# " + text;
  return "# " + std::string(shown) + " " + text;
}

// The cleaning of sanitize_file_name without its device-name rule: export names keep "CON.md".
std::string markdown_file_name(std::string_view title) {
  std::string name;
  for (char32_t c : to_code_points(title)) {
    if (is_unportable_in_file_name(c)) {
      name += '_';
    } else {
      append_utf8(name, c);
    }
  }
  std::string_view trimmed = trim_white_space(name);
  while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' '))
    trimmed.remove_suffix(1);
  if (trimmed.empty()) return "Untitled.md";
  return std::string(trimmed) + ".md";
}

std::string cell_value_to_text(const Json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  return to_json_text(value);  // true, false, numbers, and compact arrays and objects
}

}  // namespace quirlo
