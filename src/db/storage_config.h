// Where the workspace lives: the storage configuration file and the data-directory layout.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "util/error.h"

namespace quirlo {

struct StorageConfig {
  std::string active_data_dir;    // "activeDataDir"
  std::string markdown_sync_dir;  // "markdownSyncDir"
  bool auto_sync_markdown = true;
  std::string image_save_mode = "assets";
  bool auto_backup_on_launch = true;
  uint64_t max_backups = 10;
  bool operator==(const StorageConfig&) const = default;
};

inline constexpr const char* kConfigFileName = "quirlo-config.json";
inline constexpr const char* kDefaultDataDirName = "Quirlo-data";

StorageConfig default_storage_config();

// Writes the six keys, two-space indented, through a temporary sibling and rename. A folder inside
// the file's own folder (the base folder) is written relative to it.
Status write_storage_config(const std::filesystem::path& path, const StorageConfig& config);

struct BaseDirChoice {
  std::filesystem::path base_dir;
  bool base_writable = false;
};
// The executable's folder when it can be written, else the per-user data folder. A folder inside
// an application bundle or under /usr or /opt is never chosen. An empty executable path means it
// could not be found.
Result<BaseDirChoice> choose_base_dir(const std::filesystem::path& executable,
                                      const std::filesystem::path& app_data_dir);
void move_legacy_data_folder(const std::filesystem::path& base_dir);
// Reads and normalises base/"quirlo-config.json"; a missing or invalid file gives the defaults.
// Relative folders are read from the base folder; the record holds absolute ones.
StorageConfig load_storage_config(const std::filesystem::path& base_dir);
// Creates the data folder (0700) with "assets" and "backups", and the mirror folder.
Status ensure_data_dirs(const std::string& data_dir, const std::string& mirror_dir);
// ensure_data_dirs, falling back to the default locations once.
Status prepare_data_dirs(const std::filesystem::path& base_dir, StorageConfig& config);
void move_legacy_database(const std::string& data_dir, const std::filesystem::path& app_data_dir);
// Moves folder/old_name to folder/new_name when only the old regular file exists.
void rename_legacy_file(const std::filesystem::path& folder, const std::string& old_name,
                        const std::string& new_name);

}  // namespace quirlo
