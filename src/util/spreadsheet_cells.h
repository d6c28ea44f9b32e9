// Cells written to CSV tables for spreadsheets, which run a cell that starts like a formula.
#pragma once

#include <string>
#include <string_view>

namespace quirlo {

// The cell behind an apostrophe, which spreadsheets hide and read as "text follows", when it
// starts like a formula (= + - @ tab or carriage return) and is no plain number. A cell that
// starts with apostrophes before such a character gets one more, so that the guard can always
// be told from the cell's own text.
std::string guard_spreadsheet_cell(std::string_view cell);

// The cell as it was before `guard_spreadsheet_cell`: exactly the apostrophe that adds is taken
// off; any other text is left as it is.
std::string unguard_spreadsheet_cell(std::string_view cell);

}  // namespace quirlo
