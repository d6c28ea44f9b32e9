/*
 * Wraps the file helpers for the export commands, putting the caller's prefix before the system's
 * message so that the user sees which step failed.
 */
#include "commands/export_files.h"

#include "util/files.h"

namespace quirlo {

namespace fs = std::filesystem;

Status write_export_file(const fs::path& path, std::string_view bytes, std::string_view prefix) {
  Status written = write_file_atomic(path, bytes);
  if (!written.ok()) return AppError::plain(std::string(prefix) + written.error().message());
  return {};
}

Status create_parent_folders(const fs::path& path, std::string_view prefix) {
  fs::path parent = path.parent_path();
  // A bare file name has no parent, so there is nothing to create.
  if (parent.empty()) return {};
  Status created = create_folders(parent);
  if (!created.ok()) return AppError::plain(std::string(prefix) + created.error().message());
  return {};
}

}  // namespace quirlo
