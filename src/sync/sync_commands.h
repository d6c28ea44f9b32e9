// The sync commands of the page: read and save the configuration, run one sync, sign out.
#pragma once

#include "db/hooks.h"
#include "dispatch/dispatcher.h"
#include "sync/webdav_store.h"

namespace quirlo {

// `exchanges`: how a sync run's requests are sent (tests give it a short time limit).
void register_sync_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks,
                            const HttpClientOptions& exchanges = sync_http_options());

}  // namespace quirlo
