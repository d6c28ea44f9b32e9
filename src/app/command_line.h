// The program's options. Each is one word ("--name" or "--name=value"), so every other argument
// keeps the launch-file rules: an argument starting with "-" is never a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"

namespace quirlo {

struct CommandLine {
  bool serve = false;
  int port = 0;                                   // with serve: 0 means any free port
  std::optional<std::filesystem::path> base_dir;  // absolute
  bool help = false;
  bool version = false;
  std::vector<std::string> arguments;  // the rest, in order, for the launch file list
};

// `arguments` excludes the program path. Unknown options are passed on with the other
// arguments (and then ignored); a known option with a bad value is an error.
Result<CommandLine> parse_command_line(const std::vector<std::string>& arguments);

std::string usage_text();
inline constexpr const char* kVersionText = "quirlo 0.8.32";

}  // namespace quirlo
