// Temporary files this program leaves behind when it is killed mid-write: write siblings,
// migration copies, restore copies, backups not yet renamed and write probes.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "db/storage_config.h"
#include "util/time.h"

namespace quirlo {

// True for a file name this program gives its own temporary files, and nothing else.
bool is_own_temporary_name(const std::string& name);

// Removes the regular files in folder (and below it when recursive) whose names are this
// program's temporary names and whose modification time is before older_than. Failures are
// ignored: a file that stays is tried again next time.
void remove_stale_temporary_files(const std::filesystem::path& folder, SystemTime older_than,
                                  bool recursive = false);

// The write siblings a save of this one file leaves when it is killed
// ("<name>.quirlo-tmp-<12 hex>" beside it, or beside the file a symbolic link leads to), made
// before this process started; other files' temporaries stay. Failures are ignored.
void remove_stale_temporaries_of(const std::filesystem::path& file);

// A data folder, its backups folder and its folders of newer mirror files, before a migration or
// restore picks names there.
void remove_data_folder_leftovers(const std::string& data_dir);

// Where a restore keeps the mirror files newer than the backup it restores: data folder folders
// "quirlo-newer-files-<local stamp>", here oldest first.
inline constexpr std::string_view kNewerFilesPrefix = "quirlo-newer-files-";
std::vector<std::filesystem::path> newer_files_folders(const std::filesystem::path& data_dir);

// The folders the program writes: the configuration's, the data folder and its backups folder.
// Only files older than this process go.
void remove_leftovers(const StorageConfig& config, const std::filesystem::path& config_folder);

// The Markdown mirror, searched through: a walk as large as the workspace, so it runs off the
// start path, and with the mirror on only when the launch finds the folder changed. The mirror's
// own writes are newer than the process and stay.
void remove_mirror_leftovers(const std::string& mirror_dir);

// When the process started; a file from before it cannot be one of its own writes in progress.
SystemTime process_start_time();

}  // namespace quirlo
