// The command groups of blocks, tags, database pages, versions, search and settings.
#pragma once

#include <string_view>

#include "db/hooks.h"
#include "dispatch/dispatcher.h"

namespace quirlo {

void register_block_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks);
void register_tag_commands(Dispatcher& dispatcher);
void register_database_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks);
void register_db_row_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks);
void register_version_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks);
void register_search_settings_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks);

// Registration runs once at start-up; a refused name is a programming error and ends the process.
void add_command(Dispatcher& dispatcher, std::string_view name, CommandHandler handler);

}  // namespace quirlo
