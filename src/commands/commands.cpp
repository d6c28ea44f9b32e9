/*
 * Hands the same dispatcher and hooks to the page tree, content and storage registrars in turn.
 */
#include "commands/commands.h"

#include "commands/registration.h"

namespace quirlo {

void register_workspace_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks) {
  register_page_tree_commands(dispatcher, hooks);
  register_content_commands(dispatcher, hooks);
  register_storage_commands(dispatcher, hooks);
}

}  // namespace quirlo
