/*
 * Translates between sync records in memory and the bytes kept in a remote store, and names the
 * files those bytes go to. A page goes out by hashing its snapshot JSON, joining the record text
 * and sealing it when there is a key; it comes back by opening, parsing and checking the required
 * members. The vault has to be opened first, since the key it yields decides both how pages are
 * hashed and whether they are sealed. The inner readers name the member that failed, but the
 * public ones replace that with one general message.
 */
#include "sync/page_files.h"

#include <span>

#include "sync/digest.h"
#include "util/json.h"
#include "util/time.h"

namespace quirlo {
namespace {

std::string json_string(std::string_view text) { return to_json_text(Json(std::string(text))); }

AppError damaged_page_file() { return AppError::validation("远端页面文件损坏"); }

// The range test has to come before the cast: 4294967296 would wrap to 0, and 0 passes the version
// check in open_vault.
Result<uint32_t> read_format(const Json& value) {
  if (!value.is_number_unsigned() || value.get<uint64_t>() > UINT32_MAX)
    return AppError::validation("format");
  return static_cast<uint32_t>(value.get<uint64_t>());
}

// A required text member; absent or of another type fails.
Result<std::string> text_member(const Json& object, std::string_view key) {
  const Json* value = json_field(object, key);
  if (value == nullptr || !value->is_string()) return AppError::validation(std::string(key));
  return value->get<std::string>();
}

// A missing or null "encryption" both mean an unencrypted vault, but an object there must hold all
// three members as text. Unknown members are ignored.
Result<VaultMeta> read_vault_meta(const Json& doc) {
  if (!doc.is_object()) return AppError::validation("not an object");
  VaultMeta meta;
  const Json* format = json_field(doc, "format");
  if (format == nullptr) return AppError::validation("format");
  meta.format = TRY(read_format(*format));
  meta.created_at = TRY(text_member(doc, "created_at"));
  const Json* encryption = json_field(doc, "encryption");
  if (encryption != nullptr && !encryption->is_null()) {
    if (!encryption->is_object()) return AppError::validation("encryption");
    // Each member read on its own line: a failed read inside one braced initialiser would leave
    // the members already made undestroyed.
    std::string kdf = TRY(text_member(*encryption, "kdf"));
    std::string salt = TRY(text_member(*encryption, "salt"));
    std::string check = TRY(text_member(*encryption, "check"));
    meta.encryption = EncryptionMeta{std::move(kdf), std::move(salt), std::move(check)};
  }
  return meta;
}

Result<RemotePageFile> read_page_record(const Json& doc) {
  if (!doc.is_object()) return AppError::validation("not an object");
  RemotePageFile file;
  const Json* format = json_field(doc, "format");
  if (format == nullptr) return AppError::validation("format");
  file.format = TRY(read_format(*format));
  file.id = TRY(text_member(doc, "id"));
  file.hash = TRY(text_member(doc, "hash"));
  const Json* deleted = json_field(doc, "deleted");
  if (deleted == nullptr || !deleted->is_boolean()) return AppError::validation("deleted");
  file.deleted = deleted->get<bool>();
  file.written_at = TRY(text_member(doc, "written_at"));
  file.device = TRY(text_member(doc, "device"));
  // A missing or null snapshot leaves the field empty whatever "deleted" says, so the two have to
  // be tested separately.
  const Json* snapshot = json_field(doc, "snapshot");
  if (snapshot != nullptr && !snapshot->is_null())
    file.snapshot = TRY(read_page_snapshot(*snapshot));
  return file;
}

}  // namespace

// The write time and the device name are outside the hashed text, so two devices with the same
// snapshot and key arrive at the same file name.
std::string snapshot_hash(const PageSnapshot& snapshot, const std::optional<VaultKey>& key) {
  return snapshot_json_hash(serialize_page_snapshot(snapshot), key);
}

std::string snapshot_json_hash(std::string_view json, const std::optional<VaultKey>& key) {
  // The hash shows in the file name even when the content is sealed. With a key it is an HMAC, so
  // guesses at a page's content cannot be tested against the name without that key.
  Sha256Digest digest =
      key ? hmac_sha256(std::string_view(reinterpret_cast<const char*>(key->data()), key->size()),
                        json)
          : sha256(json);
  // Ten bytes of the digest at two digits each make the 20 digits.
  return hex_lower(std::span<const uint8_t>(digest.data(), 10));
}

std::string page_file_key(std::string_view page_id, std::string_view hash) {
  return "pages/" + std::string(page_id) + "~" + std::string(hash) + ".json";
}

std::optional<PageFileKey> parse_page_file_key(std::string_view key) {
  constexpr std::string_view kPrefix = "pages/", kSuffix = ".json";
  // The length test also keeps the subtraction below from wrapping around.
  if (key.size() < kPrefix.size() + kSuffix.size() || !key.starts_with(kPrefix) ||
      !key.ends_with(kSuffix))
    return std::nullopt;
  // 11 is the six characters of the prefix plus the five of the suffix: "pages/ab12~3f9c.json" has
  // 20, which leaves the 9 of "ab12~3f9c".
  std::string_view middle = key.substr(kPrefix.size(), key.size() - 11);
  // Splitting at the last tilde lets a page id contain tildes, but not a hash: "a~b~deleted" gives
  // the id "a~b" and the hash "deleted".
  size_t tilde = middle.rfind('~');
  if (tilde == std::string_view::npos) return std::nullopt;
  std::string_view id = middle.substr(0, tilde), hash = middle.substr(tilde + 1);
  if (id.empty() || hash.empty() || id.find('/') != std::string_view::npos) return std::nullopt;
  return PageFileKey{std::string(id), std::string(hash)};
}

std::string serialize_vault_meta(const VaultMeta& meta) {
  Json doc = Json::object();
  doc["format"] = meta.format;
  doc["created_at"] = meta.created_at;
  if (meta.encryption) {
    Json enc = Json::object();
    enc["kdf"] = meta.encryption->kdf;
    enc["salt"] = meta.encryption->salt;
    enc["check"] = meta.encryption->check;
    doc["encryption"] = std::move(enc);
  } else {
    doc["encryption"] = nullptr;
  }
  return to_json_pretty(doc);
}

Result<VaultMeta> parse_vault_meta(std::string_view text) {
  auto doc = parse_json(text);
  if (!doc.ok()) return AppError::validation("远端的同步配置文件损坏");
  auto meta = read_vault_meta(*doc);
  if (!meta.ok()) return AppError::validation("远端的同步配置文件损坏");
  return meta;
}

// Looks for the vault file first and makes one only when there is none. An empty passphrase makes
// an unencrypted vault, whose result is a success holding no key, which callers must tell apart
// from an error.
Result<std::optional<VaultKey>> open_vault(RemoteStore& store, std::string_view passphrase,
                                           const RandomSource& random) {
  std::optional<std::string> existing = TRY(store.get(kVaultFileKey));
  if (!existing) {
    VaultMeta meta{.format = 1, .created_at = now_rfc3339(), .encryption = std::nullopt};
    std::optional<VaultKey> key;
    if (!passphrase.empty()) {
      VaultEncryption made = TRY(new_vault_encryption(passphrase, random));
      meta.encryption = EncryptionMeta{"argon2id", made.salt, made.check};
      key = made.key;
    }
    // Read back what is there now: when another device created the vault first, its salt holds.
    if (TRY(store.create(kVaultFileKey, serialize_vault_meta(meta)))) return key;
    existing = TRY(store.get(kVaultFileKey));
    // The create found a file but the read did not, so it went away in between; this is reported,
    // not retried.
    if (!existing) return AppError::validation("远端的同步配置文件损坏");
  }
  VaultMeta meta = TRY(parse_vault_meta(*existing));
  // Only formats above 1 are refused, and before anything is unlocked, so a newer vault asks for
  // an upgrade and not for another passphrase.
  if (meta.format > 1) return AppError::validation("远端数据来自更新版本的栖页，请先升级");
  // An unencrypted vault with a passphrase set would upload in the clear while the panel says
  // the data is encrypted before upload.
  if (!meta.encryption && !passphrase.empty())
    return AppError::validation("远端数据未加密：请清除加密密码，或换一个空的同步位置");
  return unlock_vault(meta.encryption, passphrase);
}

Result<std::string> serialize_remote_page(const RemotePageFile& file,
                                          const std::optional<VaultKey>& key) {
  if (!file.snapshot) return serialize_remote_page_json(file, "null", key);
  return serialize_remote_page_json(file, serialize_page_snapshot(*file.snapshot), key);
}

// The snapshot text goes in as it stands and is not checked, so it must be one complete JSON
// value. A caller can thus store the very bytes it hashed. The members are joined in a fixed order
// without spaces, which keeps unsealed files the same byte for byte.
Result<std::string> serialize_remote_page_json(const RemotePageFile& file,
                                               std::string_view snapshot_json,
                                               const std::optional<VaultKey>& key) {
  std::string json;
  json.reserve(snapshot_json.size() + 256);
  json += "{\"format\":" + std::to_string(file.format);
  json += ",\"id\":" + json_string(file.id);
  json += ",\"hash\":" + json_string(file.hash);
  json += file.deleted ? ",\"deleted\":true" : ",\"deleted\":false";
  json += ",\"written_at\":" + json_string(file.written_at);
  json += ",\"device\":" + json_string(file.device);
  json += ",\"snapshot\":";
  json += snapshot_json;
  json += "}";
  if (key) return encrypt_sync_payload(*key, json);
  return json;
}

Result<RemotePageFile> read_remote_page(std::string_view bytes,
                                        const std::optional<VaultKey>& key) {
  // Declared outside the branch because `bytes` becomes a view into it and is still read by the
  // parser below.
  std::string opened;
  if (key) {
    opened = TRY(decrypt_sync_payload(*key, bytes));
    bytes = opened;
  }
  auto doc = parse_json(bytes);
  if (!doc.ok()) return damaged_page_file();
  auto file = read_page_record(*doc);
  if (!file.ok()) return damaged_page_file();
  return file;
}

Result<std::string> write_remote_page(RemoteStore& store, const PageSnapshot& snapshot,
                                      const std::optional<VaultKey>& key, std::string_view device) {
  RemotePageFile file{.format = 1,
                      .id = snapshot.page.id,
                      .hash = snapshot_hash(snapshot, key),
                      .deleted = false,
                      .written_at = now_rfc3339(),
                      .device = std::string(device),
                      .snapshot = snapshot};
  // The whole record is built and sealed before the store is touched, so a failure here leaves
  // nothing written.
  std::string bytes = TRY(serialize_remote_page(file, key));
  TRY_STATUS(store.put(page_file_key(file.id, file.hash), bytes));
  return file.hash;
}

// The flag wins over the stored hash: a record with the hash "h" and "deleted" true gives
// "deleted".
std::optional<std::string> remote_page_state(const std::optional<RemotePageFile>& file) {
  if (!file) return std::nullopt;
  if (file->deleted) return std::string(kDeletedHash);
  return file->hash;
}

}  // namespace quirlo
