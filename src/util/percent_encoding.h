// Percent-escapes in addresses and file URLs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quirlo {

// The value of a hexadecimal digit of either case, as escapes spell bytes and characters; -1 for
// any other character.
int hex_digit_value(char c);

// "%" and two hex digits (either case) become that byte; an incomplete or invalid escape stays
// as written. The result is bytes: decode them as UTF-8 where text is wanted.
std::string percent_decode(std::string_view text);

// "file://" URLs (scheme in any case) as local paths: percent escapes decoded, a "localhost"
// host dropped, any other host kept as the first folder. Absent when the text is no file URL.
std::optional<std::string> file_url_to_path(std::string_view text);

}  // namespace quirlo
