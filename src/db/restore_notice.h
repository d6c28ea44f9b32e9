// What a restore leaves outside the workspace it puts back, for the page to tell the user: when
// the backup's content was taken (later changes are not in it), the copy kept of what it replaced,
// and the mirror's files written after the backup, copied aside before a mirror run writes the
// backup's pages over them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "db/backups.h"
#include "db/storage_config.h"
#include "util/json.h"

namespace quirlo {

struct RestoreNotice {
  BackupEntry backup;
  std::filesystem::path kept;         // empty when there was nothing to keep
  std::string kept_kind;              // "preRestore", "damaged" or "emptied"
  std::filesystem::path newer_files;  // empty when the mirror held no file newer than the backup
  uint64_t newer_file_count = 0;
};

// {"backup": BackupInfo, "kept": path or null, "keptKind", "newerFiles": path or null,
// "newerFileCount"}
Json restore_notice_json(const RestoreNotice& notice);

// Copies the regular files of the configuration's mirror folder changed after `since` (hidden
// ones aside) into a new folder "quirlo-newer-files-<local stamp>" of data_dir, under their
// relative paths, and keeps only the newest max_backups such folders. Fills newer_files and
// newer_file_count; a mirror without such files leaves them empty.
Status keep_newer_mirror_files(const StorageConfig& config, const std::filesystem::path& data_dir,
                               RestoreNotice& notice);

}  // namespace quirlo
