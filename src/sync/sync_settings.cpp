/*
 * Gives the sync code its settings: the key names of the credentials, the mode as text and as an
 * enum, the fingerprint of the target, and the device name. Stored settings and environment
 * variables are looked up on each call, so a change takes effect at the next one. The fingerprint
 * and the plain reads share one rule, that a missing key counts as an empty string.
 */
#include "sync/sync_settings.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "sync/literals.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// The lossy conversion changes invalid bytes, so text that comes back unchanged was valid.
bool is_utf8(std::string_view text) { return lossy_utf8(text) == text; }

}  // namespace

std::string passphrase_setting_key() {
  // Stored values are found under this exact text, so changing the literal would leave a
  // passphrase that is already saved unread. The same holds for the three keys below.
  static constexpr auto kKey = scramble_literal("sync.secret.passphrase");
  return unscramble_literal(kKey);
}
std::string webdav_password_setting_key() {
  static constexpr auto kKey = scramble_literal("sync.secret.webdavPassword");
  return unscramble_literal(kKey);
}
std::string server_token_setting_key() {
  static constexpr auto kKey = scramble_literal("sync.secret.serverToken");
  return unscramble_literal(kKey);
}
std::string official_token_setting_key() {
  static constexpr auto kKey = scramble_literal("sync.secret.officialToken");
  return unscramble_literal(kKey);
}

Result<std::string> read_setting_or_empty(Connection& conn, std::string_view key) {
  auto value = TRY(read_setting(conn, key));
  return value.value_or("");
}
Result<std::string> read_setting_or_empty(Database& db, std::string_view key) {
  auto value = TRY(read_setting(db, key));
  return value.value_or("");
}

SyncMode parse_sync_mode(std::string_view text) {
  if (text == "folder") return SyncMode::folder;
  if (text == "webdav") return SyncMode::webdav;
  if (text == "server") return SyncMode::server;
  if (text == "official") return SyncMode::official;
  // Unknown text turns syncing off and is not an error. The comparison is case-sensitive, so
  // "Folder" ends up here.
  return SyncMode::local;
}

std::string_view sync_mode_text(SyncMode mode) {
  switch (mode) {
    case SyncMode::folder:
      return "folder";
    case SyncMode::webdav:
      return "webdav";
    case SyncMode::server:
      return "server";
    case SyncMode::official:
      return "official";
    case SyncMode::local:
      break;
  }
  return "local";
}

Result<std::string> sync_target_fingerprint(Connection& conn) {
  std::string out = TRY(read_setting_or_empty(conn, "sync.mode"));
  // All three addresses go in whatever the mode is, so editing the WebDAV address changes the
  // fingerprint in folder mode too. With mode "folder", folder "/a" and no addresses the result is
  // "folder|/a||". Reordering the keys would change every fingerprint.
  for (const char* key : {"sync.folder", "sync.webdav.url", "sync.server.url"})
    out += "|" + TRY(read_setting_or_empty(conn, key));
  return out;
}

Result<std::string> sync_target_fingerprint(Database& db) {
  // One lock covers all four reads, so no other holder of it can change a setting between them.
  auto guard = TRY(lock_db(db));
  return sync_target_fingerprint(guard->conn);
}

std::string sync_device_name() {
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"}) {
    const char* value = std::getenv(name);
    // Only an unset or non-UTF-8 variable moves on to the next source; an empty one is returned as
    // it is.
    if (value != nullptr && is_utf8(value)) return value;
  }
  // Linux desktops do not export HOSTNAME.
  char host[HOST_NAME_MAX + 1] = {};
  // The buffer starts zeroed and its last byte is kept out of the call, so the name is terminated
  // even if it was cut.
  if (::gethostname(host, sizeof(host) - 1) == 0 && host[0] != '\0' && is_utf8(host)) return host;
  return "本机";
}

std::string official_sync_url() {
  const char* value = std::getenv("QUIRLO_SYNC_OFFICIAL_URL");
  return value != nullptr ? value : "";
}

}  // namespace quirlo
