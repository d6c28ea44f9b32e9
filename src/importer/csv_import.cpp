// A CSV table as the content of a database page: typed columns, options, the table view, rows.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "db/database_pages.h"
#include "db/select_options.h"
#include "importer/import_rules.h"
#include "util/random.h"
#include "util/spreadsheet_cells.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// Turns CSV text into the columns, options, table view and rows of one database page.
// import_csv_database reads the text into lines of trimmed cells, type_csv_columns chooses a type
// for each column from its header and its values, and cell_value then turns the cells into JSON by
// that type. The same parsers choose the type and convert the cells, so a column typed as number
// or date holds values they accept. Columns go in before rows, because a row's cells are keyed by
// column ids and name option ids that are made with the columns.
constexpr std::array<std::string_view, 8> kPalette = {"blue", "green", "amber", "purple",
                                                      "red",  "gray",  "pink",  "teal"};

// ASCII digits without a sign; an empty text is refused, so a caller may parse what passes without
// a check for "no digits".
bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Nine digits at most, so the value fits an int (999999999 is below 2147483647) and the result of
// from_chars needs no check. Leading zeros are fine: "03" gives 3.
std::optional<int> small_number(std::string_view text) {
  text = trim_white_space(text);
  if (!is_digits(text) || text.size() > 9) return std::nullopt;
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Scans the whole text against a decimal grammar before from_chars sees it, which would take "inf"
// and "nan" as numbers and stop quietly at trailing text. "5." and ".5" pass; "1e" and "12 kg" do
// not.
std::optional<double> parse_decimal(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++int_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++frac_digits;
  }
  // One digit on either side of the point is enough; "", "-" and "." end here.
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // from_chars reads a leading minus but not a plus. The scan above allowed one sign at most, so
  // cutting the plus cannot leave a second one.
  std::string_view unsigned_text = text.starts_with('+') ? text.substr(1) : text;
  double value = 0;
  auto [end, ec] =
      std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), value);
  // "1e999" fits the grammar but not a double; it is refused here, which makes its column
  // something other than a number.
  if (ec != std::errc() || end != unsigned_text.data() + unsigned_text.size() ||
      !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Refuses digits that overflow 64 bits, such as 9223372036854775808; cell_value then stores them
// through parse_decimal.
std::optional<int64_t> parse_integer(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  if (!is_digits(digits)) return std::nullopt;
  std::string_view parsed = text.starts_with('+') ? text.substr(1) : text;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(parsed.data(), parsed.data() + parsed.size(), value);
  if (ec != std::errc() || end != parsed.data() + parsed.size()) return std::nullopt;
  return value;
}

// Takes the parsers' results as they are: one missing part makes the whole date missing. The year
// range keeps the year at four digits, so the output is ten characters, as in 2024, 3, 5 to
// "2024-03-05".
std::optional<std::string> checked_date(std::optional<int> y, std::optional<int> m,
                                        std::optional<int> d) {
  if (!y || !m || !d || *y < 1900 || *y > 2200 || *m < 1 || *m > 12 || *d < 1 || *d > 31)
    return std::nullopt;
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", *y, *m, *d);
  return std::string(out);
}

// Splits on code points rather than bytes, so white space outside ASCII separates words too. Runs
// of it give no empty words.
std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (char32_t c : to_code_points(text)) {
    if (is_white_space(c)) {
      if (!current.empty()) out.push_back(std::move(current));
      // A moved-from string has no promised content, so it is emptied before the next word.
      current.clear();
    } else {
      append_utf8(current, c);
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// Matches the whole word without regard to ASCII case. The size 24 has to equal the number of
// entries ("may" serves as both short and full name): a spare slot would be an empty name that an
// empty word matches.
std::optional<int> month_number(std::string_view word) {
  static const std::array<std::pair<std::string_view, int>, 24> kMonths = {{
      {"jan", 1},      {"feb", 2},       {"mar", 3},       {"apr", 4},      {"may", 5},
      {"jun", 6},      {"jul", 7},       {"aug", 8},       {"sep", 9},      {"oct", 10},
      {"nov", 11},     {"dec", 12},      {"january", 1},   {"february", 2}, {"march", 3},
      {"april", 4},    {"june", 6},      {"july", 7},      {"august", 8},   {"september", 9},
      {"october", 10}, {"november", 11}, {"december", 12}, {"sept", 9},
  }};
  std::string lower = ascii_lower(word);
  for (const auto& [name, number] : kMonths)
    if (lower == name) return number;
  return std::nullopt;
}

// "1" and "0" are left out, so a column of them becomes a number column, although is_checked knows
// "1".
bool is_boolean_word(std::string_view value) {
  std::string lower = ascii_lower(value);
  return lower == "yes" || lower == "no" || lower == "true" || lower == "false" ||
         lower == "checked" || lower == "unchecked" || value == "是" || value == "否" ||
         value == "✅" || value == "⬜";
}

bool is_checked(std::string_view value) {
  std::string lower = ascii_lower(value);
  return lower == "1" || lower == "yes" || lower == "true" || lower == "checked" || value == "是" ||
         value == "✅";
}

bool is_select_header(std::string_view lower) {
  static const std::set<std::string_view> kHeaders = {
      "tag",   "tags",     "type",     "team",       "role",  "stage", "phase",
      "level", "priority", "category", "department", "标签",  "分类",  "类型",
      "阶段",  "团队",     "部门",     "模块",       "优先级"};
  return kHeaders.contains(lower);
}

// The first rule that fits wins. `values` holds the non-empty cells with duplicates, `distinct`
// the same without them; comparing their sizes shows whether a value repeats.
std::string column_type(std::string_view header, const std::vector<std::string>& values,
                        const std::vector<std::string>& distinct) {
  const std::string lower = to_lower(trim_white_space(header));
  if (lower == "status" || trim_white_space(header) == "状态") return "status";
  auto every = [&](auto rule) {
    // all_of is true for no values at all; without this check an empty column would become a
    // checkbox.
    return !values.empty() && std::all_of(values.begin(), values.end(), rule);
  };
  if (every([](const std::string& v) { return is_boolean_word(v); })) return "checkbox";
  if (every([](const std::string& v) { return parse_decimal(v).has_value(); })) return "number";
  if (every([](const std::string& v) { return parse_import_date(v).has_value(); })) return "date";
  if (every([](const std::string& v) {
        std::string l = ascii_lower(v);
        return (l.starts_with("http://") || l.starts_with("https://")) &&
               l.find(' ') == std::string::npos;
      }))
    return "url";
  // Length is counted in code points, so a Chinese label may be as long as a Latin one.
  bool short_values = std::all_of(distinct.begin(), distinct.end(), [](const std::string& v) {
    return count_code_points(v) <= 28 && v.find('\n') == std::string::npos;
  });
  // A, A, B repeats a value (two distinct of three) and becomes a select; A, B, C stays text
  // unless the header is one of the known ones.
  if (!distinct.empty() && distinct.size() <= 12 && short_values &&
      (distinct.size() < values.size() || is_select_header(lower)))
    return "select";
  return "text";
}

Json cell_value(const CsvColumn& column, const std::vector<SelectOption>& options,
                std::string_view text) {
  // Comes before the test for empty text, so an empty checkbox cell is stored as false and not as
  // "".
  if (column.type == "checkbox") return Json(is_checked(text));
  if (text.empty()) return Json("");
  if (column.type == "title") return Json(clean_export_name(text));
  if (column.type == "date") return Json(parse_import_date(text).value_or(std::string(text)));
  if (column.type == "number") {
    // Integers are tried first because a double cannot hold all of them: 9007199254740993 would
    // turn into 9007199254740992.
    if (std::optional<int64_t> integer = parse_integer(text)) return Json(*integer);
    if (std::optional<double> number = parse_decimal(text)) return Json(*number);
    return Json(std::string(text));
  }
  if (column.type == "select" || column.type == "status") {
    for (const SelectOption& option : options)
      if (option.label == text) return Json(option.id);
  }
  return Json(std::string(text));
}

}  // namespace

// Reads one character at a time with a single state, inside or outside quotes, so a quoted cell
// may hold commas and line breaks. Lines can come out with different lengths, and cells are
// trimmed even when quoted.
std::vector<std::vector<std::string>> read_csv_lines(std::string_view text) {
  // The UTF-8 byte order mark is not part of the first header.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> line;
  std::string cell;
  bool quoted = false;
  bool line_started = false;
  auto end_cell = [&] {
    line.emplace_back(trim_white_space(cell));
    cell.clear();
  };
  auto end_line = [&] {
    end_cell();
    // A blank line or one like ",," gives no line, so the first line kept is the header even if
    // blank ones precede it.
    if (std::any_of(line.begin(), line.end(), [](const std::string& c) { return !c.empty(); }))
      lines.push_back(std::move(line));
    line.clear();
    line_started = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    line_started = true;
    if (quoted) {
      if (c != '"') {
        cell += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        // A doubled quote inside quotes stands for one; the second is stepped over so it does not
        // close the cell.
        cell += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == ',') {
      end_cell();
    } else if (c == '\n') {
      end_line();
    } else if (c == '\r') {
      // "\r\n" is one line end, and a lone "\r" counts as one too.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end_line();
    } else if (c == '"' && trim_white_space(cell).empty()) {
      // A quote opens a quoted cell only where nothing but white space came before, and that white
      // space is dropped. In 5" pipe the quote is plain text.
      cell.clear();
      quoted = true;
    } else {
      cell += c;
    }
  }
  // Takes the last line when the text does not end in a line break.
  if (line_started) end_line();
  return lines;
}

// Tries three forms in turn and gives "YYYY-MM-DD"; a time after the date is dropped. The caller
// gets nothing for other forms.
std::optional<std::string> parse_import_date(std::string_view raw) {
  const std::string_view text = trim_white_space(raw);
  // Eight bytes is the shortest form, "2024-3-5".
  if (text.size() < 8) return std::nullopt;
  // Year first, "-" or "/" separated, time after "T" or a space.
  std::string_view date = text.substr(0, text.find_first_of("T "));
  char sep = date.find('-') != std::string_view::npos   ? '-'
             : date.find('/') != std::string_view::npos ? '/'
                                                        : 0;
  if (sep != 0) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
      size_t at = date.find(sep, start);
      pieces.push_back(date.substr(start, at == std::string_view::npos ? at : at - start));
      if (at == std::string_view::npos) break;
      start = at + 1;
    }
    // The four-digit first piece tells a year-first date from "05-03-2024", which is not read as a
    // date.
    if (pieces.size() == 3 && pieces[0].size() == 4 && is_digits(pieces[0]) &&
        is_digits(pieces[1]) && is_digits(pieces[2])) {
      if (auto out = checked_date(small_number(pieces[0]), small_number(pieces[1]),
                                  small_number(pieces[2])))
        return out;
    }
  }
  // English month name: "March 5, 2024".
  if (size_t comma = text.find(','); comma != std::string_view::npos) {
    std::vector<std::string> before = split_words(trim_white_space(text.substr(0, comma)));
    std::vector<std::string> after = split_words(trim_white_space(text.substr(comma + 1)));
    // "March 5, 2024 10:00" gives {March, 5} and {2024, 10:00}; words after the year are ignored.
    if (before.size() >= 2 && !after.empty() && is_digits(before[1]) && is_digits(after[0])) {
      if (auto out = checked_date(small_number(after[0]), month_number(before[0]),
                                  small_number(before[1])))
        return out;
    }
  }
  // Chinese: "2024年3月5日".
  size_t year_at = text.find("年");
  // Each search starts at the mark before it, so the marks must stand in order, and a missing one
  // passes npos on to the end.
  size_t month_at = year_at == std::string_view::npos ? year_at : text.find("月", year_at);
  size_t day_at = month_at == std::string_view::npos ? month_at : text.find("日", month_at);
  if (day_at != std::string_view::npos) {
    // Offsets are in bytes and the mark takes three. In "2024年3月5日" the marks are at 4, 8 and 12,
    // so the month starts at 7 and is 8 - 4 - 3 = 1 byte long.
    const size_t mark = std::string_view("年").size();
    return checked_date(small_number(text.substr(0, year_at)),
                        small_number(text.substr(year_at + mark, month_at - year_at - mark)),
                        small_number(text.substr(month_at + mark, day_at - month_at - mark)));
  }
  return std::nullopt;
}

std::string option_colour(std::string_view type, std::string_view label, size_t position) {
  if (type == "status") {
    static const std::array<std::pair<std::string_view, std::array<std::string_view, 6>>, 4>
        kGroups = {{
            {"green", {"done", "complete", "shipped", "已完成", "已上线", ""}},
            {"blue", {"progress", "doing", "active", "review", "进行中", "处理中"}},
            {"red", {"block", "urgent", "阻塞", "", "", ""}},
            {"gray", {"todo", "not started", "backlog", "待办", "未开始", "待处理"}},
        }};
    const std::string lower = to_lower(trim_white_space(label));
    // The groups are tried in this order, so "Review done" is green by "done" before "review"
    // could make it blue.
    for (const auto& [colour, group] : kGroups) {
      // An empty word is found in any label, so it has to be passed over or its group would take
      // labels that match nothing.
      for (std::string_view word : group)
        if (!word.empty() && lower.find(word) != std::string::npos) return std::string(colour);
    }
  }
  return std::string(kPalette[position % kPalette.size()]);
}

// The header fixes the number of columns. Cells beyond it are ignored and a line that is too short
// counts as empty there.
std::vector<CsvColumn> type_csv_columns(const std::vector<std::vector<std::string>>& lines) {
  std::vector<CsvColumn> columns;
  if (lines.empty()) return columns;
  const std::vector<std::string>& header = lines.front();
  for (size_t c = 0; c < header.size(); ++c) {
    CsvColumn column;
    column.name = header[c].empty() ? "列 " + std::to_string(c + 1) : header[c];
    // The first column is the title whatever its values look like; import_csv_database reads the
    // row titles from it.
    if (c == 0) {
      column.type = "title";
      columns.push_back(std::move(column));
      continue;
    }
    std::vector<std::string> values, distinct;
    // The set only answers whether a value was seen; `distinct` keeps the order of the file, which
    // becomes the order of the options.
    std::set<std::string> seen;
    for (size_t l = 1; l < lines.size(); ++l) {
      if (c >= lines[l].size() || lines[l][c].empty()) continue;
      values.push_back(lines[l][c]);
      if (seen.insert(lines[l][c]).second) distinct.push_back(lines[l][c]);
    }
    column.type = column_type(header[c], values, distinct);
    if (column.type == "select" || column.type == "status") column.labels = distinct;
    if (column.type == "status" && distinct.empty()) column.labels = {"待处理", "进行中", "已完成"};
    columns.push_back(std::move(column));
  }
  return columns;
}

// Returns row ids by lower-cased row title. No transaction is opened here: an error part way
// leaves the earlier inserts to the caller to undo.
Result<std::unordered_map<std::string, std::string>> import_csv_database(Connection& conn,
                                                                         std::string_view page_id,
                                                                         std::string_view text,
                                                                         std::string_view now,
                                                                         CsvCells cells_form) {
  std::unordered_map<std::string, std::string> titles;
  std::vector<std::vector<std::string>> lines = read_csv_lines(text);
  // Done before the columns are typed, since the types are judged by the cells' text.
  if (cells_form == CsvCells::unguarded) {
    for (std::vector<std::string>& line : lines)
      for (std::string& cell : line) cell = unguard_spreadsheet_cell(cell);
  }
  if (lines.empty()) {
    (void)TRY(ensure_default_database(conn, page_id));
    return titles;
  }
  const std::vector<CsvColumn> columns = type_csv_columns(lines);
  std::vector<std::string> ids;
  std::vector<std::vector<SelectOption>> options(columns.size());
  std::optional<std::string> group_by;
  for (size_t c = 0; c < columns.size(); ++c) {
    DbColumn column{new_uuid(), std::string(page_id), columns[c].name,        columns[c].type,
                    {},         c == 0 ? 240 : 175,   static_cast<int64_t>(c)};
    for (size_t o = 0; o < columns[c].labels.size(); ++o) {
      const std::string& label = columns[c].labels[o];
      column.options.push_back({new_uuid(), label, option_colour(columns[c].type, label, o)});
    }
    if (!group_by && (column.col_type == "select" || column.col_type == "status"))
      group_by = column.id;
    TRY_STATUS(insert_db_column(conn, page_id, column));
    ids.push_back(column.id);
    // Moved out only after the insert has read them; ids[c] and options[c] stay in step with
    // columns[c].
    options[c] = std::move(column.options);
  }
  Statement meta = TRY(conn.prepare(
      "INSERT INTO db_meta (page_id, active_view, group_by_col_id) VALUES (?1, 'table', ?2)"));
  meta.bind(1, page_id).bind(2, group_by);
  TRY_STATUS(meta.run());

  Statement insert_row = TRY(conn.prepare(
      "INSERT INTO db_rows (id, page_id, cells_json, linked_page_id, sort_order, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, NULL, ?4, ?5, ?5)"));
  for (size_t l = 1; l < lines.size(); ++l) {
    Json cells = Json::object();
    for (size_t c = 0; c < columns.size(); ++c) {
      std::string_view cell = c < lines[l].size() ? std::string_view(lines[l][c]) : "";
      cells[ids[c]] = cell_value(columns[c], options[c], cell);
    }
    const std::string row_id = new_uuid();
    // One statement serves all rows, and SQLite takes new values only once it has been reset.
    insert_row.reset();
    insert_row.bind(1, row_id)
        .bind(2, page_id)
        .bind(3, to_json_text(cells))
        .bind(4, static_cast<int64_t>(l - 1))
        .bind(5, now);
    TRY_STATUS(insert_row.run());
    const std::string title = cells[ids[0]].get<std::string>();
    // emplace keeps the first of several rows with the same title; the later ones are stored but
    // not in the map.
    if (!title.empty()) titles.emplace(to_lower(title), row_id);
  }
  return titles;
}

}  // namespace quirlo
