#include "db/backups.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <set>

#include "db/credential_settings.h"
#include "db/leftovers.h"
#include "db/restore_notice.h"
#include "db/storage_info.h"
#include "db/workspace_switch.h"
#include "util/files.h"
#include "util/paths.h"
#include "util/random.h"
#include "util/unicode.h"

namespace quirlo {
namespace fs = std::filesystem;

namespace {

SystemTime modification_time(const struct stat& st) {
  return SystemTime(std::chrono::seconds(st.st_mtim.tv_sec) +
                    std::chrono::nanoseconds(st.st_mtim.tv_nsec));
}

// Names held for backups still being written.
std::mutex held_names_mutex;
std::set<fs::path> held_names;

// "<stem><ending>", or with "-2", "-3", ... before the ending when that name is taken or held.
// Under held_names_mutex.
fs::path first_free_path(const fs::path& folder, const std::string& stem,
                         const std::string& ending = ".db") {
  fs::path path = folder / (stem + ending);
  for (int n = 2; held_names.contains(path) || path_exists(path); ++n)
    path = folder / (stem + "-" + std::to_string(n) + ending);
  return path;
}

// The stamp a backup's name carries and the counter after it (1 without one): "backup-<stamp>",
// "backup-pre-migrate-<stamp>", "backup-<stamp>-pre-restore-2" and the like.
struct NameStamp {
  SystemTime time;
  int counter = 1;
};

std::optional<NameStamp> name_stamp(std::string_view name) {
  constexpr size_t kStamp = 15;
  const std::string_view stem = name.substr(0, name.size() - 3);  // without ".db"
  for (size_t at = 0; at + kStamp <= stem.size(); ++at) {
    if (at > 0 && stem[at - 1] != '-') continue;
    if (at + kStamp < stem.size() && stem[at + kStamp] != '-') continue;
    std::optional<SystemTime> time = parse_local_file_stamp(stem.substr(at, kStamp));
    if (!time) continue;
    NameStamp found{*time};
    const std::string_view rest = stem.substr(at + kStamp);
    const size_t dash = rest.rfind('-');
    if (dash != std::string_view::npos && dash + 1 < rest.size() && rest.size() - dash <= 10 &&
        rest.find_first_not_of("0123456789", dash + 1) == std::string_view::npos) {
      found.counter = std::stoi(std::string(rest.substr(dash + 1)));
    }
    return found;
  }
  return std::nullopt;
}

BackupEntry backup_entry(const fs::path& path, const struct stat& st) {
  std::string name = lossy_utf8(path.filename().native());
  std::optional<NameStamp> stamp = name_stamp(name);
  SystemTime time = stamp ? stamp->time : modification_time(st);
  return BackupEntry{path, std::move(name), static_cast<uint64_t>(st.st_size), time};
}

bool has_backup_suffix(const std::string& name) {
  if (name.size() < 3) return false;
  std::string suffix = name.substr(name.size() - 3);
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return suffix == ".db";
}

// The pages a backup holds; -1 when it cannot be read as a workspace.
int64_t backup_page_count(const fs::path& file) {
  Result<Connection> conn = open_database_file(file);
  if (!conn.ok()) return -1;
  Result<int64_t> pages = query_single_count(*conn, "SELECT COUNT(*) FROM pages");
  return pages.ok() ? *pages : -1;
}

// The page may name any database file by its absolute path (it comes from a file dialog), but a
// relative name only ever means a file inside the backups folder.
Result<fs::path> resolve_backup_file(const std::string& given, const fs::path& backups_folder) {
  std::string text = normalize_path_text(given);
  bool plain_name =
      !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos;
  if (!has_nul_byte(text)) {
    fs::path path(text);
    if (path.is_absolute() && quirlo::is_regular_file(path)) return path;
    if (plain_name && quirlo::is_regular_file(backups_folder / text)) return backups_folder / text;
  }
  return AppError::not_found("Backup snapshot not found: " + given);
}

Status check_is_workspace(const fs::path& file) {
  Connection conn = TRY(open_database_file(file));
  Result<int64_t> pages = query_single_count(conn, "SELECT COUNT(*) FROM pages");
  if (!pages.ok()) return std::move(pages).error();
  return {};
}

// Completes an older schema on the copy while the live file is still untouched.
Status complete_schema(const fs::path& file) {
  Connection conn = TRY(open_workspace_file(file, /*seed=*/false));
  (void)conn.exec("PRAGMA wal_checkpoint(TRUNCATE);");
  conn.close();
  remove_wal_shm(file);
  return {};
}

// Copies the backup into a temporary sibling and renames it over the workspace file, so the
// workspace file is either the old one or the complete restored one.
Status replace_workspace_file(const fs::path& backup, const fs::path& workspace) {
  fs::path temp = workspace;
  temp += ".quirlo-tmp";
  discard_database_file(temp);
  Status done = copy_database_to(backup, temp);
  if (done.ok()) done = complete_schema(temp);
  if (done.ok()) {
    remove_wal_shm(workspace);
    if (::rename(temp.c_str(), workspace.c_str()) != 0) done = io_error(errno);
  }
  if (!done.ok()) discard_database_file(temp);
  return done;
}

Status put_backup_in_place(DbInner& inner, const fs::path& backup, const fs::path& workspace) {
  (void)inner.conn.exec("PRAGMA wal_checkpoint(TRUNCATE);");
  TRY_STATUS(park_on_placeholder(inner));
  Status replaced = replace_workspace_file(backup, workspace);
  if (!replaced.ok()) return reopen_previous(inner, workspace, std::move(replaced).error());
  Result<Connection> opened = open_workspace_file(workspace, /*seed=*/false);
  if (!opened.ok()) return reopen_previous(inner, workspace, std::move(opened).error());
  inner.conn = std::move(opened).value();
  return {};
}

// A damaged workspace as it is, byte for byte with its log, beside the workspace file under a
// name that says so: outside the backups folder, where it would be listed, offered for a restore
// and counted when pruning.
Result<fs::path> keep_damaged_copy(const fs::path& workspace) {
  const fs::path target = free_backup_path(workspace.parent_path(), "quirlo-damaged-");
  const fs::path log = workspace.native() + "-wal";
  std::error_code ec;
  if (fs::file_size(log, ec) > 0 && !ec) {
    TRY_STATUS(copy_file_atomic(log, target.native() + "-wal"));
  }
  TRY_STATUS(copy_file_atomic(workspace, target));
  return target;
}

// What a restore replaces is kept first, and without that copy nothing is replaced: a checked
// copy in the backups folder, or, when the workspace is damaged and so cannot be copied through
// SQLite, its bytes as they are.
Status keep_what_restore_replaces(Connection& conn, const fs::path& workspace,
                                  const fs::path& backups_folder, RestoreNotice& notice) {
  Result<fs::path> copy = write_pre_restore_copy(conn, backups_folder);
  if (copy.ok()) {
    notice.kept = *copy;
    notice.kept_kind = "preRestore";
    return {};
  }
  if (!workspace_damage(conn)) return std::move(copy).error();
  notice.kept = TRY(keep_damaged_copy(workspace));
  notice.kept_kind = "damaged";
  return {};
}

Result<Json> restore_under_lock(Database& db, WorkspaceHooks& hooks,
                                const std::string& backup_path) {
  DbGuard guard = TRY(lock_db(db));
  DbInner& inner = *guard;
  const std::string& data_dir = inner.config.active_data_dir;
  remove_data_folder_leftovers(data_dir);
  fs::path backup = TRY(resolve_backup_file(backup_path, backups_dir(data_dir)));
  TRY_STATUS(check_is_workspace(backup));
  const fs::path workspace = db_file_path(data_dir);
  // The live file itself needs no restore, whatever name the page used for it. Otherwise what
  // the restore replaces is kept first, and without that copy nothing is replaced.
  const bool replaced = !same_file(backup, workspace);
  RestoreNotice notice{TRY(read_backup_entry(backup))};
  if (replaced) {
    // A damaged file may not give its identity up; the restored file then keeps its own.
    Result<std::optional<std::string>> stored = read_setting(inner.conn, kWorkspaceIdentitySetting);
    const std::optional<std::string> identity = stored.ok() ? *stored : std::nullopt;
    TRY_STATUS(keep_what_restore_replaces(inner.conn, workspace, backups_dir(data_dir), notice));
    TRY_STATUS(keep_newer_mirror_files(inner.config, data_dir, notice));
    TRY_STATUS(put_backup_in_place(inner, backup, workspace));
    // The same workspace: its credentials stay found, and rows an older build kept move out.
    TRY_STATUS(keep_workspace_identity(inner.conn, identity));
    (void)hooks.settle_credentials(inner);
  }
  if (inner.config.auto_sync_markdown) {
    hooks.mirror_pages_to_markdown(inner, inner.config.markdown_sync_dir);
  }
  StorageInfo info = TRY(storage_stats(inner));
  Json answer = storage_info_json(info);
  if (replaced) answer["restored"] = restore_notice_json(notice);
  return answer;
}

}  // namespace

std::optional<std::string> workspace_damage(Connection& conn) {
  Result<Statement> check = conn.prepare("PRAGMA quick_check");
  if (!check.ok()) return check.error().text();
  Result<bool> row = check->step();
  if (!row.ok()) return row.error().text();
  if (!*row) return "the quick check gave no answer";
  Result<std::string> verdict = check->text(0);
  if (!verdict.ok()) return verdict.error().text();
  if (*verdict != "ok") return *verdict;
  return std::nullopt;
}

void discard_database_file(const fs::path& file) {
  ::unlink(file.c_str());
  remove_wal_shm(file);
}

Status check_backup_copy(const fs::path& file) {
  Connection conn = TRY(open_database_file(file));
  Statement check = TRY(conn.prepare("PRAGMA quick_check"));
  if (!TRY(check.step()) || TRY(check.text(0)) != "ok")
    return AppError::io("the backup copy is damaged: " + path_text(file));
  Result<int64_t> tables = query_single_count(
      conn,
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('pages', 'blocks')");
  if (!tables.ok()) return std::move(tables).error();
  if (*tables != 2) return AppError::io("the backup copy holds no workspace: " + path_text(file));
  return {};
}

Result<BackupEntry> read_backup_entry(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return io_error(errno);
  return backup_entry(file, st);
}

Json backup_info_json(const BackupEntry& entry) {
  Json out = Json::object();
  out["filename"] = entry.name;
  out["fullPath"] = lossy_utf8(entry.path.native());
  out["sizeBytes"] = entry.size;
  out["createdAt"] = format_rfc3339(entry.time);
  return out;
}

std::vector<BackupEntry> list_backup_files(const fs::path& folder) {
  std::vector<BackupEntry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    struct stat st {};
    if (!has_backup_suffix(path.filename().native()) || ::stat(path.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
      continue;
    entries.push_back(backup_entry(path, st));
  }
  auto counter = [](const BackupEntry& e) {
    std::optional<NameStamp> stamp = name_stamp(e.name);
    return stamp ? stamp->counter : 1;
  };
  std::stable_sort(entries.begin(), entries.end(), [&](const BackupEntry& a, const BackupEntry& b) {
    if (a.time != b.time) return a.time > b.time;
    if (int ca = counter(a), cb = counter(b); ca != cb) return ca > cb;
    return a.name > b.name;
  });
  return entries;
}

void prune_backups(const fs::path& folder, uint64_t max_backups, const fs::path& keep,
                   std::optional<int64_t> workspace_pages) {
  std::vector<BackupEntry> entries = list_backup_files(folder);
  uint64_t room = std::max<uint64_t>(max_backups, 1);
  bool keep_listed = std::any_of(entries.begin(), entries.end(),
                                 [&](const BackupEntry& e) { return e.path == keep; });
  if (keep_listed) --room;
  std::vector<const BackupEntry*> kept;
  std::vector<const BackupEntry*> pruned;
  for (const BackupEntry& entry : entries) {
    bool stays = keep_listed && entry.path == keep;
    if (!stays && room > 0) {
      --room;
      stays = true;
    }
    (stays ? kept : pruned).push_back(&entry);
  }
  if (pruned.empty()) return;
  // A workspace that lost pages must not push out, one backup at a time, the last copy that
  // still has them: when no kept backup holds more pages than the workspace, the newest one
  // that does stays, in place of the oldest kept one other than keep when there is one.
  if (workspace_pages) {
    auto fuller = [&](const BackupEntry* e) {
      return backup_page_count(e->path) > *workspace_pages;
    };
    auto spared = std::find_if(pruned.begin(), pruned.end(), fuller);
    if (spared != pruned.end() && std::none_of(kept.begin(), kept.end(), fuller)) {
      pruned.erase(spared);
      auto given_up = std::find_if(kept.rbegin(), kept.rend(),
                                   [&](const BackupEntry* e) { return e->path != keep; });
      if (given_up != kept.rend()) pruned.push_back(*given_up);
    }
  }
  for (const BackupEntry* entry : pruned) ::unlink(entry->path.c_str());
}

fs::path free_backup_path(const fs::path& folder, const std::string& prefix,
                          const std::string& suffix, SystemTime taken, const std::string& ending) {
  std::lock_guard lock(held_names_mutex);
  return first_free_path(folder, prefix + local_file_stamp(taken) + suffix, ending);
}

BackupNameHold::BackupNameHold(const fs::path& folder, SystemTime taken) {
  std::lock_guard lock(held_names_mutex);
  path_ = first_free_path(folder, "backup-" + local_file_stamp(taken));
  held_names.insert(path_);
}

BackupNameHold::~BackupNameHold() {
  std::lock_guard lock(held_names_mutex);
  held_names.erase(path_);
}

Status write_backup_file(const fs::path& target, const BackupWriter& write) {
  fs::path temp = target;
  temp += ".quirlo-tmp-" + random_hex(6);
  Status done = write(temp);
  if (done.ok()) done = check_backup_copy(temp);
  if (done.ok()) done = publish_new_file(temp, target);
  if (!done.ok()) {
    discard_database_file(temp);
    ::unlink((temp.native() + "-journal").c_str());
  }
  return done;
}

Result<BackupEntry> create_backup_file(Connection& conn, const fs::path& folder,
                                       uint64_t max_backups, const BackupNameHold* held) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return io_error(ec);
  const fs::path target = held ? held->path() : free_backup_path(folder, "backup-");
  TRY_STATUS(
      write_backup_file(target, [&conn](const fs::path& temp) { return vacuum_into(conn, temp); }));
  prune_backups(folder, max_backups, held ? fs::path() : target, workspace_page_count(conn));
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return AppError::not_found("newer backups took its place");
    return io_error(errno);
  }
  return backup_entry(target, st);
}

int64_t workspace_page_count(Connection& conn) {
  Result<int64_t> pages = query_single_count(conn, "SELECT COUNT(*) FROM pages");
  return pages.ok() ? *pages : 0;
}

Result<fs::path> write_pre_restore_copy(Connection& conn, const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return io_error(ec);
  const fs::path target = free_backup_path(folder, "backup-", "-pre-restore");
  TRY_STATUS(
      write_backup_file(target, [&conn](const fs::path& temp) { return vacuum_into(conn, temp); }));
  return target;
}

Result<Json> list_backups(Database& db) {
  DbGuard guard = TRY(lock_db(db));
  Json out = Json::array();
  for (const BackupEntry& entry : list_backup_files(backups_dir(guard->config.active_data_dir))) {
    out.push_back(backup_info_json(entry));
  }
  return out;
}

Result<Json> create_backup_now(Database& db) {
  DbGuard guard = TRY(lock_db(db));
  const StorageConfig& config = guard->config;
  BackupEntry entry =
      TRY(create_backup_file(guard->conn, backups_dir(config.active_data_dir), config.max_backups));
  return backup_info_json(entry);
}

Result<Json> restore_backup(Database& db, WorkspaceHooks& hooks, const std::string& backup_path) {
  hooks.close_kb_connection();
  hooks.finish_launch_backup();
  Result<Json> answer = restore_under_lock(db, hooks, backup_path);
  if (answer.ok()) hooks.spawn_kb_reopen();
  return answer;
}

}  // namespace quirlo
