// Percent-escapes in addresses and file URLs.
#pragma once

#include <string>
#include <string_view>

namespace quirlo {

// "%" and two hex digits (either case) become that byte; an incomplete or invalid escape stays
// as written. The result is bytes: decode them as UTF-8 where text is wanted.
std::string percent_decode(std::string_view text);

}  // namespace quirlo
