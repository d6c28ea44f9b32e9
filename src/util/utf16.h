// The UTF-16 decoder of the WHATWG Encoding Standard.
#pragma once

#include <string>
#include <string_view>

#include "util/gb18030.h"

namespace quirlo {

// Unpaired surrogates and a trailing odd byte become U+FFFD. No byte-order mark is looked for.
DecodedBytes decode_utf16(std::string_view bytes, bool little_endian);

}  // namespace quirlo
