// What the engine keeps in a remote store: the vault file "quirlo-sync.json" (never encrypted)
// and one page file per page version, "pages/<id>~<hash>.json", sealed when the vault is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/snapshots.h"
#include "sync/remote_store.h"
#include "sync/vault_crypto.h"

namespace quirlo {

inline constexpr std::string_view kVaultFileKey = "quirlo-sync.json";
inline constexpr std::string_view kDeletedHash = "deleted";

struct VaultMeta {
  uint32_t format = 1;
  std::string created_at;
  std::optional<EncryptionMeta> encryption;
};

struct RemotePageFile {
  uint32_t format = 1;
  std::string id;
  std::string hash;
  bool deleted = false;
  std::string written_at;
  std::string device;
  std::optional<PageSnapshot> snapshot;
};

// 20 lower-case hex digits: SHA-256, or HMAC-SHA256 under the vault key, of the snapshot's JSON.
std::string snapshot_hash(const PageSnapshot& snapshot, const std::optional<VaultKey>& key);
// The same of the snapshot's JSON (`serialize_page_snapshot`), for a caller that keeps the text.
std::string snapshot_json_hash(std::string_view json, const std::optional<VaultKey>& key);

std::string page_file_key(std::string_view page_id, std::string_view hash);
struct PageFileKey {
  std::string page_id;
  std::string hash;
};
std::optional<PageFileKey> parse_page_file_key(std::string_view key);

// Two-space pretty JSON, no newline at the end.
std::string serialize_vault_meta(const VaultMeta& meta);
// "远端的同步配置文件损坏" for anything that is not a vault record.
Result<VaultMeta> parse_vault_meta(std::string_view text);

// Reads the vault file, or creates it where none exists yet, and gives the vault key.
Result<std::optional<VaultKey>> open_vault(RemoteStore& store, std::string_view passphrase,
                                           const RandomSource& random = secure_random);

Result<std::string> serialize_remote_page(const RemotePageFile& file,
                                          const std::optional<VaultKey>& key);
// The same for a file whose snapshot is given as its JSON text (`file.snapshot` is not read).
Result<std::string> serialize_remote_page_json(const RemotePageFile& file,
                                               std::string_view snapshot_json,
                                               const std::optional<VaultKey>& key);
// "远端页面文件损坏" for a record that does not parse; envelope errors pass through.
Result<RemotePageFile> read_remote_page(std::string_view bytes, const std::optional<VaultKey>& key);

// Writes the page file of a page that has no earlier files (conflict copies); gives its hash.
Result<std::string> write_remote_page(RemoteStore& store, const PageSnapshot& snapshot,
                                      const std::optional<VaultKey>& key, std::string_view device);

// "deleted" for a deletion file, else the file's hash; nothing without a file.
std::optional<std::string> remote_page_state(const std::optional<RemotePageFile>& file);

}  // namespace quirlo
