/*
 * Holds the sealed envelope and the passphrase-to-key path to published answers, round trips and
 * damaged input. The envelope tests seal and open with one key, first with a fixed nonce so that
 * the bytes can be compared, then with the default random source. The later tests follow the key
 * path: Argon2id alone, the salt's decoding and length, then a new vault whose salt and check go
 * into an EncryptionMeta and are unlocked again. Errors are compared by full message text, so
 * rewording one breaks a test here.
 */
#include "sync/vault_crypto.h"

#include <gtest/gtest.h>

#include "sync/digest.h"
#include "util/base64.h"

namespace quirlo {
namespace {

std::string hex(std::string_view bytes) {
  return hex_lower(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Passed as the random source, it makes the nonce twelve zero bytes, so sealing gives the same
// bytes on each run.
void zero_random(std::span<uint8_t> out) { std::fill(out.begin(), out.end(), 0); }

// McGrew and Viega's AES-256-GCM test cases 13 and 14: zero key, zero nonce.
TEST(Envelope, MatchesGcmKnownAnswers) {
  const VaultKey zero_key{};
  struct Case {
    std::string plain;
    // Hex of the ciphertext and then the 16-byte tag: empty text leaves the tag alone, 32 digits,
    // and 16 zero bytes give 32 + 32.
    const char* cipher_and_tag;
  } cases[] = {
      {"", "530f8afbc74536b9a963b4f1c4cb738b"},
      {std::string(16, '\0'), "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
  };
  for (const Case& c : cases) {
    auto sealed = encrypt_sync_payload(zero_key, c.plain, zero_random);
    ASSERT_TRUE(sealed.ok());
    EXPECT_EQ(sealed->substr(0, 6), "ZOENC1");
    EXPECT_EQ(hex(sealed->substr(6, 12)), std::string(24, '0'));
    EXPECT_EQ(hex(sealed->substr(18)), c.cipher_and_tag);
    auto opened = decrypt_sync_payload(zero_key, *sealed);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(*opened, c.plain);
  }
}

TEST(Envelope, FreshNonceAndTamperRefused) {
  VaultKey key{};
  key[0] = 7;
  auto a = encrypt_sync_payload(key, "payload");
  auto b = encrypt_sync_payload(key, "payload");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  EXPECT_EQ(*decrypt_sync_payload(key, *b), "payload");
  // Starts behind the marker, whose damage is reported differently. One bit is flipped in each
  // byte of nonce, text and tag, 12 + 7 + 16 = 35 positions.
  for (size_t i = 6; i < a->size(); ++i) {
    std::string bad = *a;
    bad[i] ^= 1;
    auto opened = decrypt_sync_payload(key, bad);
    ASSERT_FALSE(opened.ok()) << i;
    EXPECT_EQ(opened.error().message(), "解密失败：同步密码不正确或数据损坏");
  }
  // 6 + 27 = 33 bytes, one fewer than marker, nonce and tag need. The JSON below is 48 bytes, so
  // there the marker decides, not the length.
  auto short_input = decrypt_sync_payload(key, "ZOENC1" + std::string(27, 'x'));
  EXPECT_EQ(short_input.error().message(), "远端数据不是加密格式");
  EXPECT_EQ(decrypt_sync_payload(key, "{\"id\":1}" + std::string(40, ' ')).error().message(),
            "远端数据不是加密格式");
}

// RFC 9106 section 5.3: the Argon2id test vector.
TEST(Argon2id, MatchesRfc9106) {
  auto tag = argon2id({.password = std::string(32, '\x01'),
                       .salt = std::string(16, '\x02'),
                       .secret = std::string(8, '\x03'),
                       .associated = std::string(12, '\x04'),
                       .memory_kib = 32,
                       .passes = 3,
                       .lanes = 4,
                       .output_length = 32});
  ASSERT_TRUE(tag.ok());
  EXPECT_EQ(hex(*tag), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(VaultKey, SaltErrors) {
  EXPECT_EQ(derive_vault_key("secret", "AAAAAAAAAAAAAAAAAAAAAA").error().message(),
            "同步配置损坏（盐）");  // pad characters missing
  // Valid base64, but 7 bytes is one under Argon2's minimum salt, so this error comes from the
  // derivation and not from the decoder.
  EXPECT_EQ(derive_vault_key("secret", encode_base64(std::string(7, 'x'))).error().message(),
            "无法派生密钥：salt is too short");
}

TEST(VaultKey, NewVaultUnlocksOnlyWithItsPassphrase) {
  auto made = new_vault_encryption("correct horse");
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made->salt.size(), 24u);
  // The check seals a 24-byte text: 6 + 12 + 24 + 16 = 58 bytes, which base64 pads to 80
  // characters.
  EXPECT_EQ(made->check.size(), 80u);
  EncryptionMeta meta{"argon2id", made->salt, made->check};
  auto right = unlock_vault(meta, "correct horse");
  ASSERT_TRUE(right.ok());
  EXPECT_EQ(**right, made->key);
  EXPECT_EQ(unlock_vault(meta, "correct horsf").error().message(), "同步密码不正确");
  EXPECT_EQ(unlock_vault(meta, "").error().message(), "远端数据已加密，请填写同步密码");
  // Without metadata the call succeeds but holds no key, which callers must tell apart from an
  // error.
  EXPECT_FALSE(unlock_vault(std::nullopt, "anything")->has_value());
  // The right key over a check that holds other text, or one byte more, does not verify.
  EXPECT_FALSE(verify_vault_key(
      encode_base64(*encrypt_sync_payload(made->key, std::string(24, 'x'))), made->key));
  auto longer = encrypt_sync_payload(made->key, "QUIRLO-SYNC-VAULT-CHECK1!");
  EXPECT_FALSE(verify_vault_key(encode_base64(*longer), made->key));
}

}  // namespace
}  // namespace quirlo
