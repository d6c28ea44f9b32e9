// The custom-template commands of the template centre.
#pragma once

#include "dispatch/dispatcher.h"

namespace quirlo {

void register_template_commands(Dispatcher& dispatcher);

}  // namespace quirlo
