// The sync configuration as the page's sync panel reads and saves it. Secrets never leave the
// back end: the answer carries only whether each one is set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"
#include "sync/sync_engine.h"
#include "util/json.h"

namespace quirlo {

struct SyncConfigInput {
  std::optional<std::string> mode;
  std::optional<std::string> folder;
  std::optional<std::string> webdav_url;
  std::optional<std::string> webdav_user;
  std::optional<std::string> webdav_password;
  std::optional<std::string> server_url;
  std::optional<std::string> passphrase;
  std::optional<bool> auto_sync;
  std::optional<uint64_t> interval_minutes;
};

// Argument errors name the member, as the command channel reports them.
Result<SyncConfigInput> read_sync_config_input(const Json& value);

// The SyncConfig answer of the panel.
Result<Json> load_sync_status(Database& db);
// Saves the given members; a changed target forgets every base and the last error.
Status save_sync_config(Database& db, const SyncConfigInput& input);
// Removes the chosen server's sign-in token, then its e-mail.
Status sign_out_sync_server(Database& db, bool official);

// Decimal minutes, an optional "+"; 5 when unusable or 0.
uint32_t parse_interval_minutes(std::string_view text);

}  // namespace quirlo
