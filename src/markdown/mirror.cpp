#include "markdown/mirror.h"

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <sys/stat.h>

#include "attachments/file_names.h"
#include "db/database_pages.h"
#include "markdown/link_titles.h"
#include "markdown/mirror_memory.h"
#include "markdown/mirror_stored_layout.h"
#include "util/files.h"

namespace quirlo {

namespace fs = std::filesystem;

namespace {

// Device and inode of the file a path leads to; two spellings of one file (letter case on a
// case-insensitive file system) give the same identity.
using FileIdentity = std::pair<dev_t, ino_t>;
std::optional<FileIdentity> file_identity(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

}  // namespace

Status create_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return io_error(ec);
  if (!quirlo::is_directory(folder)) return io_error(ENOTDIR);
  return {};
}

namespace {

// True when the path is a regular file (not a link) holding exactly the text.
bool file_holds(const fs::path& file, const std::string& text) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (static_cast<uint64_t>(info.st_size) != text.size()) return false;
  Result<std::string> current = read_file(file, text.size() + 1);
  return current.ok() && *current == text;
}

}  // namespace

// Page files are copies of the workspace that every full mirror writes again, so they are not
// flushed one by one; a file that already holds the page's text is left alone.
Status write_page_file(Connection& conn, const fs::path& folder, const Page& page,
                       const std::string& relative, DatabaseLineMemo* memo) {
  return write_page_text(folder, relative, TRY(render_page_for_mirror(conn, page, memo)));
}

Status write_page_text(const fs::path& folder, const std::string& relative,
                       const std::string& text) {
  fs::path file = folder / fs::path(relative);
  if (file_holds(file, text)) return {};
  TRY_STATUS(create_folder(file.parent_path()));
  return write_file_atomic(file, text, 0644, Flush::skip);
}

Result<std::vector<Page>> list_live_pages(Connection& conn) {
  Statement stmt = TRY(conn.prepare("SELECT " + std::string(kPageColumns) +
                                    " FROM pages WHERE is_trashed = 0 "
                                    "ORDER BY sort_order ASC, created_at ASC"));
  std::vector<Page> pages;
  while (TRY(stmt.step())) pages.push_back(TRY(page_from_row(stmt)));
  return pages;
}

std::map<std::string, std::string> assign_mirror_paths(const std::vector<Page>& pages) {
  return MirrorLayout::of_pages(pages).paths();
}

Result<std::string> render_page_for_mirror(Connection& conn, const Page& page,
                                           DatabaseLineMemo* memo) {
  if (page.page_type == "database") {
    if (memo != nullptr) {
      std::vector<DbColumn> columns = TRY(list_db_columns(conn, page.id));
      if (!columns.empty()) return database_markdown_with_memo(conn, page, columns, *memo);
    }
    DatabaseView view = TRY(ensure_default_database(conn, page.id));
    return database_to_markdown(page, view).markdown;
  }
  const CurrentLinkTitles titles(conn);
  return stored_page_to_markdown(conn, page);
}

namespace {

// Removes the stale files of one mirror run. Every folder on the way must be a real folder, since
// a link could lead out of the mirror; each folder is checked once per run, so a deep subtree
// costs its number of folders rather than its depth times its size.
class StaleFileRemover {
 public:
  explicit StaleFileRemover(const fs::path& folder) : folder_(folder) {}

  void remove(std::string_view relative) {
    if (!is_safe_mirror_path(relative)) return;
    const std::string path(relative);
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && !real_folder(path.substr(0, slash))) return;
    std::error_code ec;
    const fs::path file = folder_ / fs::path(path);
    if (fs::symlink_status(file, ec).type() != fs::file_type::regular) return;
    if (!fs::remove(file, ec)) return;
    // The folders it leaves empty go too, up to (not including) the mirror folder. No component
    // is empty, so no "/" stands first.
    for (size_t end = slash; end != std::string::npos; end = path.rfind('/', end - 1)) {
      const std::string prefix = path.substr(0, end);
      const fs::path parent = folder_ / fs::path(prefix);
      if (!fs::is_empty(parent, ec) || ec || !fs::remove(parent, ec)) return;
      checked_.erase(prefix);
    }
  }

 private:
  // True when the relative folder and every folder above it are real folders.
  bool real_folder(const std::string& prefix) {
    if (auto known = checked_.find(prefix); known != checked_.end()) return known->second;
    const size_t slash = prefix.rfind('/');
    std::error_code ec;
    const bool real =
        (slash == std::string::npos || real_folder(prefix.substr(0, slash))) &&
        fs::symlink_status(folder_ / fs::path(prefix), ec).type() == fs::file_type::directory;
    checked_.emplace(prefix, real);
    return real;
  }

