// Backups: complete copies of the workspace database in the data directory's "backups" folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/hooks.h"
#include "util/json.h"
#include "util/time.h"

namespace quirlo {

// One backup file: a regular file directly in the folder whose name ends in ".db" (any case).
struct BackupEntry {
  std::filesystem::path path;
  std::string name;
  uint64_t size = 0;
  // When its content was taken: the local stamp its name carries ("backup-<stamp>.db" and the
  // other names made here), else the file's modification time. Rewriting a file keeps it.
  SystemTime time;
};

// The entry of one backup file, wherever it lies.
Result<BackupEntry> read_backup_entry(const std::filesystem::path& file);

// The page's BackupInfo record.
Json backup_info_json(const BackupEntry& entry);

// Newest content first; in one second, the higher counter ("-2", "-3", ... after the stamp)
// first, then the name in descending byte order. A missing folder lists nothing.
std::vector<BackupEntry> list_backup_files(const std::filesystem::path& folder);

// Deletes all but the newest max_backups (at least one) backups. The file named by keep, when
// given, stays whatever its age and counts towards the limit. Given the page count of the
// workspace the backups are kept for, the newest backup holding more pages than it stays too
// while no other kept backup does. Failed deletions are ignored.
void prune_backups(const std::filesystem::path& folder, uint64_t max_backups,
                   const std::filesystem::path& keep = {},
                   std::optional<int64_t> workspace_pages = std::nullopt);

// The pages of a workspace, for prune_backups; 0 when they cannot be counted.
int64_t workspace_page_count(Connection& conn);

// "<prefix><local stamp of taken><suffix>.db", or with "-2", "-3", ... before ".db" when that
// name is taken or held (another ending, "" for a folder, goes in place of ".db").
std::filesystem::path free_backup_path(const std::filesystem::path& folder,
                                       const std::string& prefix, const std::string& suffix = "",
                                       SystemTime taken = system_now(),
                                       const std::string& ending = ".db");

// The name of a backup whose content is taken now and written later: while it is held, backups
// made meanwhile take other names (in the same second a higher counter), so they list as newer.
class BackupNameHold {
 public:
  BackupNameHold(const std::filesystem::path& folder, SystemTime taken);
  ~BackupNameHold();
  BackupNameHold(const BackupNameHold&) = delete;
  BackupNameHold& operator=(const BackupNameHold&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A copy of the workspace is whole and readable: the quick check passes and its tables are there.
Status check_backup_copy(const std::filesystem::path& file);

// What the quick check finds wrong with a workspace (or why it cannot read it through); nullopt
// when it passes.
std::optional<std::string> workspace_damage(Connection& conn);

// Deletes a database file with its "-wal" and "-shm"; failures are ignored.
void discard_database_file(const std::filesystem::path& file);

// Writes a backup to a temporary sibling of target, checks it (quick check, workspace tables),
// flushes it and renames it to target, never over an existing file. Until the rename the file
// does not end in ".db", so a backup cut short is never listed, pruned against or restored.
using BackupWriter = std::function<Status(const std::filesystem::path& temp)>;
Status write_backup_file(const std::filesystem::path& target, const BackupWriter& write);

// Writes "backup-<local stamp>.db" (with "-2", "-3", ... before ".db" on a clash) and prunes the
// others. Under a held name the copy holds content older than backups made meanwhile, so it
// stays only while it is among the newest max_backups; when pruned it answers NotFound.
Result<BackupEntry> create_backup_file(Connection& conn, const std::filesystem::path& folder,
                                       uint64_t max_backups, const BackupNameHold* held = nullptr);

// Writes the live workspace as "backup-<local stamp>-pre-restore.db" before a restore replaces
// it. Never prunes: the copy and the backup being restored both stay.
Result<std::filesystem::path> write_pre_restore_copy(Connection& conn,
                                                     const std::filesystem::path& folder);

// Command bodies.
Result<Json> list_backups(Database& db);
Result<Json> create_backup_now(Database& db);
// backup_path: an absolute path to a database file, or the plain name of a file in the
// backups folder. Answers the storage information after the restore, with "restored": what the
// restore left outside the workspace (RestoreNotice) when it replaced the workspace file.
Result<Json> restore_backup(Database& db, WorkspaceHooks& hooks, const std::string& backup_path);

}  // namespace quirlo
