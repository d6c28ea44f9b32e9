/*
 * Adds the content commands to a dispatcher, one group after another, and holds the helper through
 * which a group's file registers a single handler. The tag group alone takes no hooks.
 */
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "commands/content_groups.h"
#include "commands/registration.h"

namespace quirlo {

void add_command(Dispatcher& dispatcher, std::string_view name, CommandHandler handler) {
  // The precision argument bounds the printed name, because a string_view need not end in a null
  // byte.
  Status added = dispatcher.handle(name, std::move(handler));
  if (added.ok()) return;
  std::fprintf(stderr, "[Quirlo] cannot register %.*s: %s\n", static_cast<int>(name.size()),
               name.data(), added.error().text().c_str());
  std::abort();
}

void register_content_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks) {
  register_block_commands(dispatcher, hooks);
  register_tag_commands(dispatcher);
  register_database_commands(dispatcher, hooks);
  register_db_row_commands(dispatcher, hooks);
  register_version_commands(dispatcher, hooks);
  register_search_settings_commands(dispatcher, hooks);
}

}  // namespace quirlo
