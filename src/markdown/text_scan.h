// Byte-level text helpers of the Markdown conversions. Case rules are ASCII-only, so a position
// found while ignoring case indexes the unchanged text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/unicode.h"

namespace quirlo::markdown {

inline constexpr size_t kNotFound = std::string_view::npos;

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alnum(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

using quirlo::ascii_lower;
using quirlo::ascii_upper;
bool equals_ignore_case(std::string_view text, std::string_view lower);
bool starts_with_ignore_case(std::string_view text, std::string_view lower_prefix);
// First position at or after `from` where `lower_needle` matches ignoring ASCII case.
size_t find_ignore_case(std::string_view text, std::string_view lower_needle, size_t from = 0);

std::string replace_all(std::string_view text, std::string_view from, std::string_view to);
// Text as a Markdown reader shows it: "&" and "<" as entities.
std::string escape_markdown_text(std::string_view text);
// Text that a CommonMark reader and this program's reader both read as typed: a "<" that would
// open a tag, comment or declaration becomes "&lt;", an "&" that would start an entity "&amp;".
std::string escape_markup_openings(std::string_view text);
// Text this program's reader reads as typed: only an "&" before "lt;" or "amp;" is escaped.
std::string escape_read_entities(std::string_view text);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
// The pieces between separators; n separators give n + 1 pieces.
std::vector<std::string_view> split(std::string_view text, char separator);

// True when the text begins with a character of the Unicode White_Space set.
bool starts_with_white_space(std::string_view text);
// A word that holds no ASCII letter or digit and no CJK ideograph (U+4E00 to U+9FFF) reads as
// an icon, such as an emoji in front of a title.
bool is_icon_word(std::string_view word);

// Repeated forward searches for one needle over one text. A scan that moves forward and keeps
// failing would otherwise rescan the same tail every time; the last answer is reused while the
// query position stays inside the stretch already known to hold no match.
class ForwardSearch {
 public:
  ForwardSearch(std::string_view text, std::string needle, bool ignore_case = false)
      : text_(text), needle_(std::move(needle)), ignore_case_(ignore_case) {}
  size_t next(size_t from);

 private:
  std::string_view text_;
  std::string needle_;
  bool ignore_case_;
  size_t searched_from_ = kNotFound;
  size_t found_at_ = kNotFound;
};

}  // namespace quirlo::markdown
