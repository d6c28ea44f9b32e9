// Rows of Markdown tables: cells, separator rows and column alignments.
#include "markdown/block_rules.h"
#include "markdown/text_scan.h"
#include "util/unicode.h"

namespace quirlo::markdown {

// A line with a pipe at both ends starts a table by itself; one with a pipe elsewhere, such as "a
// | b", needs a separator row right below. The index must lie within lines.
bool is_table_start(const std::vector<std::string_view>& lines, size_t index) {
  std::string_view line = trim_white_space(lines[index]);
  if (line.empty()) return false;
  // The size check keeps a lone "|" from counting as both ends.
  if (line.size() >= 2 && line.front() == '|' && line.back() == '|') return true;
  return line.find('|') != kNotFound && index + 1 < lines.size() &&
         is_table_separator(lines[index + 1]);
}

std::vector<std::string> split_table_row(std::string_view row) {
  std::string_view text = trim_white_space(row);
  if (text.starts_with('|')) text.remove_prefix(1);
  // A final "\|" is cell text, so it stays for the loop to unescape.
  if (text.ends_with('|') && !text.ends_with("\\|")) text.remove_suffix(1);

  std::vector<std::string> cells;
  std::string cell;
  bool in_code = false;
  auto finish_cell = [&] {
    cells.emplace_back(trim_white_space(cell));
    cell.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    char next = i + 1 < text.size() ? text[i + 1] : '\0';
    // Tested before the code state, so an escaped pipe never splits, even between backticks:
    // "`a\|b`" becomes the single cell "`a|b`".
    if (c == '\\' && next == '|') {
      cell += '|';
      ++i;
    } else if (c == '\\' && next == '\\' && !in_code) {
      // Taking both backslashes keeps the second from escaping a pipe after it: "a\\|b" gives "a\"
      // and "b".
      cell += '\\';
      ++i;
    } else if (c == '`') {
      cell += c;
      in_code = !in_code;
    } else if (c == '|' && !in_code) {
      finish_cell();
    } else {
      cell += c;
    }
  }
  // The last cell has no pipe after it; an empty row therefore still yields one empty cell.
  finish_cell();
  return cells;
}

namespace {

// A separator cell without its alignment colons: "---" for ":---:".
std::string_view without_colons(std::string_view cell) {
  if (cell.starts_with(':')) cell.remove_prefix(1);
  if (cell.ends_with(':')) cell.remove_suffix(1);
  return cell;
}

}  // namespace

bool is_table_separator(std::string_view row) {
  std::string_view text = trim_white_space(row);
  // Requiring a pipe keeps a plain "---" line from passing as a separator.
  if (text.find('-') == kNotFound || text.find('|') == kNotFound) return false;
  for (const std::string& cell : split_table_row(text)) {
    std::string_view dashes = without_colons(trim_white_space(cell));
    if (dashes.empty() || dashes.find_first_not_of('-') != kNotFound) return false;
  }
  return true;
}

// Without any colon the answer is nullopt; otherwise it holds exactly column_count entries.
// "|:-:|--:|" with three columns gives center, right, left, and surplus cells are dropped.
std::optional<std::vector<std::string>> table_column_alignments(std::string_view separator,
                                                                size_t column_count) {
  std::vector<std::string> cells = split_table_row(separator);
  bool any_colon = false;
  for (const std::string& cell : cells)
    if (cell.starts_with(':') || cell.ends_with(':')) any_colon = true;
  if (!any_colon) return std::nullopt;

  std::vector<std::string> alignments;
  for (size_t i = 0; i < column_count; ++i) {
    std::string_view cell = i < cells.size() ? std::string_view(cells[i]) : "---";
    bool left = cell.starts_with(':');
    bool right = cell.ends_with(':');
    alignments.emplace_back(left && right ? "center" : right ? "right" : "left");
  }
  return alignments;
}

}  // namespace quirlo::markdown
