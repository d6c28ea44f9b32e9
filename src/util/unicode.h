// Unicode text rules (ICU): white space, case mapping, code points, lossy UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quirlo {

// U+FFFD in UTF-8: what a byte that did not decode became.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// The Unicode White_Space property (includes U+3000).
bool is_white_space(char32_t c);
// Unicode Alphabetic, or a number (general categories Nd, Nl, No).
bool is_alphanumeric(char32_t c);
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

// Full (not simple) lower-case mapping, locale independent.
std::string to_lower(std::string_view text);
// Only the letters A-Z (or a-z) change; for names whose rules are ASCII-only.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

// Code points of valid UTF-8 text (invalid bytes become U+FFFD).
std::u32string to_code_points(std::string_view text);
std::string from_code_points(std::u32string_view points);
void append_utf8(std::string& out, char32_t c);
size_t count_code_points(std::string_view text);

// The byte length of the grapheme cluster the text starts with when that cluster is one emoji
// shown as a picture (an Emoji_Presentation character, or an emoji made so by U+FE0F or a
// keycap); 0 otherwise.
size_t leading_emoji_length(std::string_view text);

// Text lower-cased one character at a time, with the index of the character each lower-case one
// came from: full lower-casing may change the length ("İ" becomes two characters), so a position
// found in the lowered text is mapped back through `origin`.
struct LoweredText {
  std::u32string chars;
  std::vector<size_t> origin;
};
LoweredText lower_each(std::u32string_view chars);
// Whether lower-casing valid UTF-8 text one character at a time changes only the letters A-Z, so
// its ASCII lower case is its lower case, character for character (false for invalid bytes).
bool lowers_only_ascii(std::string_view text);

}  // namespace quirlo
