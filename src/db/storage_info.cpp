/*
 * Collects the paths, settings, counts and sizes of an open workspace and turns them into a JSON
 * object. get_storage_info takes the database lock, has storage_stats fill a StorageInfo from the
 * guarded DbInner, and passes it to storage_info_json. The counts come from SQL on the live
 * connection, the sizes from the file system, and the rest from the in-memory configuration. A
 * failed lock or query ends the call early with its error, while a file that can't be read only
 * counts as zero bytes.
 */
#include "db/storage_info.h"

#include <sys/stat.h>
#include <algorithm>

#include "util/unicode.h"

namespace quirlo {
namespace fs = std::filesystem;

namespace {

std::string shown_path(const fs::path& path) { return lossy_utf8(path.native()); }

// A failed stat gives 0 rather than an error, so a workspace with no -wal file still gets a size.
uint64_t file_size_or_zero(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace

// The order of these assignments is the order of the keys in the answer, which the storage test
// compares as a list.
Json storage_info_json(const StorageInfo& info) {
  Json out = Json::object();
  out["exeDir"] = info.exe_dir;
  out["defaultDataDir"] = info.default_data_dir;
  out["activeDataDir"] = info.active_data_dir;
  out["dbFilePath"] = info.db_file_path;
  out["markdownSyncDir"] = info.markdown_sync_dir;
  out["assetsDir"] = info.assets_dir;
  out["backupsDir"] = info.backups_dir;
  out["isDefaultPortableDir"] = info.is_default_portable_dir;
  out["exeDirWritable"] = info.exe_dir_writable;
  out["autoSyncMarkdown"] = info.auto_sync_markdown;
  out["imageSaveMode"] = info.image_save_mode;
  out["autoBackupOnLaunch"] = info.auto_backup_on_launch;
  out["maxBackups"] = info.max_backups;
  out["dbSizeBytes"] = info.db_size_bytes;
  out["pageCount"] = info.page_count;
  out["blockCount"] = info.block_count;
  return out;
}

Result<StorageInfo> storage_stats(DbInner& inner) {
  int64_t pages =
      TRY(query_single_count(inner.conn, "SELECT COUNT(*) FROM pages WHERE is_trashed = 0"));
  // Every block belongs to a page (foreign keys are on): all blocks less those of trashed pages
  // reads an index instead of joining every block with its page.
  int64_t blocks = TRY(query_single_count(
      inner.conn,
      "SELECT (SELECT COUNT(*) FROM blocks) - (SELECT COUNT(*) FROM blocks WHERE page_id IN "
      "(SELECT id FROM pages WHERE is_trashed <> 0))"));

  const StorageConfig& config = inner.config;
  const fs::path data(config.active_data_dir);
  StorageInfo info;
  info.exe_dir = shown_path(inner.base_dir);
  info.default_data_dir = shown_path(inner.default_data_dir);
  info.active_data_dir = config.active_data_dir;
  info.db_file_path = shown_path(db_file_path(config.active_data_dir));
  info.markdown_sync_dir = config.markdown_sync_dir;
  info.assets_dir = shown_path(data / "assets");
  info.backups_dir = shown_path(backups_dir(config.active_data_dir));
  // Compared as text, so the same folder written with a trailing slash doesn't count as the
  // default. Needs default_data_dir, filled in above.
  info.is_default_portable_dir = config.active_data_dir == info.default_data_dir;
  info.exe_dir_writable = inner.base_writable;
  info.auto_sync_markdown = config.auto_sync_markdown;
  info.image_save_mode = config.image_save_mode;
  info.auto_backup_on_launch = config.auto_backup_on_launch;
  info.max_backups = config.max_backups;
  // Taken from the native path instead of info.db_file_path, whose lossy conversion may no longer
  // name the file on disk.
  const std::string db_file = db_file_path(config.active_data_dir).native();
  // In WAL mode, committed changes can sit in the -wal file until a checkpoint, so both files
  // count: 4096 and 8192 bytes give 12288.
  info.db_size_bytes = file_size_or_zero(db_file) + file_size_or_zero(db_file + "-wal");
  info.page_count = std::max<int64_t>(pages, 0);
  info.block_count = std::max<int64_t>(blocks, 0);
  return info;
}

Result<Json> get_storage_info(Database& db) {
  // The guard lives until the function returns, so the lock covers both counts and the copying of
  // the configuration.
  DbGuard guard = TRY(lock_db(db));
  StorageInfo info = TRY(storage_stats(*guard));
  return storage_info_json(info);
}

}  // namespace quirlo
