// The page side of the desktop transport: the shell global, defined by a user script that runs
// at document start in the top frame of application pages, and the calls that reach it.
#pragma once

#include <string>

#include "util/json.h"

namespace quirlo {

// The user script for one window. The key is what every request to /__shell/ is checked by.
std::string desktop_shell_script(const std::string& key, const std::string& label);

// A statement that hands something to the page's receiver: kind is "event" (name and payload),
// "focus" (payload true or false), "resize" or "drag" (payload {kind, paths}).
std::string page_delivery(const std::string& key, const std::string& kind, const std::string& name,
                          const Json& payload);

// The body of an async function that runs the page's close handlers and settles when all have.
std::string page_close_request(const std::string& key);

}  // namespace quirlo
