// Credential settings (passwords, passphrases, sign-in tokens, service keys): the settings
// functions of db/database.h keep them in the process's secret store, filed under the
// workspace's identity, and never in app_settings, so no backup, archive or copy of the
// workspace file carries one. The Connection forms refuse them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"
#include "secrets/secret_store.h"

namespace quirlo {

// The "sync.secret." and "ai.secret." settings.
bool is_credential_setting(std::string_view key);
// Where credential settings go from now on; until one is set they can be neither read nor set.
void use_secret_store(std::shared_ptr<SecretStore> store);
// The setting that holds the workspace's identity in the secret store.
inline constexpr std::string_view kWorkspaceIdentitySetting = "workspace.id";
// The workspace's identity in the secret store, made on first use.
Result<std::string> workspace_identity(Connection& conn);
// After a restore put another file in place: it takes the identity the live file had (none: it
// keeps its own), so the credentials stored under it are found again.
Status keep_workspace_identity(Connection& conn, const std::optional<std::string>& identity);
// A credential of the workspace open on `conn`; the caller holds the workspace lock.
Result<std::optional<std::string>> read_credential(Connection& conn, std::string_view key);
Status write_credential(Connection& conn, std::string_view key, std::string_view value);
// Moves credentials an older build kept in app_settings to the secret store and clears their
// rows (`replace_setting_securely`). The Connection form runs under the caller's lock.
Status move_credentials_out(Connection& conn);
Status move_credentials_out(Database& db);
// Clears a copy's credential rows (a backup an older build made) without moving them: the live
// workspace's credentials are the ones kept.
Status scrub_credential_rows(Connection& copy);
// Writes or (nothing) deletes a setting with SQLite's secure_delete on, then folds the log back
// into the file: the old value's bytes are overwritten, not just freed. The connection's own
// secure_delete setting is left as it was.
Status replace_setting_securely(Connection& conn, std::string_view key,
                                const std::optional<std::string>& value);

}  // namespace quirlo
