// The workspace commands: the page tree, blocks, database pages, versions, search and settings.
#pragma once

#include "db/hooks.h"
#include "dispatch/dispatcher.h"

namespace quirlo {

// Registers every workspace command; `hooks` receives their follow-ups (mirror, knowledge base)
// and must outlive the dispatcher.
void register_workspace_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks);

}  // namespace quirlo
