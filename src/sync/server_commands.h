// The sync server's commands: sign-in and account, publishing pages, the inbox.
#pragma once

#include "dispatch/dispatcher.h"

namespace quirlo {

void register_server_commands(Dispatcher& dispatcher);

}  // namespace quirlo
