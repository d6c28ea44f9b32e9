/*
 * Converts bytes to standard padded Base64 through OpenSSL and back through a strict decoder of
 * its own. Decoding strips the padding, maps each character to six bits and shifts them through a
 * small accumulator that gives up a byte whenever eight are pending. Failures return as Base64
 * errors, never partial output.
 */
#include "util/base64.h"

#include <openssl/evp.h>

namespace quirlo {
namespace {

int symbol_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

AppError base64_error(std::string message) { return {ErrorKind::Base64, std::move(message)}; }

}  // namespace

std::string encode_base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  // EVP_EncodeBlock writes a final NUL, which the string's own terminator absorbs.
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(written));
  return out;
}

Result<std::string> decode_base64(std::string_view text, Padding padding) {
  std::string_view symbols = text;
  if (padding == Padding::required) {
    if (text.size() % 4 != 0) return base64_error("Invalid padding");
    size_t pads = 0;
    while (pads < 2 && !symbols.empty() && symbols.back() == '=') {
      symbols.remove_suffix(1);
      ++pads;
    }
  }
  // One symbol past a group of four holds six bits, too few for a byte. Two or three left over
  // give one or two bytes.
  if (symbols.size() % 4 == 1) return base64_error("Invalid input length");

  std::string out;
  out.reserve(symbols.size() / 4 * 3 + 2);
  uint32_t buffer = 0;
  int bits = 0;
  for (size_t i = 0; i < symbols.size(); ++i) {
    int value = symbol_value(symbols[i]);
    if (value < 0) return base64_error("Invalid symbol at offset " + std::to_string(i));
    buffer = (buffer << 6) | static_cast<uint32_t>(value);
    bits += 6;
    // For "aGk" the values 26, 6, 36 give 1670 >> 4 = 104 'h', then 105 'i', with two zero bits
    // left.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  // Leftover bits must be zero, so each byte string has exactly one encoding.
  if ((buffer & ((1u << bits) - 1)) != 0) {
    return base64_error("Invalid last symbol at offset " + std::to_string(symbols.size() - 1));
  }
  return out;
}

}  // namespace quirlo
