// A hit's snippet (kb_snippet in hits.h): the window of its body around the first term found.
#include <string.h>

#include <algorithm>
#include <optional>

#include "kb/hits.h"
#include "util/unicode.h"

namespace quirlo {

namespace {

// The byte at which `count` characters from `at` end (or the end of the text).
size_t skip_chars(std::string_view text, size_t at, size_t count) {
  for (; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && count-- == 0) break;
  }
  return at;
}

// The window as kb_snippet cuts it, found without decoding the text where its lower case up to
// the match (the whole of it when a term is not found) is its ASCII lower case
// (lowers_only_ascii): positions in its bytes are then positions in the lowered text. For a long
// body, decoding and lowering it whole cost more than the rest of the hit. Nothing when the text
// needs decoding.
std::optional<std::string> undecoded_snippet(std::string_view trimmed,
                                             const std::vector<std::string>& terms, size_t width) {
  std::string lowered;
  std::optional<bool> whole_ascii;
  // The byte at which the match's character starts.
  std::optional<size_t> found;
  for (const std::string& term : terms) {
    const std::string_view word = trim_white_space(term);
    const std::string needle = lowers_only_ascii(word)
                                   ? ascii_lower(word)
                                   : from_code_points(lower_each(to_code_points(word)).chars);
    if (needle.empty()) continue;
    // A needle without lower-case letters, spaces or line breaks (a Han one) is found where the
    // text's own bytes are the lowered ones.
    const bool plain = std::none_of(needle.begin(), needle.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || c == ' ' || c == '\n';
    });
    if (!plain && lowered.empty()) {
      lowered.assign(trimmed);
      for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '\n') c = ' ';
      }
    }
    const std::string_view text = plain ? trimmed : std::string_view(lowered);
    // UTF-8 is matched at character boundaries only. memmem, as Han characters share their
    // first bytes: a search from each first byte compared at nearly every character.
    const auto* at =
        static_cast<const char*>(memmem(text.data(), text.size(), needle.data(), needle.size()));
    if (at == nullptr) {
      if (!whole_ascii) whole_ascii = lowers_only_ascii(trimmed);
      if (!*whole_ascii) return std::nullopt;
      continue;
    }
    const size_t offset = static_cast<size_t>(at - text.data());
    if (!lowers_only_ascii(trimmed.substr(0, offset + needle.size()))) return std::nullopt;
    found = offset;
    break;
  }
  if (!found) {
    if (!whole_ascii) whole_ascii = lowers_only_ascii(trimmed);
    if (!*whole_ascii) return std::nullopt;
  }
  // The window starts 28 characters before the match, found by walking back from it: the text
  // before it is not counted.
  size_t start = found.value_or(0);
  for (size_t back = 0; start > 0 && back < 28; ++back) {
    do {
      --start;
    } while (start > 0 && (static_cast<unsigned char>(trimmed[start]) & 0xC0) == 0x80);
  }
  const size_t stop = skip_chars(trimmed, start, width);
  std::string out = start > 0 ? "…" : "";
  out.append(trimmed.substr(start, stop - start));
  std::replace(out.begin(), out.end(), '\n', ' ');
  if (stop < trimmed.size()) out += "…";
  return out;
}

}  // namespace

std::string kb_snippet(std::string_view text, const std::vector<std::string>& terms, size_t width) {
  // A line break is white space and one byte: trimming first and replacing after in the UTF-8
  // gives what doing both on the characters gives, and a short body is never decoded.
  const std::string_view trimmed = trim_white_space(text);
  // Characters counted by their first bytes (the body was read as valid UTF-8), only as far as
  // the width.
  size_t count = 0;
  for (size_t at = 0; at < trimmed.size() && count <= width; ++at) {
    count += (static_cast<unsigned char>(trimmed[at]) & 0xC0) != 0x80;
  }
  if (count <= width) {
    std::string out(trimmed);
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
  }
  if (std::optional<std::string> cut = undecoded_snippet(trimmed, terms, width)) {
    return std::move(cut).value();
  }
  std::u32string chars = to_code_points(trimmed);
  std::replace(chars.begin(), chars.end(), U'\n', U' ');
  const std::u32string_view t = chars;
  const size_t n = t.size();
  // Positions are found in the lowered text and mapped back through `origin`, so a lower-case
  // form of another length never shifts the window.
  const LoweredText lowered = lower_each(t);
  std::optional<size_t> found;
  for (const std::string& term : terms) {
    const LoweredText needle = lower_each(to_code_points(trim_white_space(term)));
    if (needle.chars.empty() || needle.chars.size() > lowered.chars.size()) continue;
    size_t at = lowered.chars.find(needle.chars);
    if (at != std::u32string::npos) {
      found = lowered.origin[at];
      break;
    }
  }
  if (!found) return from_code_points(t.substr(0, width)) + "…";
  const size_t start = *found >= 28 ? *found - 28 : 0;
  const size_t stop = std::min(start + width, n);
  std::string out = start > 0 ? "…" : "";
  out += from_code_points(t.substr(start, stop - start));
  if (start + width < n) out += "…";
  return out;
}

}  // namespace quirlo
