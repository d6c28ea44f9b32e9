// End-to-end encryption of the remote copy: the vault key from the sync passphrase (Argon2id),
// the check value that tells a right passphrase from a wrong one, and the "ZOENC1" envelope
// (AES-256-GCM) that seals page files.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/error.h"

namespace quirlo {

using VaultKey = std::array<uint8_t, 32>;

// Fills the buffer with secure random bytes. Tests inject a fixed source.
using RandomSource = std::function<void(std::span<uint8_t>)>;
void secure_random(std::span<uint8_t> out);

// Argon2id (version 0x13) with the library's full context, for known-answer checks and for the
// vault key. The error is the library's own message.
struct Argon2Input {
  std::string_view password;
  std::string_view salt;
  std::string_view secret;
  std::string_view associated;
  uint32_t memory_kib = 0;
  uint32_t passes = 0;
  uint32_t lanes = 0;
  size_t output_length = 32;
};
Result<std::string> argon2id(const Argon2Input& input);

Result<VaultKey> derive_vault_key(std::string_view passphrase, std::string_view salt_text);

struct VaultEncryption {
  std::string salt;   // standard Base64 of 16 random bytes
  std::string check;  // standard Base64 of the sealed check text
  VaultKey key;
};
Result<VaultEncryption> new_vault_encryption(std::string_view passphrase,
                                             const RandomSource& random = secure_random);

// The `encryption` member of the vault file.
struct EncryptionMeta {
  std::string kdf;
  std::string salt;
  std::string check;
};
// No encryption: no key (a passphrase is ignored).
Result<std::optional<VaultKey>> unlock_vault(const std::optional<EncryptionMeta>& encryption,
                                             std::string_view passphrase);
bool verify_vault_key(std::string_view check_text, const VaultKey& key);

Result<std::string> encrypt_sync_payload(const VaultKey& key, std::string_view payload,
                                         const RandomSource& random = secure_random);
Result<std::string> decrypt_sync_payload(const VaultKey& key, std::string_view bytes);

}  // namespace quirlo
