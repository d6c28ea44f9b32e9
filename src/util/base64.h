// Base64 in the standard alphabet (RFC 4648), with "=" padding.
#pragma once

#include <string>
#include <string_view>

namespace quirlo {

std::string encode_base64(std::string_view bytes);

}  // namespace quirlo
