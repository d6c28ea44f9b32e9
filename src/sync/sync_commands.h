// The sync commands of the page: read and save the configuration, run one sync, sign out.
#pragma once

#include "db/hooks.h"
#include "dispatch/dispatcher.h"

namespace quirlo {

void register_sync_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks);

}  // namespace quirlo
