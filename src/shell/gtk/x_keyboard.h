// Keys pressed through the X server, as a user's are: WebKitGTK hands them to the page its own
// way (its input method, its order of key and input events). For the window tests.
#pragma once

#include <X11/keysym.h>

#include <chrono>
#include <string>

namespace quirlo::window_testing {

// Presses and releases the key of the X keysym `symbol`, with Shift when its key needs it, and
// Control when asked.
void press_key(unsigned long symbol, bool control = false);

// Types printable ASCII text (its keysyms are its characters), a key each `pace`: the window's
// loop runs meanwhile, as it does between a typist's keys.
void type_text(const std::string& text,
               std::chrono::milliseconds pace = std::chrono::milliseconds(0));

}  // namespace quirlo::window_testing
