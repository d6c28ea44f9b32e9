// Whole pages as Markdown files: the title line, the blocks or the database table, the file name.
#include "markdown/markdown.h"
#include "markdown/table_text.h"
#include "markdown/text_scan.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// Entries joined by line feeds, with no blank lines at either end and one final line feed.
std::string finish_document(const std::vector<std::string>& lines) {
  std::string text = markdown::join(lines, "\n");
  return std::string(trim_white_space(text)) + "\n";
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

std::string database_cell(const DbColumn& column, const Json& cells) {
  auto found = cells.find(column.id);
  if (found == cells.end() || found->is_null()) return "";
  const Json& value = *found;
  if (column.col_type == "checkbox") return value == Json(true) ? "✅" : "⬜";
  if (column.col_type == "status" || column.col_type == "select")
    return escape_table_cell(select_label(value, column.options));
  if (column.col_type == "multi_select" && value.is_array()) {
    std::vector<std::string> labels;
    for (const Json& element : value) labels.push_back(select_label(element, column.options));
    return escape_table_cell(markdown::join(labels, ", "));
  }
  return escape_table_cell(cell_value_to_text(value));
}

}  // namespace

MarkdownFile page_to_markdown(const Page& page, const std::vector<Block>& blocks) {
  std::vector<std::string> lines{markdown_title_line(page.icon, page.title), ""};
  uint64_t numbered = 0;
  for (const Block& block : blocks)
    blocks_to_markdown(block.block_type, block.content, block.plain_text, block.props, numbered,
                       lines);
  return {markdown_file_name(page.title), finish_document(lines)};
}

MarkdownFile database_to_markdown(const Page& page, const DatabaseView& view) {
  std::vector<std::string> lines{markdown_title_line(page.icon, page.title), ""};
  if (!view.columns.empty()) {
    std::vector<std::string> names;
    for (const DbColumn& column : view.columns) names.push_back(escape_table_cell(column.name));
    lines.push_back(markdown::table_row(names));
    lines.push_back(markdown::table_row(std::vector<std::string>(view.columns.size(), "---")));
    for (const DbRow& row : view.rows) {
      std::vector<std::string> cells;
      for (const DbColumn& column : view.columns) cells.push_back(database_cell(column, row.cells));
      lines.push_back(markdown::table_row(cells));
    }
  }
  return {markdown_file_name(page.title), finish_document(lines)};
}

std::string markdown_title_line(std::string_view icon, std::string_view title) {
  std::string_view shown = trim_white_space(icon);
  // Icons named from the interface's icon set have no text form.
  if (shown.empty() || (shown.size() >= 7 && shown.starts_with("lucide:")))
    return "# " + std::string(title);
  return "# " + std::string(shown) + " " + std::string(title);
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
