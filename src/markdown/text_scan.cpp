/*
 * Small text helpers for Markdown: ASCII case-insensitive comparison and search, escaping of "&"
 * and "<" at three levels of strictness, joining and splitting, and a search that remembers its
 * last answer. The case-insensitive functions lower only the text, so the other argument must
 * already be in lower case.
 */
#include "markdown/text_scan.h"

#include "util/unicode.h"

namespace quirlo::markdown {

bool equals_ignore_case(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && starts_with_ignore_case(text, lower);
}

bool starts_with_ignore_case(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); ++i)
    if (ascii_lower(text[i]) != lower_prefix[i]) return false;
  return true;
}

size_t find_ignore_case(std::string_view text, std::string_view lower_needle, size_t from) {
  if (lower_needle.empty()) return from <= text.size() ? from : kNotFound;
  const char first = lower_needle[0];
  for (size_t i = from; i + lower_needle.size() <= text.size(); ++i) {
    // The first character is compared before the full prefix, which spares most positions the
    // longer comparison.
    if (ascii_lower(text[i]) == first && starts_with_ignore_case(text.substr(i), lower_needle))
      return i;
  }
  return kNotFound;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  // The search goes on behind the match in the source, so inserted text is never searched again.
  // The searched string must not be empty, since its length is what moves the position forward.
  for (size_t hit = text.find(from); hit != kNotFound; hit = text.find(from, pos)) {
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text, pos);
  return out;
}

std::string escape_markdown_text(std::string_view text) {
  if (text.find_first_of("&<") == kNotFound) return std::string(text);
  // "&" has to go first: the other way round, the "&lt;" made from "<" would turn into "&amp;lt;".
  return replace_all(replace_all(text, "&", "&amp;"), "<", "&lt;");
}

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "name;", "#123;" or "#x1F;": what follows an "&" that starts an entity.
bool starts_entity(std::string_view rest) {
  size_t length = rest.starts_with('#') ? 1 : 0;
  const size_t name_start = length;
  while (length < rest.size() && is_ascii_alnum(rest[length])) ++length;
  // At least one letter or digit and a closing ";" are required, so "&;" and "a & b" start no
  // entity.
  return length > name_start && length < rest.size() && rest[length] == ';';
}

bool starts_read_entity(std::string_view rest) {
  return rest.starts_with("lt;") || rest.starts_with("amp;");
}

// Asks the predicate about every "&" and "<", handing it the character and the text behind it,
// which is empty at the end.
template <typename Escapes>
std::string escape_where(std::string_view text, Escapes escapes) {
  if (text.find_first_of("&<") == kNotFound) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<' && escapes(text[i], text.substr(i + 1))) {
      out += "&lt;";
    } else if (text[i] == '&' && escapes(text[i], text.substr(i + 1))) {
      out += "&amp;";
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// Escapes only what could open markup: "<b>" becomes "&lt;b>", while "a < b" stays as it is.
std::string escape_markup_openings(std::string_view text) {
  return escape_where(text, [](char c, std::string_view rest) {
    if (c == '&') return starts_entity(rest);
    const char next = rest.empty() ? '\0' : rest.front();
    return is_ascii_letter(next) || next == '/' || next == '!' || next == '?';
  });
}

std::string escape_read_entities(std::string_view text) {
  return escape_where(
      text, [](char c, std::string_view rest) { return c == '&' && starts_read_entity(rest); });
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

// Empty pieces are kept: "a,,b" gives three and an empty text gives one. The pieces point into the
// text, which has to outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t hit = text.find(separator); hit != kNotFound; hit = text.find(separator, start)) {
    pieces.push_back(text.substr(start, hit - start));
    start = hit + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

bool starts_with_white_space(std::string_view text) {
  std::string_view first = text.substr(0, 4);  // one code point is at most four bytes
  return !first.empty() && trim_white_space_start(first).size() != first.size();
}

// False as soon as an ASCII letter or digit or a character from U+4E00 to U+9FFF appears; an empty
// word gives true.
bool is_icon_word(std::string_view word) {
  for (char32_t c : to_code_points(word)) {
    if (c < 0x80 && is_ascii_alnum(static_cast<char>(c))) return false;
    if (c >= 0x4E00 && c <= 0x9FFF) return false;
  }
  return true;
}

size_t ForwardSearch::next(size_t from) {
  // Nothing matched between searched_from_ and found_at_, so any query inside that stretch has
  // the same answer.
  bool known = searched_from_ != kNotFound && from >= searched_from_ &&
               (found_at_ == kNotFound || from <= found_at_);
  // After a search from 5 that found 20, queries from 5 to 20 reuse the answer, and 21 or 4 search
  // again. If nothing was found from 5, every later start is answered without a search.
  if (!known) {
    searched_from_ = from;
    found_at_ = ignore_case_ ? find_ignore_case(text_, needle_, from) : text_.find(needle_, from);
  }
  return found_at_;
}

}  // namespace quirlo::markdown
