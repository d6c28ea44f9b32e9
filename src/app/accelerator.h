// Reads shortcut texts such as "CommandOrControl+Alt+N" into the shell's Accelerator.
#pragma once

#include <string_view>

#include "shell/shell.h"
#include "util/error.h"

namespace quirlo {

// Modifier names and one key name joined by "+", any letter case, white space around each part
// allowed. On this desktop "CommandOrControl" means Control and "Command"/"Super"/"Meta" the
// Super key. The error's message says which part was not understood. A shortcut without Ctrl or
// Alt is refused unless its key is F1 to F12.
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace quirlo
