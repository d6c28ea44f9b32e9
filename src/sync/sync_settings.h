// The sync settings: the keys, the four credential keys built at run time (they sit under
// "sync.secret.", which the settings commands hide and refuse), the target fingerprint and the
// device name written into remote files.
#pragma once

#include <string>
#include <string_view>

#include "db/database.h"

namespace quirlo {

std::string passphrase_setting_key();
std::string webdav_password_setting_key();
std::string server_token_setting_key();
std::string official_token_setting_key();

// A missing key reads as "".
Result<std::string> read_setting_or_empty(Connection& conn, std::string_view key);
Result<std::string> read_setting_or_empty(Database& db, std::string_view key);

enum class SyncMode { local, folder, webdav, server, official };
// Exactly "folder", "webdav", "server" or "official"; anything else is local.
SyncMode parse_sync_mode(std::string_view text);
std::string_view sync_mode_text(SyncMode mode);

// mode|folder|webdav url|server url as stored: names the store the sync history belongs to.
Result<std::string> sync_target_fingerprint(Connection& conn);
Result<std::string> sync_target_fingerprint(Database& db);

// COMPUTERNAME, else HOSTNAME, else the host name, else "本机"; values that are not UTF-8 are
// skipped.
std::string sync_device_name();

// The official service's address: QUIRLO_SYNC_OFFICIAL_URL, or "" (none is built in).
std::string official_sync_url();

}  // namespace quirlo
