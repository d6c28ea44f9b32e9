#include "commands/registration.h"

namespace quirlo {

void register_page_tree_commands(Dispatcher&, WorkspaceHooks&) {}

}  // namespace quirlo
