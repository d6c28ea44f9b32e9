// A row of a Markdown table as the writer prints it.
#pragma once

#include <string>
#include <vector>

namespace quirlo::markdown {

// "| a | b |"; the cells are already escaped.
std::string table_row(const std::vector<std::string>& cells);

}  // namespace quirlo::markdown
