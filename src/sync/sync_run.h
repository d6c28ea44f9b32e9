// One sync run with the configured target, recorded in sync.lastAt, sync.lastReport and
// sync.lastError.
#pragma once

#include <optional>

#include "db/database.h"
#include "db/hooks.h"
#include "sync/remote_store.h"
#include "sync/sync_engine.h"
#include "sync/sync_settings.h"
#include "sync/webdav_store.h"

namespace quirlo {

// The store of the stored mode; nothing in local mode. A remote store sends its requests with
// `exchanges`.
Result<std::unique_ptr<RemoteStore>> open_configured_store(Database& db, SyncMode mode,
                                                           const HttpClientOptions& exchanges);

// Nothing in local mode. Runs one at a time per process: a second call waits for the first.
Result<std::optional<SyncReport>> run_sync(
    Database& db, WorkspaceHooks& hooks, const HttpClientOptions& exchanges = sync_http_options());

}  // namespace quirlo
