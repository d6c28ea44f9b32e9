#include "util/random.h"

#include <openssl/rand.h>
#include <cstdlib>

namespace quirlo {
namespace {

void fill_random(unsigned char* out, size_t n) {
  // Without a working random source identifiers could collide; stop rather than go on.
  if (RAND_bytes(out, static_cast<int>(n)) != 1) std::abort();
}

std::string hex(const unsigned char* bytes, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace

std::string new_uuid_simple() {
  unsigned char b[16];
  fill_random(b, sizeof b);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  return hex(b, sizeof b);
}

std::string new_uuid() {
  std::string s = new_uuid_simple();
  return s.substr(0, 8) + "-" + s.substr(8, 4) + "-" + s.substr(12, 4) + "-" + s.substr(16, 4) +
         "-" + s.substr(20);
}

std::string random_hex(size_t bytes) {
  std::string buf(bytes, '\0');
  fill_random(reinterpret_cast<unsigned char*>(buf.data()), bytes);
  return hex(reinterpret_cast<const unsigned char*>(buf.data()), bytes);
}

}  // namespace quirlo
