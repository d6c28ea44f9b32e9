// Base64 in the standard alphabet (RFC 4648), with "=" padding.
#pragma once

#include <string>
#include <string_view>

#include "util/error.h"

namespace quirlo {

std::string encode_base64(std::string_view bytes);

// Whether the text must carry its "=" padding exactly as RFC 4648 puts it, or carry none.
enum class Padding { required, absent };

// Strict decoding: any other character, a wrong length or padding, or non-zero bits left over
// in the last character is a Base64 error.
Result<std::string> decode_base64(std::string_view text, Padding padding);

}  // namespace quirlo
