// Moving the workspace to another data directory and changing the other storage settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "db/database.h"
#include "db/hooks.h"
#include "db/storage_info.h"
#include "util/json.h"

namespace quirlo {

// A change of storage settings; an absent field keeps the value in force.
struct UpdateStorageConfigInput {
  std::optional<std::string> active_data_dir;
  std::optional<std::string> markdown_sync_dir;
  std::optional<bool> migrate_existing_data;  // absent means copy the workspace along
  std::optional<bool> auto_sync_markdown;
  std::optional<std::string> image_save_mode;
  std::optional<bool> auto_backup_on_launch;
  std::optional<uint64_t> max_backups;  // 0 means absent
};

// Strict decoding: an object or an array of the fields in order; absent or null fields are
// absent; other keys are ignored. Failures are AppError::json with the reader's message.
Result<UpdateStorageConfigInput> decode_update_storage_config_input(const Json& value);

// Applies the request under the lock. When the directory changes the connection moves to the
// new workspace file (a copy of the current one unless migrate_existing_data is false); any
// failure after the old connection was closed puts the workspace back on its previous file, and
// the configuration changes only once everything else has succeeded.
Result<StorageInfo> migrate_data_dir(Database& db, WorkspaceHooks& hooks,
                                     const UpdateStorageConfigInput& request);

// Copies each file through a temporary name, flushed and renamed, keeping its modification time.
// A file already at the destination is replaced unless it holds the same bytes. Symbolic links to
// folders are not followed, and the destination is never copied into itself when it lies inside the
// source.
Status copy_dir_recursive(const std::filesystem::path& source,
                          const std::filesystem::path& destination);

// Copies a workspace about to be replaced to "backup-pre-migrate-<local stamp>.db" in the backups
// folder; returns the copy's path.
Result<std::filesystem::path> pre_migration_backup(const std::filesystem::path& db_file,
                                                   const std::filesystem::path& backups_folder);

// Command bodies; both answer the StorageInfo JSON.
Result<Json> update_storage_config(Database& db, WorkspaceHooks& hooks,
                                   const UpdateStorageConfigInput& request);
Result<Json> reset_storage_to_default(Database& db, WorkspaceHooks& hooks,
                                      std::optional<bool> migrate_existing);

}  // namespace quirlo
