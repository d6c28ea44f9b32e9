#include "util/spreadsheet_cells.h"

#include <charconv>
#include <cmath>

namespace quirlo {
namespace {

// A number like "-12", "+3.5" or "1e-3": a spreadsheet reads it as the number it is.
bool is_plain_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  double number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(number);
}

// Apostrophes already in front are the cell's own text: what follows them decides, so that a
// cell "'=x" is written "''=x" and reads back as itself.
bool needs_guard(std::string_view text) {
  const size_t start = text.find_first_not_of('\'');
  if (start == std::string_view::npos) return false;
  const std::string_view rest = text.substr(start);
  return std::string_view("=+-@\t\r").find(rest.front()) != std::string_view::npos &&
         !is_plain_number(rest);
}

}  // namespace

std::string guard_spreadsheet_cell(std::string_view cell) {
  return needs_guard(cell) ? "'" + std::string(cell) : std::string(cell);
}

std::string unguard_spreadsheet_cell(std::string_view cell) {
  if (cell.starts_with('\'') && needs_guard(cell.substr(1))) cell.remove_prefix(1);
  return std::string(cell);
}

}  // namespace quirlo
