#include "db/migration.h"

#include <unistd.h>
#include <cerrno>

#include "db/backups.h"
#include "db/leftovers.h"
#include "db/workspace_lock.h"
#include "db/workspace_switch.h"
#include "util/files.h"
#include "util/paths.h"
#include "util/random.h"
#include "util/time.h"
#include "util/unicode.h"

namespace quirlo {
namespace fs = std::filesystem;

namespace {

std::string text_of(const fs::path& path) { return lossy_utf8(path.native()); }

std::string joined_text(const std::string& folder, const char* name) {
  return text_of(fs::path(folder) / name);
}

// A folder named by the request, unless it normalises to nothing. A relative folder would
// move with the working folder the program is started from, so it is refused.
Result<std::optional<std::string>> requested_folder(const std::optional<std::string>& text,
                                                    std::string_view what) {
  if (!text) return std::optional<std::string>();
  std::string normalised = normalize_path_text(*text);
  if (normalised.empty()) return std::optional<std::string>();
  if (has_nul_byte(normalised) || !fs::path(normalised).is_absolute()) {
    return AppError::validation(std::string(what) + " must be an absolute path: " + *text);
  }
  return std::optional<std::string>(normalised);
}

StorageConfig merged_settings(StorageConfig config, const UpdateStorageConfigInput& request) {
  if (request.auto_sync_markdown) config.auto_sync_markdown = *request.auto_sync_markdown;
  if (request.image_save_mode == "assets" || request.image_save_mode == "base64") {
    config.image_save_mode = *request.image_save_mode;
  }
  if (request.auto_backup_on_launch) config.auto_backup_on_launch = *request.auto_backup_on_launch;
  if (request.max_backups.value_or(0) != 0) config.max_backups = *request.max_backups;
  return config;
}

// A file a killed copy cut short at the target is replaced; one with the source's bytes stays.
bool needs_copy(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  const fs::file_type there = fs::symlink_status(to, ec).type();
  if (there == fs::file_type::not_found) return true;
  return there == fs::file_type::regular && !same_contents(from, to);
}

// What the page is told about a copy that failed: the file and the system's reason.
AppError copy_failure(const fs::path& file, const AppError& why) {
  return AppError::io("cannot copy " + path_text(file) + ": " + why.message());
}

// Stops at the first file or folder that cannot be copied and names it.
Status copy_tree(const fs::path& source, const fs::path& destination,
                 const fs::path& top_destination) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return copy_failure(source, io_error(ec));
  fs::directory_iterator it(source, ec);
  if (ec) return copy_failure(source, io_error(ec));
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::path from = it->path();
    const fs::path to = destination / from.filename();
    std::error_code type_ec;
    fs::file_type own_type = it->symlink_status(type_ec).type();
    if (type_ec) return copy_failure(from, io_error(type_ec));
    if (own_type == fs::file_type::directory) {
      if (same_file(from, top_destination)) continue;  // the destination inside its own source
      TRY_STATUS(copy_tree(from, to, top_destination));
    } else if (quirlo::is_regular_file(from) && needs_copy(from, to)) {
      Status copied = copy_file_atomic(from, to);
      if (!copied.ok()) return copy_failure(from, copied.error());
    }
  }
  if (ec) return copy_failure(source, io_error(ec));
  return {};
}

// Replaces the database file at the new place with the migrated copy; the file there, if any,
// has been backed up and found unused by other processes.
Status put_copy_in_place(const fs::path& copy, const fs::path& target) {
  remove_wal_shm(target);
  if (::rename(copy.c_str(), target.c_str()) != 0) {
    std::error_code ec;
    fs::copy_file(copy, target, fs::copy_options::overwrite_existing, ec);
    if (ec) return io_error(ec);
    ::unlink(copy.c_str());
  }
  return {};
}

struct Move {
  const StorageConfig& current;
  const StorageConfig& next;
  bool mirror_changes;
};

// Everything the new directory needs before the switch: the checked copy of the workspace, its
// folders, and a backup of a workspace already there (which no other process may have open).
// A failure names the file and leaves the workspace where it is.
Result<fs::path> prepare_new_directory(DbInner& inner, const Move& move, const fs::path& copy) {
  const std::string& old_dir = move.current.active_data_dir;
  const std::string& new_dir = move.next.active_data_dir;
  Status copied = vacuum_into(inner.conn, copy);
  if (copied.ok()) copied = check_backup_copy(copy);
  if (!copied.ok()) return copy_failure(db_file_path(old_dir), copied.error());
  for (const char* folder : {"assets", "backups", "plugins"}) {
    // Copies a killed migration left half written go before this one writes its own.
    remove_stale_temporary_files(fs::path(new_dir) / folder, process_start_time(), true);
    TRY_STATUS(copy_dir_recursive(fs::path(old_dir) / folder, fs::path(new_dir) / folder));
  }
  const fs::path new_db = db_file_path(new_dir);
  if (!quirlo::is_regular_file(new_db)) return fs::path();
  TRY_STATUS(ensure_not_open_elsewhere(new_db));
  return pre_migration_backup(new_db, backups_dir(new_dir));
}

