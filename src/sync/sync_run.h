// One sync run with the configured target, recorded in sync.lastAt, sync.lastReport and
// sync.lastError.
#pragma once

#include <optional>

#include "db/database.h"
#include "db/hooks.h"
#include "sync/remote_store.h"
#include "sync/sync_engine.h"
#include "sync/sync_settings.h"

namespace quirlo {

// The store of the stored mode; nothing in local mode.
Result<std::unique_ptr<RemoteStore>> open_configured_store(Database& db, SyncMode mode);

// Nothing in local mode. Runs one at a time per process: a second call waits for the first.
Result<std::optional<SyncReport>> run_sync(Database& db, WorkspaceHooks& hooks);

}  // namespace quirlo