  fs::path folder_;
  std::unordered_map<std::string, bool> checked_;
};

}  // namespace

void remove_stale_mirror_file(const fs::path& folder, std::string_view relative) {
  StaleFileRemover(folder).remove(relative);
}

namespace {

// The pages whose path in the layout differs from the known files', or that only one has.
std::vector<std::string> paths_apart(const PackedManifest& paths, const PackedManifest& manifest) {
  std::vector<std::string> ids;
  size_t path = 0;
  size_t entry = 0;
  while (path < paths.size() || entry < manifest.size()) {
    if (entry == manifest.size() ||
        (path < paths.size() && paths.at(path).page_id < manifest.at(entry).page_id)) {
      ids.emplace_back(paths.at(path++).page_id);
    } else if (path == paths.size() || manifest.at(entry).page_id < paths.at(path).page_id) {
      ids.emplace_back(manifest.at(entry++).page_id);
    } else {
      if (paths.at(path).path != manifest.at(entry).path) ids.emplace_back(paths.at(path).page_id);
      ++path;
      ++entry;
    }
  }
  return ids;
}

}  // namespace

namespace {

// True when the workspace itself has (or deleted) the page: only such a page's file may go. A
// known file of a page it never had came with a folder an emptied or replaced workspace wrote.
bool knows_page(Connection& conn, std::string_view page_id) {
  Result<CachedStatement> known = conn.prepare_cached(
      "SELECT EXISTS (SELECT 1 FROM pages WHERE id = ?1) "
      "OR EXISTS (SELECT 1 FROM sync_tombstones WHERE page_id = ?1)");
  if (!known.ok()) return false;
  (*known)->bind(1, page_id);
  Result<bool> row = (*known)->step();
  if (!row.ok() || !*row) return false;
  Result<int64_t> found = (*known)->integer(0);
  return found.ok() && *found != 0;
}

}  // namespace

void prepare_page_runs(DbInner& db) {
  if (!mirror_on(db)) return;
  // Each read asks for a page that no page has: its statement stays prepared, and the upper
  // pages of the index it walks stay read.
  (void)prepare_stored_layout_statements(db.conn);
  (void)prepare_mirror_file_statements(db.conn);
  (void)get_page(db.conn, "");
  (void)list_page_blocks(db.conn, "");
  (void)knows_page(db.conn, "");
  (void)has_layout_change_list(db.conn);
}

Result<MirrorFolderState> take_on_folder(Connection& conn, const fs::path& folder, bool noted) {
  bool read_manifest = false;
  MirrorFolderState state = TRY(mirror_folder_state(conn, folder.string(), noted, [&] {
    read_manifest = true;
    const SyncManifest manifest = load_sync_manifest(folder);
    return std::vector<std::pair<std::string, std::string>>(manifest.begin(), manifest.end());
  }));
  // Kept in the workspace from now on: the file would only go stale.
  if (read_manifest) remove_sync_manifest(folder);
  return state;
}

Status forget_written(Connection& conn, const std::vector<std::string>& page_ids) {
  if (page_ids.empty()) return {};
  return in_savepoint(conn, "mirror_written", [&]() -> Status {
    for (const std::string& page_id : page_ids) TRY_STATUS(forget_mirror_change(conn, page_id));
    return {};
  });
}

// Stale by exact path: on a case-sensitive file system "old.md" is not "Old.md". A file this run
// wrote under another spelling is never removed.
Status finish_full_mirror(Connection& conn, const fs::path& folder, int64_t folder_id,
                          const PackedManifest& paths) {
  const std::vector<std::pair<std::string, std::string>> old_files =
      TRY(read_mirror_files(conn, folder_id));
  std::unordered_set<std::string_view> written;
  std::set<FileIdentity> written_files;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string_view relative = paths.at(i).path;
    written.insert(relative);
    if (auto identity = file_identity(folder / fs::path(relative))) written_files.insert(*identity);
  }
  StaleFileRemover stale(folder);
  for (const auto& [page_id, relative] : old_files) {
    if (written.contains(relative)) continue;
    std::optional<FileIdentity> identity = file_identity(folder / fs::path(relative));
    if (identity && written_files.contains(*identity)) continue;
    if (!knows_page(conn, page_id)) continue;
    stale.remove(relative);
  }
  // Only the entries that differ are written: both lists are in page id order.
  return in_savepoint(conn, "mirror_full", [&]() -> Status {
    size_t path = 0;
    size_t old = 0;
    while (path < paths.size() || old < old_files.size()) {
      if (old == old_files.size() ||
          (path < paths.size() && paths.at(path).page_id < old_files[old].first)) {
        TRY_STATUS(set_mirror_file(conn, folder_id, paths.at(path).page_id, paths.at(path).path));
        ++path;
      } else if (path == paths.size() || old_files[old].first < paths.at(path).page_id) {
        TRY_STATUS(set_mirror_file(conn, folder_id, old_files[old].first, std::nullopt));
        ++old;
      } else {
        if (paths.at(path).path != old_files[old].second) {
          TRY_STATUS(set_mirror_file(conn, folder_id, paths.at(path).page_id, paths.at(path).path));
        }
        ++path;
        ++old;
      }
    }
    TRY_STATUS(forget_mirror_changes_of_gone_pages(conn, folder_id));
    return set_mirror_complete(conn, folder_id);
  });
}

