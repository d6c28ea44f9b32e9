// Short texts that the program keeps scrambled in its file (the signing key, some settings keys
// and service paths) and rebuilds when it needs them. Scrambling happens at compile time, so the
// plain text never reaches the executable.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quirlo {

using LiteralKey = std::array<uint8_t, 32>;

inline constexpr LiteralKey kLiteralKey = {
    0xb9, 0xe9, 0x84, 0xd7, 0x7b, 0xee, 0xd0, 0x95, 0x9a, 0xea, 0x60, 0x8b, 0x6a, 0xec, 0xdc, 0x98,
    0x83, 0x25, 0x50, 0x88, 0x98, 0x8a, 0x3d, 0x58, 0x25, 0xb2, 0xb8, 0x45, 0x22, 0x24, 0x81, 0x97};

// The byte mixed into position i: a key byte, XOR a second key byte picked by a linear index,
// plus a linear term. Mixing twice gives the input back.
constexpr uint8_t literal_mask(const LiteralKey& key, size_t i) {
  return static_cast<uint8_t>(key[i % 32] ^
                              static_cast<uint8_t>(key[(7 * i + 11) % 32] + 29 * i + 101));
}

template <size_t N>
struct ScrambledLiteral {
  std::array<uint8_t, N> bytes;
  LiteralKey key;
};

template <size_t N>
consteval ScrambledLiteral<N - 1> scramble_literal(const char (&text)[N],
                                                   const LiteralKey& key = kLiteralKey) {
  ScrambledLiteral<N - 1> out{{}, key};
  for (size_t i = 0; i + 1 < N; ++i) {
    out.bytes[i] = static_cast<uint8_t>(static_cast<uint8_t>(text[i]) ^ literal_mask(key, i));
  }
  return out;
}

// The plain text, or "" when the result is not valid UTF-8.
std::string unscramble_literal(std::span<const uint8_t> stored, const LiteralKey& key);

template <size_t N>
std::string unscramble_literal(const ScrambledLiteral<N>& literal) {
  return unscramble_literal(literal.bytes, literal.key);
}

}  // namespace quirlo
