/*
 * Moves the live workspace's credentials out first, then opens each backup to scrub its credential
 * rows and assistant key. A failed move does not hold back the backups, but its error is the one
 * reported.
 */
#include "app/credential_moves.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "db/backups.h"
#include "db/credential_settings.h"
#include "web/ai_config.h"

namespace quirlo {
namespace {

constexpr std::string_view kBackupsClearedSetting = "credentials.backupsCleared";

// The file keeps its modification time: for a backup whose name carries no stamp it is the time
// its content was taken.
Status clear_backup(const std::filesystem::path& file) {
  struct stat before {};
  const bool timed = ::stat(file.c_str(), &before) == 0;
  Status cleared = [&]() -> Status {
    Connection copy = TRY(open_database_file(file));
    TRY_STATUS(scrub_credential_rows(copy));
    return scrub_ai_key(copy);
  }();
  // The connection lived in the lambda and is closed by now, so it cannot touch the times after
  // this. They are put back after a failed scrub too.
  if (timed) {
    const timespec times[2] = {before.st_atim, before.st_mtim};
    (void)::utimensat(AT_FDCWD, file.c_str(), times, 0);
  }
  return cleared;
}

}  // namespace

Status settle_workspace_credentials(DbInner& inner) {
  Status moved = move_credentials_out(inner.conn);
  if (moved.ok()) moved = move_ai_key_out(inner.conn);
  if (TRY(read_setting(inner.conn, kBackupsClearedSetting)) == "1") return moved;
  Status cleared;
  for (const BackupEntry& entry : list_backup_files(backups_dir(inner.config.active_data_dir))) {
    Status one = clear_backup(entry.path);
    // Keeps the first error and goes on to the other backups; without the mark, the next call
    // tries them all again.
    if (!one.ok() && cleared.ok()) cleared = std::move(one);
  }
  if (cleared.ok()) cleared = write_setting(inner.conn, kBackupsClearedSetting, "1");
  TRY_STATUS(moved);
  return cleared;
}

}  // namespace quirlo
