// A private X server for the desktop tests, started once per test process.
#pragma once

#include <string>

namespace quirlo::testing {

// Starts Xvfb on a display it picks itself with a window manager (openbox, when installed), points
// DISPLAY at it and keeps the session away from the developer's own (D-Bus, data folders). Empty
// when ready, else why not (for a skip message). Xvfb ends with the test process.
const std::string& start_private_display();

// Starts one Xvfb on a free display, trying again when a server ends before it is ready; the
// display (":N"), or empty. The server ends with the calling thread.
std::string start_xvfb();

}  // namespace quirlo::testing
