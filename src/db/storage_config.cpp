/*
 * Settles where the workspace lives on disk and makes those folders ready. A base folder is picked
 * first, the configuration in it is read into a StorageConfig with absolute folders, and the data,
 * assets, backups and mirror folders are then created from that record. The moves of old names act
 * only while the new name is absent, so they have to run before anything creates the new folder or
 * database. Reading falls back to defaults instead of failing, while choosing the base folder,
 * writing the configuration and creating folders report errors.
 */
#include "db/storage_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "db/database.h"
#include "util/files.h"
#include "util/json.h"
#include "util/paths.h"
#include "util/random.h"
#include "util/unicode.h"

namespace quirlo {
namespace fs = std::filesystem;

namespace {

// The configuration file is a handful of short texts; anything larger is not ours.
constexpr size_t kMaxConfigBytes = 1 << 20;

// The data folder holds the whole workspace, so only its owner may enter a newly made one.
Status create_private_folder(const fs::path& folder) {
  // Only the last folder gets mode 0700; missing parents are made the ordinary way. A bare name
  // such as "data" has no parent to make.
  if (folder.has_parent_path()) TRY_STATUS(create_folders(folder.parent_path()));
  if (::mkdir(folder.c_str(), 0700) == 0) return {};
  // Copied at once, because the directory check below may change errno.
  int err = errno;
  // A folder that already exists is accepted with the mode it has; a file of that name stays an
  // error.
  if (err == EEXIST && quirlo::is_directory(folder)) return {};
  return io_error(err);
}

// A folder installed by the system's package tools is never the user's to write in.
bool is_system_install_folder(const fs::path& folder) {
  // Normalising is purely textual: "/usr/../home/x" is judged as "/home/x", and symbolic links are
  // not followed.
  std::string text = folder.lexically_normal().string();
  for (std::string_view prefix : {"/usr", "/opt"}) {
    // The added slash keeps "/optics" from matching "/opt".
    if (text == prefix || text.rfind(std::string(prefix) + "/", 0) == 0) return true;
  }
  return false;
}

// Tries a real write instead of reading permission bits, and creates the folder as a side effect.
// The fresh name and O_EXCL keep the probe from touching an existing file.
bool folder_is_writable(const fs::path& folder) {
  if (!create_folders(folder).ok()) return false;
  fs::path probe = folder / (".vorpen-write-probe-" + new_uuid());
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // On a full disk the open can succeed and the write fail, which counts as not writable.
  bool written = ::write(fd, "ok", 2) == 2;
  ::close(fd);
  ::unlink(probe.c_str());
  return written;
}

// Present keys must have exactly their own JSON type; absent keys keep the default.
Result<StorageConfig> decode_storage_config(const Json& value) {
  // The order of the names matters: a configuration may also be an array whose items take them by
  // position, so ["/d", "/m", false, "base64"] sets the first four.
  Json object = TRY(record_object(value, "StorageConfig",
                                  {"activeDataDir", "markdownSyncDir", "autoSyncMarkdown",
                                   "imageSaveMode", "autoBackupOnLaunch", "maxBackups"}));
  // The first value of a wrong type ends the decoding, so the caller gets an error and never a
  // half-filled record.
  StorageConfig config = default_storage_config();
  if (const Json* v = json_field(object, "activeDataDir"))
    config.active_data_dir = TRY(read_json_text(*v));
  if (const Json* v = json_field(object, "markdownSyncDir")) {
    config.markdown_sync_dir = TRY(read_json_text(*v));
  }
  if (const Json* v = json_field(object, "autoSyncMarkdown"))
    config.auto_sync_markdown = TRY(read_json_bool(*v));
  if (const Json* v = json_field(object, "imageSaveMode"))
    config.image_save_mode = TRY(read_json_text(*v));
  if (const Json* v = json_field(object, "autoBackupOnLaunch")) {
    config.auto_backup_on_launch = TRY(read_json_bool(*v));
  }
  if (const Json* v = json_field(object, "maxBackups")) config.max_backups = TRY(read_json_u64(*v));
  return config;
}

Result<StorageConfig> read_storage_config(const fs::path& file) {
  std::string text = TRY(read_file(file, kMaxConfigBytes));
  Json value = TRY(parse_json(text));
  return decode_storage_config(value);
}

// A folder inside the base folder is kept relative to it, so a copied base folder (a portable
// copy) uses its own workspace rather than the original's; one outside it stays absolute.
std::string stored_folder_text(const std::string& folder, const fs::path& base_dir) {
  // With base "/b", "/b/d" is stored as "d" and "/b" as ".", while "/c" would become "../c" and so
  // is stored unchanged.
  const fs::path path(folder);
  if (base_dir.empty() || !path.is_absolute()) return folder;
  const fs::path inside = path.lexically_normal().lexically_relative(base_dir.lexically_normal());
  // Emptiness is tested first, because an empty path has no first element to read.
  if (inside.empty() || *inside.begin() == "..") return folder;
  return path_text(inside);
}

// A relative text is read from the base folder; an absolute one (all an older build wrote) as
// it is.
std::string read_folder_text(const std::string& text, const fs::path& base_dir) {
  // An empty text is returned as it is; joined to the base folder it would name the base folder
  // instead of asking for the default.
  std::string folder = normalize_path_text(text);
  if (folder.empty() || fs::path(folder).is_absolute()) return folder;
  return path_text((base_dir / folder).lexically_normal());
}

// An empty text, or one that normalises to nothing, means the default location.
void normalise(StorageConfig& config, const fs::path& base_dir) {
  // The data folder is settled first because the default mirror lies inside it: "/x/data" gives
  // "/x/data/pages".
  std::string active = read_folder_text(config.active_data_dir, base_dir);
  config.active_data_dir = active.empty() ? path_text(base_dir / kDefaultDataDirName) : active;
  std::string mirror = read_folder_text(config.markdown_sync_dir, base_dir);
  config.markdown_sync_dir =
      mirror.empty() ? path_text(fs::path(config.active_data_dir) / "pages") : mirror;
  // The match is exact, so "Base64" also becomes "assets".
  if (config.image_save_mode != "base64") config.image_save_mode = "assets";
  if (config.max_backups == 0) config.max_backups = 10;
}

// Replaces just the two folders; the other settings keep their values, which prepare_data_dirs
// relies on.
void use_default_locations(StorageConfig& config, const fs::path& default_data_dir) {
  config.active_data_dir = path_text(default_data_dir);
  config.markdown_sync_dir = path_text(default_data_dir / "pages");
}

}  // namespace

// Both folders are empty here; load_storage_config fills them in before it returns a record.
StorageConfig default_storage_config() { return StorageConfig{}; }

Status write_storage_config(const fs::path& path, const StorageConfig& config) {
  // For a bare file name the base folder is empty, and both folders are then stored as given.
  if (!path.parent_path().empty()) TRY_STATUS(create_folders(path.parent_path()));
  const fs::path base_dir = path.parent_path();
  Json object = Json::object();
  object["activeDataDir"] = stored_folder_text(config.active_data_dir, base_dir);
  object["markdownSyncDir"] = stored_folder_text(config.markdown_sync_dir, base_dir);
  object["autoSyncMarkdown"] = config.auto_sync_markdown;
  object["imageSaveMode"] = config.image_save_mode;
  object["autoBackupOnLaunch"] = config.auto_backup_on_launch;
  object["maxBackups"] = config.max_backups;
  const std::string text = to_json_pretty(object);
  // A start writes it only when it changes: on a full disk an unchanged start must still work.
  if (Result<std::string> held = read_file(path, text.size() + 1); held.ok() && *held == text) {
    return {};
  }
  return write_file_atomic(path, text);
}

Result<BaseDirChoice> choose_base_dir(const fs::path& executable, const fs::path& app_data_dir) {
  fs::path candidate = app_data_dir;
  fs::path executable_dir = executable.parent_path();
  // Searches the whole path of the executable, so a helper deeper inside the bundle is caught too.
  bool in_bundle = lossy_utf8(executable.native()).find(".app/Contents/MacOS") != std::string::npos;
  if (!executable_dir.empty() && !in_bundle && !is_system_install_folder(executable_dir)) {
    candidate = executable_dir;
  }
  // Probed before the renames, since the probe also creates the folder when it is missing.
  bool writable = folder_is_writable(candidate);
  rename_legacy_file(candidate, "vorpen-config.json", kConfigFileName);
  // Covers the fallback below; when both folders are the same, the first call has normally done
  // the work.
  rename_legacy_file(app_data_dir, "vorpen-config.json", kConfigFileName);
  if (writable) return BaseDirChoice{candidate, true};
  TRY_STATUS(create_folders(app_data_dir));
  return BaseDirChoice{app_data_dir, false};
}

// "data" is a common name, so a database inside or a configuration beside it must show that the
// folder is ours. The configuration is looked for under its new name, so choose_base_dir has to
// run first.
void move_legacy_data_folder(const fs::path& base_dir) {
  fs::path legacy = base_dir / "data";
  if (path_exists(base_dir / kDefaultDataDirName) || !quirlo::is_directory(legacy)) return;
  if (quirlo::is_regular_file(legacy / kDatabaseFileName) ||
      quirlo::is_regular_file(legacy / "vorpen_desktop.db") ||
      quirlo::is_regular_file(base_dir / kConfigFileName)) {
    std::error_code ignored;
    fs::rename(legacy, base_dir / kDefaultDataDirName, ignored);
  }
}

StorageConfig load_storage_config(const fs::path& base_dir) {
  const fs::path default_data_dir = base_dir / kDefaultDataDirName;
  Result<StorageConfig> read = read_storage_config(base_dir / kConfigFileName);
  StorageConfig config = read.ok() ? read.value() : default_storage_config();
  if (read.ok()) {
    normalise(config, base_dir);
  } else {
    use_default_locations(config, default_data_dir);
  }

  // A configuration written before the legacy "data" folder was renamed still names it.
  const fs::path legacy = base_dir / "data";
  // Both conditions together mean the rename has happened; while "data" exists, the configured
  // folders are taken literally.
  if (quirlo::is_directory(default_data_dir) && !path_exists(legacy)) {
    if (path_compare_key(config.active_data_dir) == path_compare_key(legacy)) {
      config.active_data_dir = path_text(default_data_dir);
    }
    // Checked apart from the data folder, as either may have been set on its own.
    if (path_compare_key(config.markdown_sync_dir) == path_compare_key(legacy / "pages")) {
      config.markdown_sync_dir = path_text(default_data_dir / "pages");
    }
  }
  return config;
}

Status ensure_data_dirs(const std::string& data_dir, const std::string& mirror_dir) {
  const fs::path data(data_dir);
  // Must come first: creating "assets" first would make the data folder as a plain parent, without
  // the private mode.
  TRY_STATUS(create_private_folder(data));
  TRY_STATUS(create_folders(data / "assets"));
  TRY_STATUS(create_folders(data / "backups"));
  return create_folders(mirror_dir);
}

Status prepare_data_dirs(const fs::path& base_dir, StorageConfig& config) {
  if (ensure_data_dirs(config.active_data_dir, config.markdown_sync_dir).ok()) return {};
  // Changes the caller's record in memory only; the configuration file is not written here.
  use_default_locations(config, base_dir / kDefaultDataDirName);
  return ensure_data_dirs(config.active_data_dir, config.markdown_sync_dir);
}

void move_legacy_database(const std::string& data_dir, const fs::path& app_data_dir) {
  const fs::path data(data_dir);
  const fs::path database = data / kDatabaseFileName;
  if (!path_exists(database) && quirlo::is_regular_file(data / "vorpen_desktop.db")) {
    // SQLite looks for the log under the database's own name plus "-wal", so the side files must
    // follow the rename. The database goes last: if the moves are cut short, its old name still
    // brings the next start back here.
    rename_legacy_file(data, "vorpen_desktop.db-wal", std::string(kDatabaseFileName) + "-wal");
    rename_legacy_file(data, "vorpen_desktop.db-shm", std::string(kDatabaseFileName) + "-shm");
    rename_legacy_file(data, "vorpen_desktop.db", kDatabaseFileName);
  }
  const fs::path app_legacy = app_data_dir / "vorpen_desktop.db";
  // Tested again because the rename above may have supplied the database.
  if (!path_exists(database) && quirlo::is_regular_file(app_legacy)) {
    (void)copy_database_to(app_legacy, database);
  }
}

void rename_legacy_file(const fs::path& folder, const std::string& old_name,
                        const std::string& new_name) {
  // The check is needed because a rename replaces an existing file without asking.
  if (path_exists(folder / new_name) || !quirlo::is_regular_file(folder / old_name)) return;
  std::error_code ignored;
  fs::rename(folder / old_name, folder / new_name, ignored);
}

}  // namespace quirlo
