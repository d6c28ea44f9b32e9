// The gb18030 and GBK codecs as the WHATWG Encoding Standard defines them. Both share one decoder
// (which also reads the single byte 0x80 as "€" and the four-byte forms); the GBK encoder writes
// "€" as 0x80 and never writes four-byte forms.
#pragma once

#include <string>
#include <string_view>

namespace quirlo {

// Text decoded from bytes in a legacy or UTF-16 encoding.
struct DecodedBytes {
  std::string text;         // UTF-8
  bool had_errors = false;  // some input became U+FFFD
};

DecodedBytes decode_gb18030(std::string_view bytes);

// The encoded bytes, or false when the text holds a character the encoding cannot represent.
bool encode_gb18030(std::string_view text, bool is_gbk, std::string& out);

}  // namespace quirlo
