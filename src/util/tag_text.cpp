/*
 * Picks "#tag" marks out of text in one left-to-right scan over code points, so that characters,
 * not bytes, are tested and counted. A "#" counts at the start of the text or after a character
 * that is neither alphanumeric nor a blocking one. The run behind it is trimmed, judged by
 * keeps_body and encoded back to UTF-8, and repeats are dropped by their lower-case form.
 */
#include "util/tag_text.h"

#include <algorithm>
#include <unordered_set>

#include "util/unicode.h"

namespace quirlo {
namespace {

// Characters that glue a "#" to what comes before it: URLs, paths, e-mail and the like.
bool blocks_tag_start(char32_t c) {
  switch (c) {
    case U'#':
    case U'&':
    case U'-':
    case U'.':
    case U'/':
    case U':':
    case U'=':
    case U'?':
    case U'@':
    case U'_':
    case U'\\':
      return true;
    default:
      return false;
  }
}

bool starts_tag_after(char32_t previous) {
  if (is_white_space(previous)) return true;
  return !is_alphanumeric(previous) && !blocks_tag_start(previous);
}

bool is_tag_character(char32_t c) {
  return is_alphanumeric(c) || c == U'_' || c == U'-' || c == U'/';
}

// Also true for an empty body, which keeps_body has refused before it asks.
bool only_ascii_digits(std::u32string_view body) {
  return std::all_of(body.begin(), body.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
}

bool keeps_body(std::u32string_view body) {
  if (body.empty() || body.size() > kMaxTagLength) return false;
  if (body.front() == U'/' || body.find(U"//") != std::u32string_view::npos) return false;
  return !only_ascii_digits(body);
}

}  // namespace

std::vector<std::string> extract_tags(std::string_view text) {
  const std::u32string points = to_code_points(text);
  std::vector<std::string> tags;
  std::unordered_set<std::string> seen;
  size_t i = 0;
  while (i < points.size()) {
    if (points[i] != U'#' || (i > 0 && !starts_tag_after(points[i - 1]))) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < points.size() && is_tag_character(points[end])) ++end;
    // Trimming comes before judging, so "#12/" is refused as the digits "12"; the scan still
    // resumes at `end`, past the trimmed characters.
    std::u32string_view body(points.data() + i + 1, end - i - 1);
    while (!body.empty() && (body.back() == U'/' || body.back() == U'-')) body.remove_suffix(1);
    i = end;
    if (!keeps_body(body)) continue;
    std::string tag = from_code_points(body);
    // Only the lookup key is lowered: "#Work #work" gives "Work".
    if (seen.insert(to_lower(tag)).second) tags.push_back(std::move(tag));
  }
  return tags;
}

}  // namespace quirlo
