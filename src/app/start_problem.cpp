/*
 * Sorts out why a workspace database cannot be used and carries out the ways on. An error becomes
 * a kind string in problem_kind, while workspace_emptied and check_not_cut_short look at the files
 * themselves. The kind then steers the user's text, the JSON record and whether
 * restore_newest_backup agrees to act. Both restores take the first listed backup that passes its
 * check: one moves files under a WorkspaceLock, the other goes through the open Database.
 */
#include "app/start_problem.h"

#include <sys/statvfs.h>

#include <array>
#include <fstream>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/workspace_lock.h"
#include "markdown/mirror.h"
#include "util/files.h"
#include "util/paths.h"
#include "util/time.h"

namespace quirlo {
namespace fs = std::filesystem;

namespace {

bool holds(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// A size that cannot be read counts as missing only when the path does not exist, so a file that
// is there but cannot be examined is not taken for an emptied one.
bool empty_or_missing(const fs::path& file) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  if (!ec) return size == 0;
  return !path_exists(file);
}

bool has_page_files(const fs::path& mirror) {
  std::error_code ec;
  // A failure to open the folder sets ec and ends the loop at once, so a missing mirror reads as
  // one without pages.
  for (fs::directory_iterator it(mirror, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".md" && it->is_regular_file(ec)) return true;
  }
  return false;
}

// SQLite stores its header integers with the high byte first. Bytes 00 00 01 02 give 258.
uint32_t big_endian(const unsigned char* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         uint32_t{bytes[3]};
}

}  // namespace

// The parts come from SQLite's own messages, such as "database disk image is malformed" and "file
// is not a database". The match is case-sensitive.
bool reads_as_damage(const std::string& text) {
  return holds(text, "malformed") || holds(text, "not a database");
}

// The text is judged first, room before damage, so a text that matches both is "diskFull". The
// file system is asked only when the text settles nothing.
std::string problem_kind(const AppError& error, const fs::path& where) {
  const std::string& text = error.text();
  if (holds(text, "No space left") || holds(text, "disk is full") || holds(text, "quota"))
    return "diskFull";
  if (reads_as_damage(text) || holds(text, "cut short")) return "damaged";
  // Less room than one page of the shared-memory file needs.
  constexpr uint64_t kNoRoom = 64 * 1024;
  struct statvfs disk {};
  // The path may not exist yet, so the walk climbs to the nearest folder that statvfs can answer
  // for and judges that one alone.
  for (fs::path folder = where; !folder.empty(); folder = folder.parent_path()) {
    if (::statvfs(folder.c_str(), &disk) == 0) {
      // Blocks open to ordinary users times the fragment size: 15 blocks of 4096 bytes are 61440,
      // below 65536, and count as full; 16 blocks do not.
      if (uint64_t{disk.f_bavail} * disk.f_frsize < kNoRoom) return "diskFull";
      break;
    }
    // The root is its own parent, so without this stop the climb would not end.
    if (folder == folder.parent_path()) break;
  }
  return "failed";
}

bool workspace_emptied(const StorageConfig& config) {
  if (!empty_or_missing(db_file_path(config.active_data_dir))) return false;
  if (!list_backup_files(backups_dir(config.active_data_dir)).empty()) return true;
  const fs::path mirror(config.markdown_sync_dir);
  if (path_exists(mirror / kSyncManifestName) || path_exists(mirror / kLegacySyncManifestName))
    return true;
  // Page files alone speak for a workspace only in the data folder's own mirror: a mirror folder
  // chosen elsewhere may hold the user's own notes from before.
  return path_compare_key(config.markdown_sync_dir) ==
             path_compare_key(fs::path(config.active_data_dir) / "pages") &&
         has_page_files(mirror);
}

// Answers ok whenever the header cannot settle the matter, so an error means a shortfall that the
// header itself shows.
Status check_not_cut_short(const fs::path& database) {
  std::error_code ec;
  // Pages a killed run left in the log are still the file's: only a file without one is judged.
  const uintmax_t log = fs::file_size(database.native() + "-wal", ec);
  if (!ec && log > 0) return {};
  const uintmax_t size = fs::file_size(database, ec);
  // The SQLite header fills the first 100 bytes; a shorter file, an empty one included, has no
  // count to compare.
  if (ec || size < 100) return {};
  std::array<unsigned char, 100> header{};
  std::ifstream in(database, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return {};
  // Two bytes cannot hold 65536, so the format writes that page size as 1 (bytes 00 01). Bytes 10
  // 00 read as 4096.
  const uint32_t page_size = header[16] == 0 && header[17] == 1
                                 ? 65536u
                                 : (uint32_t{header[16]} << 8) | uint32_t{header[17]};
  const uint32_t pages = big_endian(&header[28]);
  // The header's count holds only while its two change counters agree.
  if (pages == 0 || big_endian(&header[24]) != big_endian(&header[92])) return {};
  // Widened before multiplying, since 65536 pages of 65536 bytes already pass 32 bits. A count of
  // 10 with 4096-byte pages needs 40960 bytes, so a file of 36864 fails.
  const uintmax_t whole = uintmax_t{page_size} * pages;
  if (size >= whole) return {};
  // problem_kind recognises this error by the words "cut short", so the message must keep them.
  return AppError::plain("the file is cut short: " + path_text(database) + " holds " +
                         std::to_string(size) + " of " + std::to_string(whole) + " bytes");
}

std::optional<BackupEntry> newest_sound_backup(const std::string& data_dir) {
  // The first entry that passes wins, so the result is the newest only as long as
  // list_backup_files puts the newest first.
  for (BackupEntry& entry : list_backup_files(backups_dir(data_dir))) {
    if (check_backup_copy(entry.path).ok()) return std::move(entry);
  }
  return std::nullopt;
}

Json workspace_problem_json(const WorkspaceProblem& problem,
                            const std::optional<BackupEntry>& backup) {
  Json out = Json::object();
  out["kind"] = problem.kind;
  out["file"] = problem.file;
  out["detail"] = problem.detail;
  out["dataDir"] = problem.data_dir;
  out["foundOpen"] = problem.found_open;
  out["folderInUse"] = problem.folder_in_use.empty() ? Json(nullptr) : Json(problem.folder_in_use);
  out["backup"] = backup ? backup_info_json(*backup) : Json(nullptr);
  return out;
}

std::string start_problem_text(const WorkspaceProblem& problem) {
  // The last text also serves "failed" and whatever kind is not named here.
  const char* what = problem.kind == "damaged"    ? "工作区文件已损坏"
                     : problem.kind == "diskFull" ? "磁盘已满"
                     : problem.kind == "emptied"  ? "工作区文件是空的或已丢失"
                                                  : "工作区文件无法打开";
  return std::string("工作区没有打开（") + what + "：" + problem.file +
         "）。请先在“无法打开工作区”页面中恢复备份、选择其他数据文件夹或退出。";
}

Result<RestoreNotice> restore_newest_backup(const WorkspaceProblem& problem) {
  // "diskFull" and "failed" say nothing against the file's contents, so they may not lead to its
  // replacement.
  if (problem.kind != "damaged" && problem.kind != "emptied")
    return AppError::validation("no backup is restored over a workspace that is not damaged");
  // Held until the function returns, so choosing the backup, the renames and the copy happen under
  // one lock.
  WorkspaceLock lock = TRY(WorkspaceLock::acquire(problem.data_dir));
  std::optional<BackupEntry> backup = newest_sound_backup(problem.data_dir);
  if (!backup) return AppError::not_found("no backup passes its check");
  // Until the renames below, a failure returns with the workspace file still in its place.
  RestoreNotice notice{*backup};
  // The launch's mirror run writes the backup's pages over the files of later edits.
  TRY_STATUS(keep_newer_mirror_files(load_storage_config(problem.base_dir).markdown_sync_dir,
                                     problem.data_dir, notice));
  const fs::path workspace = db_file_path(problem.data_dir);
  if (path_exists(workspace)) {
    // The file with its log, side by side under a name that says what it was: the log first,
    // so it never stays beside the file put in the workspace's place.
    const fs::path aside = free_backup_path(problem.data_dir, "quirlo-" + problem.kind + "-");
    // The renames done so far, kept so that a later failure can be undone.
    std::vector<std::pair<fs::path, fs::path>> moved;
    std::error_code ec;
    // The empty suffix is the database file itself; a companion that does not exist is skipped.
    for (const char* companion : {"-wal", "-shm", ""}) {
      const fs::path from = workspace.native() + companion;
      if (!path_exists(from)) continue;
      const fs::path to = aside.native() + companion;
      fs::rename(from, to, ec);
      if (ec) break;
      moved.emplace_back(from, to);
    }
    if (ec) {
      // If the database file cannot be moved, say, its "-wal" and "-shm" go back beside it under
      // their old names.
      for (const auto& [from, to] : moved) fs::rename(to, from, ec);
      return AppError::io("the workspace file could not be set aside: " + path_text(workspace));
    }
    notice.kept = aside;
    notice.kept_kind = problem.kind;
  }
  TRY_STATUS(copy_file_atomic(backup->path, workspace));
  return notice;
}

Result<std::string> other_data_folder(const std::string& folder) {
  std::string chosen = absolute_path_argument(folder);
  // absolute_path_argument reports a refusal as an empty string, which becomes an error here.
  if (chosen.empty()) return AppError::validation("the data folder must be an absolute path");
  return chosen;
}

std::optional<WorkspaceProblem> damage_in_open_workspace(Database& db) {
  Result<DbGuard> guard = lock_db(db);
  // No answer therefore means either that the check passed or that the lock could not be had.
  if (!guard.ok()) return std::nullopt;
  DbInner& inner = **guard;
  std::optional<std::string> damage = workspace_damage(inner.conn);
  if (!damage) return std::nullopt;
  // The values follow the order of the struct's fields, so a field added in the middle shifts
  // them. folder_in_use keeps its empty default.
  return WorkspaceProblem{"damaged",      path_text(db_file_path(inner.config.active_data_dir)),
                          *damage,        inner.config.active_data_dir,
                          inner.base_dir, true};
}

Result<Json> restore_open_workspace(Database& db, WorkspaceHooks& hooks) {
  // The folder is copied because the guard is a temporary that ends with this statement;
  // restore_backup is then called without it.
  const std::string data_dir = TRY(lock_db(db))->config.active_data_dir;
  std::optional<BackupEntry> backup = newest_sound_backup(data_dir);
  if (!backup) return AppError::not_found("no backup passes its check");
  Json answer = TRY(restore_backup(db, hooks, path_text(backup->path)));
  return std::move(answer["restored"]);
}

}  // namespace quirlo
