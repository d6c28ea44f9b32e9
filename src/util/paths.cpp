/*
 * Brings path text to one normal form. The absolute-path check, the comparison and the compare key
 * all go through normalize_path_text, so a change there moves them all.
 */
#include "util/paths.h"

#include "util/unicode.h"

namespace quirlo {

std::string normalize_path_text(std::string_view text) {
  std::string_view s = trim_white_space(text);
  while (!s.empty() && (s.front() == '"' || s.back() == '"')) {
    if (s.front() == '"') s.remove_prefix(1);
    // The strip above may have emptied the view, as with a lone quote, and back() needs at least
    // one character.
    if (!s.empty() && s.back() == '"') s.remove_suffix(1);
  }
  // A lone "/" survives, but "///" loses every slash and becomes empty.
  if (s.size() > 1) {
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  }
  return std::string(s);
}

std::string absolute_path_argument(std::string_view text) {
  std::string cleaned = normalize_path_text(text);
  if (has_nul_byte(cleaned) || !cleaned.starts_with('/')) return {};
  return cleaned;
}

std::string path_text(const std::filesystem::path& path) {
  return normalize_path_text(lossy_utf8(path.native()));
}

bool same_path(std::string_view a, std::string_view b) {
  return normalize_path_text(a) == normalize_path_text(b);
}

std::string path_compare_key(const std::filesystem::path& path) {
  return to_lower(path_text(path));
}

}  // namespace quirlo
