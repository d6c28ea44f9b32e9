// Each command group registers its own handlers.
#pragma once

#include "db/hooks.h"
#include "dispatch/dispatcher.h"

namespace quirlo {

void register_page_tree_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks);
void register_content_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks);
void register_storage_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks);

}  // namespace quirlo
