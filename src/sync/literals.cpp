/*
 * Rebuilds scrambled texts by XORing each byte with the same position-dependent mask that
 * scramble_literal applied at compile time.
 */
#include "sync/literals.h"

#include "util/unicode.h"

namespace quirlo {

std::string unscramble_literal(std::span<const uint8_t> stored, const LiteralKey& key) {
  std::string text(stored.size(), '\0');
  for (size_t i = 0; i < stored.size(); ++i) {
    text[i] = static_cast<char>(stored[i] ^ literal_mask(key, i));
  }
  return is_valid_utf8(text) ? text : std::string();
}

}  // namespace quirlo
