// The one text form in which paths are stored, compared and answered.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quirlo {

// Trims white space, then strips double quotes at both ends (repeatedly), then every
// trailing "/" unless the whole text is "/".
std::string normalize_path_text(std::string_view text);
// A NUL byte would cut a path short at the system call, so a path holding one is refused.
inline bool has_nul_byte(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}
// A file command's path argument, normalised; "" when it is not absolute or holds a NUL byte,
// so that the command answers its own path error rather than act beside the working folder or
// on a path cut short at the NUL. Every path argument of a file command passes through here.
std::string absolute_path_argument(std::string_view text);
// A platform path as text (invalid UTF-8 replaced), normalised.
std::string path_text(const std::filesystem::path& path);
// Byte-equal after normalising; letter case counts.
bool same_path(std::string_view a, std::string_view b);
// Normalised and lower-cased: equal keys name the same storage location in any letter case.
std::string path_compare_key(const std::filesystem::path& path);

}  // namespace quirlo
