// The desktop's services behind DesktopOpener, through GIO.
#pragma once

#include <memory>

#include "util/desktop_opener.h"

namespace quirlo {

// The desktop's services through GIO: launches by URI, the freedesktop FileManager1 service on
// the session bus for a selected item, and the freedesktop trash.
std::unique_ptr<DesktopOpener> make_desktop_opener();

}  // namespace quirlo
