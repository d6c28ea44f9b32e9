/*
 * Derives the vault key from a passphrase and uses it to seal and open payloads. A new vault gets
 * a random salt and a sealed check text; unlocking derives the key again from the stored salt and
 * accepts it only if the check text opens. Sealed data is laid out as magic, nonce, ciphertext and
 * tag, and encryption and decryption must agree on those offsets. Bad input comes back as an
 * error, but a failing random source or context allocation ends the process.
 */
#include "sync/vault_crypto.h"

#include <argon2.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <memory>

#include "util/base64.h"

namespace quirlo {
namespace {

constexpr std::string_view kMagic = "ZOENC1";
// This is OpenSSL's default nonce length for GCM, which is why no call sets it; another length
// would need one.
constexpr size_t kNonceLength = 12;
constexpr size_t kTagLength = 16;
// 6 + 12 + 16 = 34 bytes, where 6 is the length of kMagic. The nonce starts at 6, the ciphertext
// at 18 and the tag right after it, so a 100-byte payload becomes 134 bytes. The functions below
// write 6 and 18 as plain numbers, so a change here must reach them too.
constexpr size_t kEnvelopeOverhead = 6 + kNonceLength + kTagLength;
constexpr uint64_t kMaxPayload = uint64_t{1} << 36;
// Fixed in every copy of the program: changing it locks out every existing vault.
constexpr std::string_view kVaultCheckText = "QUIRLO-SYNC-VAULT-CHECK1";
// Stops the build if an edit changes the length; an edit that keeps 24 characters is not noticed.
static_assert(kVaultCheckText.size() == 24);

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The smart pointer frees the context on every return path of the callers.
CipherContext new_context() {
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) std::abort();  // allocation failure inside OpenSSL
  return ctx;
}

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

void secure_random(std::span<uint8_t> out) {
  // A failing system source must never give a predictable nonce or salt.
  if (!out.empty() && RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) std::abort();
}

Result<std::string> argon2id(const Argon2Input& input) {
  std::string out(input.output_length, '\0');
  // Zeroing also leaves the allocator callbacks null, which makes libargon2 manage its working
  // memory itself.
  argon2_context ctx{};
  ctx.out = reinterpret_cast<uint8_t*>(out.data());
  ctx.outlen = static_cast<uint32_t>(out.size());
  // libargon2 wants non-null pointers only when a length is given; it never writes through them.
  ctx.pwd = reinterpret_cast<uint8_t*>(const_cast<char*>(input.password.data()));
  ctx.pwdlen = static_cast<uint32_t>(input.password.size());
  ctx.salt = reinterpret_cast<uint8_t*>(const_cast<char*>(input.salt.data()));
  ctx.saltlen = static_cast<uint32_t>(input.salt.size());
  ctx.secret = reinterpret_cast<uint8_t*>(const_cast<char*>(input.secret.data()));
  ctx.secretlen = static_cast<uint32_t>(input.secret.size());
  ctx.ad = reinterpret_cast<uint8_t*>(const_cast<char*>(input.associated.data()));
  ctx.adlen = static_cast<uint32_t>(input.associated.size());
  ctx.t_cost = input.passes;
  ctx.m_cost = input.memory_kib;
  // The number of lanes is part of the derivation and changes the result; the number of threads
  // affects only the speed.
  ctx.lanes = input.lanes;
  ctx.threads = input.lanes;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  // The cast above would already have cut a longer password, turning 2^32 + 5 bytes into 5, so
  // this must stand before the hashing call.
  if (input.password.size() > UINT32_MAX) return AppError::validation("Password is too long");
  int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK) return AppError::validation(argon2_error_message(rc));
  return out;
}

Result<VaultKey> derive_vault_key(std::string_view passphrase, std::string_view salt_text) {
  auto salt = decode_base64(salt_text, Padding::required);
  if (!salt.ok()) return AppError::validation("同步配置损坏（盐）");
  // These costs are not read from the vault, so changing one gives a different key for the same
  // passphrase and existing vaults no longer open. The output length must stay equal to the size
  // of VaultKey, because the copy below does not check bounds.
  auto raw = argon2id({.password = passphrase,
                       .salt = *salt,
                       .memory_kib = 19456,
                       .passes = 2,
                       .lanes = 1,
                       .output_length = 32});
  if (!raw.ok()) {
    std::string reason = raw.error().message();
    // The library's messages start with a capital; the user sees them mid-sentence.
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
    return AppError::validation("无法派生密钥：" + reason);
  }
  VaultKey key;
  std::copy(raw->begin(), raw->end(), key.begin());
  return key;
}

