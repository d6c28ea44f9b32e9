/*
 * Turns the argument list into a CommandLine in one pass: exact words and "--name=" prefixes set
 * fields, and whatever matches neither is kept in order. Values go through parse_port or
 * parse_base_dir, whose first error ends the pass and becomes the result, so a caller gets either
 * a complete CommandLine or an error.
 */
#include "app/command_line.h"

#include <string_view>

namespace quirlo {
namespace fs = std::filesystem;

namespace {

Result<int> parse_port(std::string_view text) {
  // Five characters at most keep the sum below within 99999, so it cannot overflow an int before
  // the range check. Leading zeros count towards the five: "00080" gives 80, "000080" is refused.
  if (text.empty() || text.size() > 5)
    return AppError::plain("invalid port \"" + std::string(text) + "\"");
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return AppError::plain("invalid port \"" + std::string(text) + "\"");
    port = port * 10 + (c - '0');
  }
  if (port > 65535) return AppError::plain("invalid port \"" + std::string(text) + "\"");
  return port;
}

Result<fs::path> parse_base_dir(std::string_view text) {
  if (text.empty()) return AppError::plain("--base-dir needs a folder: --base-dir=DIR");
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(text), ec);
  if (ec)
    return AppError::plain("cannot resolve --base-dir=" + std::string(text) + ": " + ec.message());
  // Works on the text alone, so the folder need not exist and symbolic links stay unresolved:
  // "/srv/q/../notes" becomes "/srv/notes".
  return absolute.lexically_normal();
}

}  // namespace

Result<CommandLine> parse_command_line(const std::vector<std::string>& arguments) {
  CommandLine line;
  for (const std::string& argument : arguments) {
    std::string_view text = argument;
    if (text == "--serve") {
      // Leaves port as it is: "--serve=8080 --serve" still ends with 8080.
      line.serve = true;
    } else if (text.starts_with("--serve=")) {
      line.serve = true;
      line.port = TRY(parse_port(text.substr(8)));
    } else if (text == "--base-dir") {
      return AppError::plain("--base-dir needs a folder: --base-dir=DIR");
    } else if (text.starts_with("--base-dir=")) {
      line.base_dir = TRY(parse_base_dir(text.substr(11)));
    } else if (text == "--help") {
      line.help = true;
    } else if (text == "--version") {
      line.version = true;
    } else {
      line.arguments.push_back(argument);
    }
  }
  return line;
}

std::string usage_text() {
  return "usage: quirlo [--serve[=PORT]] [--base-dir=DIR] [--help] [--version] [FILE ...]\n"
         "\n"
         "  --serve[=PORT]  no window: serve the interface on 127.0.0.1 (any free port when\n"
         "                  PORT is 0 or absent) and print its address on the first line\n"
         "  --base-dir=DIR  the folder that holds quirlo-config.json and, by default,\n"
         "                  Quirlo-data (default: the program's folder when it is a writable\n"
         "                  portable copy, else the per-user data folder)\n"
         "  --help          this text\n"
         "  --version       the version\n"
         "  FILE            files or file:// URLs to open; a running Quirlo receives them\n";
}

}  // namespace quirlo
