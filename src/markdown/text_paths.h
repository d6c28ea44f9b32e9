// Path texts from the page, dialogs and the command line, and what their names say about the
// files: extensions, text files, Markdown files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/paths.h"

namespace quirlo {

// White space trimmed, double quotes stripped at both ends, trailing "/" removed ("/" stays);
// "" for a relative path or one holding a NUL byte.
inline std::string clean_path_argument(std::string_view text) {
  return absolute_path_argument(text);
}

// The last component of a path: trailing "/" and "." components do not count; none for a path
// ending in "..", for "/" and for an empty path.
std::optional<std::string_view> path_file_name(std::string_view path);

// The ASCII-lower-cased text after the last dot of the last component ("" when there is none,
// when the only dot starts the name, or when the extension is not UTF-8).
std::string lowercase_extension(std::string_view path);

// True for no extension (".gitignore", "Makefile") and for the known text-file extensions.
bool is_text_file_extension(std::string_view path);
// The same, and also true for the Markdown extensions and "txt".
bool is_text_file_path(std::string_view path);
// md, mkd, mdown or markdown in any letter case.
bool is_markdown_extension(std::string_view path);

}  // namespace quirlo
