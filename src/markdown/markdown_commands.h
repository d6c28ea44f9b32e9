// The Markdown page commands: export a page, import a page, convert Markdown and blocks, and
// write the whole Markdown mirror on request.
#pragma once

#include "db/hooks.h"
#include "dispatch/dispatcher.h"

namespace quirlo {

void register_markdown_page_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks);

}  // namespace quirlo
