// libFuzzer target for the text codecs: any bytes, with or without a requested encoding, decode
// to valid UTF-8 without faults, and what the encoder writes for that text reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "markdown/text_encoding.h"
#include "util/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quirlo;
  if (size == 0) return 0;
  // The first byte picks the requested encoding; the rest is the content.
  const uint8_t choice = data[0] % (kEncodingNames.size() + 1);
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  DecodedText decoded = choice == kEncodingNames.size()
                            ? decode_text_bytes(bytes)
                            : decode_text_bytes(bytes, kEncodingNames[choice]);
  if (!is_valid_utf8(decoded.text)) __builtin_trap();

  Result<std::string> encoded = encode_text(decoded.text, decoded.encoding);
  if (!encoded.ok()) return 0;  // GBK cannot hold everything
  // The private-use characters that GB18030-2022 moved save to the codes of their new readings.
  bool private_use = false;
  for (char32_t c : to_code_points(decoded.text)) private_use |= c >= 0xE000 && c <= 0xF8FF;
  if (!private_use && decode_text_bytes(*encoded, decoded.encoding).text != decoded.text) {
    __builtin_trap();
  }
  return 0;
}
