/*
 * Gathers the mirror files changed after the backup's time, copies them aside and turns the
 * finished notice into JSON. The list is complete before a folder is made, so a mirror with
 * nothing newer leaves no trace on disk. The notice's backup entry must be filled beforehand,
 * since its time is the limit.
 */
#include "db/restore_notice.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "db/leftovers.h"

#include "util/files.h"
#include "util/unicode.h"

namespace quirlo {
namespace fs = std::filesystem;

namespace {

Json path_or_null(const fs::path& path) {
  return path.empty() ? Json(nullptr) : Json(lossy_utf8(path.native()));
}

// stat follows links, so a link to a regular file counts by its target's time. A path that cannot
// be read gives false, and a time equal to `since` is not newer.
bool changed_after(const fs::path& file, SystemTime since) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const SystemTime changed(std::chrono::seconds(st.st_mtim.tv_sec) +
                           std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  return changed > since;
}

}  // namespace

Json restore_notice_json(const RestoreNotice& notice) {
  Json out = Json::object();
  out["backup"] = backup_info_json(notice.backup);
  out["kept"] = path_or_null(notice.kept);
  out["keptKind"] = notice.kept_kind;
  out["newerFiles"] = path_or_null(notice.newer_files);
  out["newerFileCount"] = notice.newer_file_count;
  return out;
}

Status keep_newer_mirror_files(const StorageConfig& config, const fs::path& data_dir,
                               RestoreNotice& notice) {
  const fs::path mirror = config.markdown_sync_dir;
  std::vector<fs::path> newer;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(mirror, ec), end; !ec && it != end; it.increment(ec)) {
    // A mirror chosen around the data folder: the workspace's own files are not page files.
    std::error_code kind;
    const bool folder = it->is_directory(kind);
    if (it->path().filename().native().starts_with(".") ||
        (folder && same_file(it->path(), data_dir))) {
      // Skipping the entry alone would still let the walk go down into the folder.
      if (folder) it.disable_recursion_pending();
      continue;
    }
    if (changed_after(it->path(), notice.backup.time))
      newer.push_back(it->path().lexically_relative(mirror));
  }
  if (newer.empty()) return {};
  const fs::path folder =
      free_backup_path(data_dir, std::string(kNewerFilesPrefix), "", system_now(), "");
  for (const fs::path& relative : newer) {
    TRY_STATUS(create_folders((folder / relative).parent_path()));
    TRY_STATUS(copy_file_atomic(mirror / relative, folder / relative));
  }
  notice.newer_files = folder;
  notice.newer_file_count = newer.size();
  // As many are kept as backups, the newest: each restore makes one.
  std::vector<fs::path> kept = newer_files_folders(data_dir);
  std::erase(kept, folder);
  // With max_backups 5, room is 4 beside the new folder: of 6 older ones the loop removes the
  // first 2, so the list must run oldest first. A setting of 0 counts as 1.
  const size_t room = std::max<uint64_t>(config.max_backups, 1) - 1;
  for (size_t i = 0; i + room < kept.size(); ++i) (void)fs::remove_all(kept[i], ec);
  return {};
}

}  // namespace quirlo
