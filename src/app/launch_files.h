// The files named on the command line: which of the arguments the program opens at launch.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/percent_encoding.h"

namespace quirlo {

// The arguments (without the program path) that name existing regular files, as canonical
// absolute path texts, each once, in order. Quotes around an argument are removed; arguments
// starting with "-" are never files. Relative paths are joined to `working_dir` when it is known.
std::vector<std::string> launch_file_list(const std::vector<std::string>& arguments,
                                          const std::optional<std::filesystem::path>& working_dir);

}  // namespace quirlo
