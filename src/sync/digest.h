// SHA-256 and HMAC-SHA256 (OpenSSL) with lower-case hex output.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quirlo {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);
Sha256Digest hmac_sha256(std::string_view key, std::string_view message);
// Two lower-case hex digits per byte.
std::string hex_lower(std::span<const uint8_t> bytes);

}  // namespace quirlo