Result<VaultEncryption> new_vault_encryption(std::string_view passphrase,
                                             const RandomSource& random) {
  std::array<uint8_t, 16> salt{};
  random(salt);
  VaultEncryption out;
  out.salt = encode_base64(std::string_view(reinterpret_cast<const char*>(salt.data()), 16));
  // Derives from the Base64 text and not the raw bytes, so creation takes the same path as a later
  // unlock.
  out.key = TRY(derive_vault_key(passphrase, out.salt));
  // This is the second draw from `random`: an injected source is asked for the 16 salt bytes first
  // and then for the 12 nonce bytes.
  out.check = encode_base64(TRY(encrypt_sync_payload(out.key, kVaultCheckText, random)));
  return out;
}

Result<std::optional<VaultKey>> unlock_vault(const std::optional<EncryptionMeta>& encryption,
                                             std::string_view passphrase) {
  if (!encryption) return std::optional<VaultKey>{};
  // Refused before the derivation, which is slow and memory-hungry by design.
  if (passphrase.empty()) return AppError::validation("远端数据已加密，请填写同步密码");
  VaultKey key = TRY(derive_vault_key(passphrase, encryption->salt));
  // A wrong passphrase still derives a well-formed key; only the check text shows that it is the
  // wrong one.
  if (!verify_vault_key(encryption->check, key)) return AppError::validation("同步密码不正确");
  return std::optional<VaultKey>(key);
}

// Broken Base64, a damaged envelope and a wrong key all give false, so unlock_vault reports each
// of them as a wrong passphrase.
bool verify_vault_key(std::string_view check_text, const VaultKey& key) {
  auto sealed = decode_base64(check_text, Padding::required);
  if (!sealed.ok()) return false;
  auto opened = decrypt_sync_payload(key, *sealed);
  return opened.ok() && *opened == kVaultCheckText;
}

Result<std::string> encrypt_sync_payload(const VaultKey& key, std::string_view payload,
                                         const RandomSource& random) {
  // Checked before the output buffer is allocated; the limit is 2^36 bytes, or 64 GiB.
  if (payload.size() > kMaxPayload) return AppError::validation("加密失败");
  std::string out(kEnvelopeOverhead + payload.size(), '\0');
  auto* dest = reinterpret_cast<unsigned char*>(out.data());
  std::copy(kMagic.begin(), kMagic.end(), out.begin());
  // Each payload needs a new nonce, since GCM loses its protection when one repeats under the same
  // key. It is no secret and travels in the envelope for decryption.
  random(std::span<uint8_t>(dest + 6, kNonceLength));
  CipherContext ctx = new_context();
  int written = 0;
  bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), dest + 6) == 1;
  // OpenSSL takes int lengths: feed large payloads in slices.
  size_t done = 0;
  while (ok && done < payload.size()) {
    // A slice is at most 1 GiB, so a payload of 2.5 GiB takes three rounds. An empty payload skips
    // the loop and still gets a tag, which makes an envelope of 34 bytes.
    int slice = static_cast<int>(std::min<size_t>(payload.size() - done, 1 << 30));
    ok = EVP_EncryptUpdate(ctx.get(), dest + 18 + done, &written, bytes_of(payload) + done,
                           slice) == 1;
    done += static_cast<size_t>(written);
  }
  // In GCM this step adds no bytes but completes the tag, so the tag can only be fetched
  // afterwards.
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), dest + 18 + done, &written) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLength,
                                 dest + 18 + payload.size()) == 1;
  if (!ok) return AppError::validation("加密失败");
  return out;
}

Result<std::string> decrypt_sync_payload(const VaultKey& key, std::string_view bytes) {
  // The length test comes first so that the subtraction below cannot wrap around; exactly 34 bytes
  // means an empty payload.
  if (bytes.size() < kEnvelopeOverhead || bytes.substr(0, 6) != kMagic)
    return AppError::validation("远端数据不是加密格式");
  const size_t length = bytes.size() - kEnvelopeOverhead;
  std::string out(length, '\0');
  auto* dest = reinterpret_cast<unsigned char*>(out.data());
  const unsigned char* src = bytes_of(bytes);
  CipherContext ctx = new_context();
  int written = 0;
  bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), src + 6) == 1;
  size_t done = 0;
  while (ok && done < length) {
    int slice = static_cast<int>(std::min<size_t>(length - done, 1 << 30));
    ok = EVP_DecryptUpdate(ctx.get(), dest + done, &written, src + 18 + done, slice) == 1;
    done += static_cast<size_t>(written);
  }
  // Copied because the control call takes a non-const pointer and the input is read-only.
  std::array<unsigned char, kTagLength> tag{};
  std::copy(src + 18 + length, src + bytes.size(), tag.begin());
  // The tag must be set before the final step, which compares it with the computed one and fails
  // on a mismatch. Until then the bytes in `out` are unverified.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, tag.data()) == 1;
  ok = ok && EVP_DecryptFinal_ex(ctx.get(), dest + done, &written) == 1;
  // Nothing of an unauthenticated payload leaves this function.
  if (!ok) return AppError::validation("解密失败：同步密码不正确或数据损坏");
  return out;
}

}  // namespace quirlo
