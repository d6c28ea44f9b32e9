// The desktop's own services for files and links: the "open" service (a default application for
// a file, folder or address), the file manager and the user's trash. Callers reach them through
// DesktopOpener so that tests can record what would have been started; the application hands in
// the desktop's implementation (shell/desktop/desktop.h).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/error.h"

namespace quirlo {

// Each call returns once the request is handed over; nothing waits for a started program.
// A failure is a plain AppError whose message is the system's own description.
class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;

  // A file or folder with its default application (a folder in the file manager).
  virtual Status open_path(const std::filesystem::path& path) = 0;
  // An address the caller has already checked, given to its scheme's handler as it is.
  virtual Status open_url(const std::string& url) = 0;
  // The file manager showing the item's folder with the item selected.
  virtual Status reveal_path(const std::filesystem::path& path) = 0;
  // Moves the item (a link itself, not its target) to the user's trash.
  virtual Status trash_path(const std::filesystem::path& path) = 0;
};

// Shows a path from the page in the file manager: a file selected in its folder, a folder
// opened, else the nearest existing parent. A missing path without an extension is made as a
// folder first (the page reveals folders it means to use). Errors: validation "Empty path",
// not found "Path does not exist: <path>", I/O for a folder that cannot be made or a file
// manager that cannot be started.
Status reveal_in_file_manager(DesktopOpener& opener, std::string_view path);

}  // namespace quirlo
