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
// The workspace's identity in the secret store ("workspace.id"), made on first use.
Result<std::string> workspace_identity(Connection& conn);
// Moves credentials an older build kept in app_settings to the secret store and clears their
// rows (`replace_setting_securely`).
Status move_credentials_out(Database& db);
// Writes or (nothing) deletes a setting with SQLite's secure_delete on, then folds the log back
// into the file: the old value's bytes are overwritten, not just freed.
Status replace_setting_securely(Connection& conn, std::string_view key,
                                const std::optional<std::string>& value);

}  // namespace quirlo