namespace {

Result<uint64_t> mirror_all_pages(Connection& conn, const fs::path& folder, bool noted) {
  TRY_STATUS(create_folder(folder));
  const MirrorFolderState state = TRY(take_on_folder(conn, folder, noted));
  std::vector<Page> pages = TRY(list_live_pages(conn));
  const MirrorLayout layout = MirrorLayout::of_pages(pages);
  std::map<std::string, std::string> paths = layout.paths();
  for (const Page& page : pages) {
    TRY_STATUS(write_page_file(conn, folder, page, paths.at(page.id)));
  }
  // The notes are the noted folder's: another folder written leaves them for it.
  if (noted) TRY_STATUS(forget_all_mirror_changes(conn));
  TRY_STATUS(finish_full_mirror(conn, folder, state.id, PackedManifest(paths)));
  // The single-page runs of the workspace's own folder follow the layout stored from here on;
  // pages changed while the mirror was off are laid out here rather than in the next command.
  if (noted && !TRY(stored_layout_current(conn))) TRY_STATUS(store_layout(conn, layout));
  return static_cast<uint64_t>(pages.size());
}

}  // namespace

Result<uint64_t> mirror_pages_to_markdown(Connection& conn, const fs::path& folder) {
  return mirror_all_pages(conn, folder, false);
}

Result<uint64_t> mirror_workspace_pages(DbInner& db, const fs::path& folder) {
  MirrorMemory& memory = memory_of(db);
  if (folder == fs::path(db.config.markdown_sync_dir)) memory.pending_pages.clear();
  // Only the workspace's own folder is noted: a hook or command may write another.
  Result<uint64_t> written =
      mirror_all_pages(db.conn, folder, folder == fs::path(db.config.markdown_sync_dir));
  if (!written.ok()) {
    note_failure(memory);
  } else {
    memory.agreed_folder = folder.string();
  }
  return written;
}

void auto_sync_markdown_mirror(DbInner& db) {
  if (!mirror_on(db)) return;
  (void)mirror_workspace_pages(db, fs::path(db.config.markdown_sync_dir));
}

MirrorWait mirror_page_to_markdown_later(DbInner& db, std::string_view page_id) {
  if (!mirror_on(db)) return MirrorWait::off;
  std::vector<std::string>& pending = memory_of(db).pending_pages;
  if (std::ranges::find(pending, page_id) != pending.end()) return MirrorWait::already_waiting;
  pending.emplace_back(page_id);
  return pending.size() == 1 ? MirrorWait::first_waiting : MirrorWait::beside_others;
}

void flush_pending_mirror(DbInner& db) {
  if (!db.mirror_memory) return;
  // Taken whole: each page's run below would otherwise write the others on its way.
  const std::vector<std::string> waiting = std::exchange(db.mirror_memory->pending_pages, {});
  for (const std::string& page_id : waiting) {
    // A page trashed or deleted meanwhile was mirrored by that change.
    Result<Page> page = get_page(db.conn, page_id);
    if (page.ok() && !page->is_trashed) mirror_page_to_markdown(db, page_id);
  }
}

