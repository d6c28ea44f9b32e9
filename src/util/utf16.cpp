#include "util/utf16.h"

#include <cstdint>

#include "util/unicode.h"

namespace quirlo {

DecodedBytes decode_utf16(std::string_view bytes, bool little_endian) {
  DecodedBytes out;
  out.text.reserve(bytes.size());
  auto error = [&out] {
    append_utf8(out.text, 0xFFFD);
    out.had_errors = true;
  };
  char32_t lead_surrogate = 0;
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    auto low = static_cast<uint8_t>(bytes[little_endian ? i : i + 1]);
    auto high = static_cast<uint8_t>(bytes[little_endian ? i + 1 : i]);
    char32_t unit = static_cast<char32_t>(high) << 8 | low;
    if (lead_surrogate != 0) {
      char32_t lead = lead_surrogate;
      lead_surrogate = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        append_utf8(out.text, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      error();  // the unit itself is read again below
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      error();
    } else {
      append_utf8(out.text, unit);
    }
  }
  // A leftover byte and a pending lead surrogate end the input as one error.
  if (i < bytes.size() || lead_surrogate != 0) error();
  return out;
}

}  // namespace quirlo
