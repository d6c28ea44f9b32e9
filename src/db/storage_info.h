// Where the workspace lives and how large it is, as the storage settings show it.
#pragma once

#include <cstdint>
#include <string>

#include "db/database.h"
#include "util/error.h"
#include "util/json.h"

namespace quirlo {

struct StorageInfo {
  std::string exe_dir;
  std::string default_data_dir;
  std::string active_data_dir;
  std::string db_file_path;
  std::string markdown_sync_dir;
  std::string assets_dir;
  std::string backups_dir;
  bool is_default_portable_dir = false;
  bool exe_dir_writable = false;
  bool auto_sync_markdown = true;
  std::string image_save_mode;
  bool auto_backup_on_launch = true;
  uint64_t max_backups = 0;
  uint64_t db_size_bytes = 0;
  int64_t page_count = 0;
  int64_t block_count = 0;
};

Json storage_info_json(const StorageInfo& info);

// Counts live pages and their blocks and sizes the workspace file; the caller holds the lock.
Result<StorageInfo> storage_stats(DbInner& inner);

// Command body of get_storage_info.
Result<Json> get_storage_info(Database& db);

}  // namespace quirlo