namespace {

// False when a file could not be written.
bool write_page_and_moved(DbInner& db, std::string_view page_id) {
  fs::path folder(db.config.markdown_sync_dir);
  if (!create_folder(folder).ok()) return false;
  MirrorMemory& memory = memory_of(db);
  std::erase(memory.pending_pages, page_id);
  flush_pending_mirror(db);
  Result<MirrorFolderState> state = take_on_folder(db.conn, folder, true);
  if (!state.ok()) return false;
  // The layout stored in the workspace, brought up to date with the pages changed since; the
  // pages whose path that moved are noted in the same savepoint, so that a run cut short leaves
  // them to the next. Without a stored layout, the layout kept in memory.
  std::optional<std::vector<std::string>> stored;
  if (!in_savepoint(db.conn, "mirror_layout", [&]() -> Status {
         stored = TRY(update_stored_layout(db.conn));
         if (stored) {
           for (const std::string& id : *stored) {
             TRY_STATUS(note_mirror_change(db.conn, id));
           }
         }
         return {};
       }).ok()) {
    return false;
  }
  const MirrorLayout* layout = nullptr;
  if (stored) {
    // A layout in memory (the launch mirror's) is kept while it is current; one that is not is
    // dropped with the changes it would need, and a later one starts from scratch.
    if (memory.layout && memory.layout_version != layout_version(db.conn)) {
      memory.layout.reset();
      memory.layout_version.clear();
    }
    if (!memory.layout) (void)take_layout_changes(db.conn);
    memory.moved.emplace();
  } else {
    layout = current_layout(memory, db.conn);
    if (layout == nullptr) return false;
  }
  Result<MirrorChanges> noted = read_mirror_changes(db.conn);
  if (!noted.ok()) return false;
  // Files just taken on are compared whole with the layout.
  if (state->taken_now) memory.moved.reset();
  // The page, every page the last layout update moved, and every page noted as laid out anew
  // (reordered in place, or changed by another connection or process). After a layout from
  // scratch the moved pages are those whose path differs from the folder's known files; a page
  // with no place any more loses its known file, and the file too when the workspace knows it.
  std::vector<std::string> ids;
  if (!page_id.empty()) ids.emplace_back(page_id);
  for (const std::string& id : noted->layout) {
    if (id != page_id) ids.push_back(id);
  }
  if (memory.moved) {
    ids.insert(ids.end(), memory.moved->begin(), memory.moved->end());
  } else {
    Result<std::vector<std::pair<std::string, std::string>>> files =
        read_mirror_files(db.conn, state->id);
    if (!files.ok()) return false;
    std::vector<PackedManifest::Entry> entries;
    entries.reserve(files->size());
    for (const auto& [id, path] : *files) entries.push_back({id, path});
    PackedManifest paths;
    if (layout != nullptr) {
      paths = layout->packed_paths();
    } else {
      Result<PackedManifest> read = stored_paths(db.conn);
      if (!read.ok()) return false;
      paths = std::move(read).value();
    }
    std::vector<std::string> apart = paths_apart(paths, PackedManifest(std::move(entries)));
    ids.insert(ids.end(), std::make_move_iterator(apart.begin()),
               std::make_move_iterator(apart.end()));
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  memory.moved.emplace();  // handled now
  std::set<std::string> written;
  std::set<FileIdentity> written_files;
  std::vector<std::string> old_paths;
  std::vector<std::pair<std::string, std::optional<std::string>>> files;
  for (const std::string& id : ids) {
    std::optional<std::string> now;
    if (layout != nullptr) {
      now = layout->path_of(id);
    } else {
      Result<std::optional<std::string>> read = stored_path_of(db.conn, id);
      if (!read.ok()) return false;
      now = std::move(read).value();
    }
    if (now) {
      Result<Page> page = get_page(db.conn, id);
      if (!page.ok() ||
          !write_page_file(db.conn, folder, *page, *now, &memory.database_lines).ok()) {
        // Noted again, so that a later run or the next launch writes them.
        for (const auto& [done, path] : files) (void)note_mirror_change(db.conn, done);
        (void)note_mirror_change(db.conn, id);
        return false;
      }
      written.insert(*now);
      if (auto identity = file_identity(folder / fs::path(*now))) written_files.insert(*identity);
    }
    Result<std::optional<std::string>> old = mirror_file_of(db.conn, state->id, id);
    if (!old.ok()) return false;
    if (*old && (now ? **old != *now : knows_page(db.conn, id))) old_paths.push_back(**old);
    files.emplace_back(id, now);
  }
  // Old files go only after the new ones are written, and never one that a page now owns or
  // that is the same file under another spelling. The workspace learns the new files last: a
  // run cut short leaves its page noted, and the next one finds the files as they are.
  StaleFileRemover stale(folder);
  for (const std::string& relative : old_paths) {
    if (written.contains(relative)) continue;
    std::optional<FileIdentity> identity = file_identity(folder / fs::path(relative));
    if (identity && written_files.contains(*identity)) continue;
    stale.remove(relative);
  }
  return in_savepoint(db.conn, "mirror_page",
                      [&]() -> Status {
                        for (const auto& [id, path] : files) {
                          TRY_STATUS(set_mirror_file(db.conn, state->id, id, path));
                          TRY_STATUS(forget_mirror_change(db.conn, id));
                        }
                        return forget_mirror_changes_of_gone_pages(db.conn, state->id);
                      })
      .ok();
}

}  // namespace

void mirror_page_to_markdown(DbInner& db, std::string_view page_id) {
  if (!mirror_on(db)) return;
  if (!write_page_and_moved(db, page_id)) note_failure(memory_of(db));
}

}  // namespace quirlo
