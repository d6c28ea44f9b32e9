// Character encodings as web pages name them: the WHATWG Encoding Standard's label table and its
// decode with byte-order-mark sniffing. Malformed input becomes U+FFFD; decoding never fails.
#pragma once

#include <string>
#include <string_view>

#include "util/gb18030.h"

namespace quirlo {

// The encoding's canonical name ("windows-1252", "GBK", "UTF-16LE", ...), or empty when the label
// names none. ASCII white space around it and ASCII case do not matter.
std::string_view encoding_for_label(std::string_view label);

// The bytes as UTF-8 text in the named encoding (a canonical name; empty or unknown is UTF-8),
// unless they begin with a byte-order mark, which wins and is dropped.
std::string decode_web_bytes(std::string_view bytes, std::string_view encoding);

// The same without looking for a byte-order mark, telling whether some input became U+FFFD.
DecodedBytes decode_web_bytes_unmarked(std::string_view bytes, std::string_view encoding);

// The text in the named encoding (a canonical name other than UTF-8, UTF-16, GBK and gb18030),
// or false when it holds a character the encoding cannot write or the encoding is unknown.
// What is written decodes back to the text.
bool encode_web_text(std::string_view text, std::string_view encoding, std::string& out);

}  // namespace quirlo