// Copies the workspace into the new directory and opens it there. Returns the pre-migration
// backup made of a workspace that was already there, if any.
Result<fs::path> move_workspace(DbInner& inner, WorkspaceHooks& hooks, const Move& move) {
  const std::string& old_dir = move.current.active_data_dir;
  const std::string& new_dir = move.next.active_data_dir;
  const fs::path old_db = db_file_path(old_dir);
  const fs::path new_db = db_file_path(new_dir);
  const fs::path copy = fs::path(new_dir) / (".vorpen-migrate-" + new_uuid_simple() + ".db");

  Result<fs::path> backup = prepare_new_directory(inner, move, copy);
  Status parked = backup.ok() ? park_on_placeholder(inner) : Status(backup.error());
  if (!parked.ok()) {
    discard_database_file(copy);
    return std::move(parked).error();
  }
  Status placed = put_copy_in_place(copy, new_db);
  if (!placed.ok()) {
    discard_database_file(copy);
    return reopen_previous(inner, old_db, std::move(placed).error());
  }
  hooks.ensure_style_plugins(new_dir);
  if (move.mirror_changes) {
    (void)copy_dir_recursive(move.current.markdown_sync_dir, move.next.markdown_sync_dir);
  }

  Result<Connection> opened = open_workspace_file(new_db, /*seed=*/false);
  if (!opened.ok()) return reopen_previous(inner, old_db, std::move(opened).error());
  inner.conn = std::move(opened).value();
  return backup;
}

// Switches to the workspace found in the new directory, or a new one there. The new file is
// opened before the old connection closes, so a failure leaves the workspace as it was.
Status switch_workspace(DbInner& inner, WorkspaceHooks& hooks, const std::string& new_dir) {
  hooks.ensure_style_plugins(new_dir);
  Connection opened = TRY(open_workspace_file(db_file_path(new_dir), /*seed=*/true));
  inner.conn = std::move(opened);
  return {};
}

Result<StorageInfo> migrate_under_lock(DbInner& inner, WorkspaceHooks& hooks,
                                       const UpdateStorageConfigInput& request) {
  const StorageConfig current = inner.config;
  const std::string& old_dir = current.active_data_dir;
  const std::string& old_mirror = current.markdown_sync_dir;
  const bool mirror_followed_default = old_mirror == joined_text(old_dir, "pages");

  std::optional<std::string> data_dir =
      TRY(requested_folder(request.active_data_dir, "The data folder"));
  std::optional<std::string> mirror =
      TRY(requested_folder(request.markdown_sync_dir, "The Markdown folder"));
  StorageConfig next = merged_settings(current, request);
  next.active_data_dir = data_dir.value_or(old_dir);
  const bool dir_changes = next.active_data_dir != old_dir;
  if (!mirror && mirror_followed_default && dir_changes) {
    mirror = joined_text(next.active_data_dir, "pages");
  }
  next.markdown_sync_dir = mirror.value_or(old_mirror);
  const bool mirror_changes = next.markdown_sync_dir != old_mirror;
  // Another name of the folder in use (a link to it) is that folder, not one to move onto.
  if (dir_changes && same_file(next.active_data_dir, old_dir)) {
    return AppError::validation(next.active_data_dir + " is the data folder in use (" + old_dir +
                                ") under another name; nothing is moved");
  }

  TRY_STATUS(ensure_data_dirs(next.active_data_dir, next.markdown_sync_dir));

  // The lock goes with the workspace: the new folder's is taken before anything there changes,
  // and the old folder's is given up only once the configuration names the new one.
  std::unique_ptr<WorkspaceLock> next_lock;
  if (dir_changes) {
    next_lock = std::make_unique<WorkspaceLock>(TRY(WorkspaceLock::acquire(next.active_data_dir)));
  }

  fs::path pre_migration_copy;
  if (dir_changes) {
    // Copies a killed migration or backup left must neither fill the folders nor take names.
    remove_data_folder_leftovers(old_dir);
    remove_data_folder_leftovers(next.active_data_dir);
    (void)inner.conn.exec("PRAGMA wal_checkpoint(TRUNCATE);");
    if (request.migrate_existing_data.value_or(true)) {
      pre_migration_copy = TRY(move_workspace(inner, hooks, Move{current, next, mirror_changes}));
    } else {
      TRY_STATUS(switch_workspace(inner, hooks, next.active_data_dir));
    }
  }

  // Configuration and connection change together: a configuration that cannot be written
  // takes the workspace back to the directory it still names.
  Status written = write_storage_config(inner.config_path, next);
  if (!written.ok()) {
    if (!dir_changes) return std::move(written).error();
    return reopen_previous(inner, db_file_path(old_dir), std::move(written).error());
  }
  prune_backups(backups_dir(next.active_data_dir), next.max_backups, pre_migration_copy,
                workspace_page_count(inner.conn));
  inner.config = next;
  if (next_lock) inner.workspace_lock = std::move(next_lock);
  // Another workspace file may be one an older build left with credentials in it.
  if (dir_changes) (void)hooks.settle_credentials(inner);

  if (next.auto_sync_markdown && (!current.auto_sync_markdown || dir_changes || mirror_changes)) {
    hooks.mirror_pages_to_markdown(inner, next.markdown_sync_dir);
  }
  return storage_stats(inner);
}

