/*
 * Makes identifiers and hex text from OpenSSL's random bytes. Everything passes through
 * fill_random, which either fills the whole buffer or ends the process, so callers have no failure
 * to handle. UUIDs then get their fixed bits set, are written as hex and, where wanted,
 * hyphenated.
 */
#include "util/random.h"

#include <openssl/rand.h>
#include <algorithm>
#include <cstdlib>

namespace quirlo {
namespace {

void fill_random(unsigned char* out, size_t n) {
  // Without a working random source identifiers could collide; stop rather than go on.
  constexpr size_t kChunk = size_t{1} << 20;
  // RAND_bytes takes its count as an int, so large requests go in chunks; the last one is only as
  // long as what remains.
  for (size_t at = 0; at < n; at += kChunk) {
    if (RAND_bytes(out + at, static_cast<int>(std::min(kChunk, n - at))) != 1) std::abort();
  }
}

std::string hex(const unsigned char* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    // High half first: byte 0x4b gives "4b".
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Sets the version and variant bits of 16 random bytes.
std::string uuid_simple_from(unsigned char* b) {
  // Keeps the low four bits and sets the high ones to 4: 0xab becomes 0x4b.
  b[6] = (b[6] & 0x0f) | 0x40;
  // Sets the top two bits to 10, so this byte's first hex digit is 8, 9, a or b.
  b[8] = (b[8] & 0x3f) | 0x80;
  return hex(b, 16);
}

std::string hyphenated(const std::string& s) {
  return s.substr(0, 8) + "-" + s.substr(8, 4) + "-" + s.substr(12, 4) + "-" + s.substr(16, 4) +
         "-" + s.substr(20);
}

}  // namespace

std::string new_uuid_simple() {
  unsigned char b[16];
  fill_random(b, sizeof b);
  return uuid_simple_from(b);
}

std::string new_uuid() { return hyphenated(new_uuid_simple()); }

std::vector<std::string> new_uuids(size_t n) {
  std::vector<unsigned char> bytes(n * 16);
  fill_random(bytes.data(), bytes.size());
  std::vector<std::string> out;
  out.reserve(n);
  // Each identifier owns its own 16 bytes, changed in place.
  for (size_t i = 0; i < n; ++i) out.push_back(hyphenated(uuid_simple_from(&bytes[i * 16])));
  return out;
}

std::string random_hex(size_t bytes) {
  std::string buf(bytes, '\0');
  fill_random(reinterpret_cast<unsigned char*>(buf.data()), bytes);
  return hex(reinterpret_cast<const unsigned char*>(buf.data()), bytes);
}

}  // namespace quirlo
