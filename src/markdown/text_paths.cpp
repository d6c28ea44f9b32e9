/*
 * Classifies files by the text of their path alone, without touching the disk. Every question goes
 * through the same steps: the last real component is found, its extension is cut off and
 * lower-cased, and the result is looked up in a fixed list.
 */
#include "markdown/text_paths.h"

#include <algorithm>
#include <array>

#include "util/unicode.h"

namespace quirlo {
namespace {

// Entries must be lower case, as they are compared exactly with a lower-cased extension. The count
// has to grow with the list: too small a number does not compile, too large a one leaves empty
// entries.
constexpr std::array<std::string_view, 74> kTextFileExtensions = {
    "txt",        "text",     "log",   "csv",  "tsv", "json",  "jsonc",     "json5",
    "xml",        "yaml",     "yml",   "toml", "ini", "cfg",   "conf",      "config",
    "properties", "env",      "html",  "htm",  "css", "scss",  "sass",      "less",
    "js",         "mjs",      "cjs",   "jsx",  "ts",  "tsx",   "vue",       "svelte",
    "py",         "pyw",      "java",  "kt",   "kts", "go",    "rs",        "c",
    "h",          "cpp",      "cc",    "hpp",  "cs",  "php",   "rb",        "swift",
    "dart",       "lua",      "pl",    "r",    "m",   "scala", "sql",       "sh",
    "bash",       "zsh",      "bat",   "cmd",  "ps1", "psm1",  "gradle",    "groovy",
    "dockerfile", "makefile", "cmake", "nfo",  "srt", "vtt",   "gitignore", "editorconfig",
    "rst",        "tex",
};

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::optional<std::string_view> path_file_name(std::string_view path) {
  // Walk the components from the end, skipping empty ones (repeated or trailing "/") and "."
  // ones, as a path's component list does.
  while (!path.empty()) {
    size_t slash = path.find_last_of('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == ".") {
      if (slash == std::string_view::npos) return std::nullopt;  // the path "." itself
      // Drops the last "/" and what follows, so the path shrinks every turn: "/notes/x.txt/."
      // becomes "/notes/x.txt" and yields "x.txt", while "/" becomes empty and ends the loop.
      path = path.substr(0, slash);
      continue;
    }
    if (last == "..") return std::nullopt;
    return last;
  }
  return std::nullopt;
}

std::string lowercase_extension(std::string_view path) {
  std::optional<std::string_view> name = path_file_name(path);
  if (!name) return "";
  size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  std::string_view extension = name->substr(dot + 1);
  if (!is_valid_utf8(extension)) return "";
  std::string lower(extension);
  // Only the bytes A to Z change, so multi-byte characters stay intact and the locale has no
  // influence.
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool is_text_file_extension(std::string_view path) {
  std::string extension = lowercase_extension(path);
  // An empty extension also stands for a name ending in a dot, one with an extension that is not
  // UTF-8, and a path without a name; all of them count as text.
  return extension.empty() || contains(kTextFileExtensions, extension);
}

bool is_text_file_path(std::string_view path) {
  static constexpr std::array<std::string_view, 5> kAlwaysText = {"md", "mkd", "txt", "mdown",
                                                                  "markdown"};
  return contains(kAlwaysText, lowercase_extension(path)) || is_text_file_extension(path);
}

bool is_markdown_extension(std::string_view path) {
  static constexpr std::array<std::string_view, 4> kMarkdown = {"md", "mkd", "mdown", "markdown"};
  return contains(kMarkdown, lowercase_extension(path));
}

}  // namespace quirlo