Result<Json> run_storage_change(Database& db, WorkspaceHooks& hooks,
                                const UpdateStorageConfigInput& request) {
  Result<StorageInfo> info = migrate_data_dir(db, hooks, request);
  if (!info.ok()) return std::move(info).error();
  hooks.spawn_kb_reopen();
  return storage_info_json(info.value());
}

}  // namespace

Result<UpdateStorageConfigInput> decode_update_storage_config_input(const Json& value) {
  Json object =
      TRY(record_object(value, "UpdateStorageConfigInput",
                        {"activeDataDir", "markdownSyncDir", "migrateExistingData",
                         "autoSyncMarkdown", "imageSaveMode", "autoBackupOnLaunch", "maxBackups"}));
  UpdateStorageConfigInput input;
  input.active_data_dir = TRY(optional_text(object, "activeDataDir"));
  input.markdown_sync_dir = TRY(optional_text(object, "markdownSyncDir"));
  input.migrate_existing_data = TRY(optional_bool(object, "migrateExistingData"));
  input.auto_sync_markdown = TRY(optional_bool(object, "autoSyncMarkdown"));
  input.image_save_mode = TRY(optional_text(object, "imageSaveMode"));
  input.auto_backup_on_launch = TRY(optional_bool(object, "autoBackupOnLaunch"));
  input.max_backups = TRY(optional_u64(object, "maxBackups"));
  return input;
}

Result<StorageInfo> migrate_data_dir(Database& db, WorkspaceHooks& hooks,
                                     const UpdateStorageConfigInput& request) {
  DbGuard guard = TRY(lock_db(db));
  return migrate_under_lock(*guard, hooks, request);
}

Status copy_dir_recursive(const fs::path& source, const fs::path& destination) {
  if (!quirlo::is_directory(source) || text_of(source) == text_of(destination)) return {};
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return io_error(ec);
  if (same_file(source, destination)) return {};
  return copy_tree(source, destination, destination);
}

Result<fs::path> pre_migration_backup(const fs::path& db_file, const fs::path& backups_folder) {
  std::error_code ec;
  fs::create_directories(backups_folder, ec);
  if (ec) return io_error(ec);
  // A copy a killed migration left in the same second keeps its name; this one takes the next.
  fs::path target = free_backup_path(backups_folder, "backup-pre-migrate-");
  TRY_STATUS(write_backup_file(
      target, [&db_file](const fs::path& temp) { return copy_database_to(db_file, temp); }));
  return target;
}

Result<Json> update_storage_config(Database& db, WorkspaceHooks& hooks,
                                   const UpdateStorageConfigInput& request) {
  hooks.close_kb_connection();
  hooks.finish_launch_backup();
  return run_storage_change(db, hooks, request);
}

Result<Json> reset_storage_to_default(Database& db, WorkspaceHooks& hooks,
                                      std::optional<bool> migrate_existing) {
  hooks.close_kb_connection();
  hooks.finish_launch_backup();
  UpdateStorageConfigInput request;
  {
    DbGuard guard = TRY(lock_db(db));
    request.active_data_dir = text_of(guard->default_data_dir);
    request.markdown_sync_dir = text_of(guard->default_data_dir / "pages");
  }
  request.migrate_existing_data = migrate_existing.value_or(true);
  return run_storage_change(db, hooks, request);
}

}  // namespace quirlo
