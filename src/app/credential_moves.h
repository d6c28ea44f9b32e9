// Credentials a workspace file holds in the clear (rows and the assistant's key an older build
// wrote) moved to the secret store, and cleared from the backups beside it.
#pragma once

#include "db/database.h"

namespace quirlo {

// The live file's credentials move out; the backups in its folder are cleared once per file
// (a setting marks it; a restored or another workspace file has no mark and clears them again).
// The caller holds the workspace lock.
Status settle_workspace_credentials(DbInner& inner);

}  // namespace quirlo
