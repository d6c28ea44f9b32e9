/*
 * Shows a path in the desktop's file manager. The argument is cleaned first; then a file is
 * revealed in its folder, a folder is opened, and for anything else the parent is opened if it
 * exists.
 */
#include <system_error>

#include "util/desktop_opener.h"
#include "util/files.h"
#include "util/paths.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

// A dot after the first character of the last component, as in "notes.md" or "draft." (but
// not ".config").
bool has_extension(const fs::path& path) {
  std::string name = path.filename().string();
  size_t dot = name.rfind('.');
  return dot != std::string::npos && dot > 0;
}

// Turns any opener failure into an IO error with the same message.
Status started(const Status& status) {
  if (!status.ok()) return AppError::io(status.error().message());
  return {};
}

}  // namespace

Status reveal_in_file_manager(DesktopOpener& opener, std::string_view path_argument) {
  std::string cleaned = absolute_path_argument(path_argument);
  // Relative paths and those holding a NUL byte also arrive here as "", before the disk is
  // touched.
  if (cleaned.empty()) return AppError::validation("Empty path");
  fs::path path(cleaned);
  // A missing path without an extension is taken for a folder and created with its parents;
  // "gone/away.md" is not.
  if (!path_exists(path) && !has_extension(path)) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return io_error(ec);
  }
  if (quirlo::is_regular_file(path)) return started(opener.reveal_path(path));
  if (quirlo::is_directory(path)) return started(opener.open_path(path));
  fs::path parent = path.parent_path();
  if (!parent.empty() && path_exists(parent)) return started(opener.open_path(parent));
  return AppError::not_found("Path does not exist: " + cleaned);
}

}  // namespace quirlo
