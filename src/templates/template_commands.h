// The custom-template commands of the template centre.
#pragma once

#include "app/dispatcher.h"

namespace quirlo {

void register_template_commands(Dispatcher& dispatcher);

}  // namespace quirlo
