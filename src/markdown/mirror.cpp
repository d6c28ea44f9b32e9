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
#include "markdown/mirror_memory.h"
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
  std::string text = TRY(render_page_for_mirror(conn, page, memo));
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
  std::vector<Block> blocks = TRY(list_page_blocks(conn, page.id));
  return page_to_markdown(page, blocks).markdown;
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

// The pages whose path in the layout differs from the manifest's, or that only one of them has.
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

// Stale by exact path: on a case-sensitive file system "old.md" is not "Old.md". A file this run
// wrote under another spelling is never removed.
void finish_full_mirror(Connection& conn, const fs::path& folder, const SyncManifest& old_manifest,
                        PackedManifest paths, ManifestStore* store) {
  Result<Statement> known = conn.prepare(
      "SELECT EXISTS (SELECT 1 FROM pages WHERE id = ?1) "
      "OR EXISTS (SELECT 1 FROM sync_tombstones WHERE page_id = ?1)");
  auto workspace_knows = [&](const std::string& page_id) {
    if (!known.ok()) return false;
    known->reset();
    known->bind(1, page_id);
    Result<bool> row = known->step();
    if (!row.ok() || !*row) return false;
    Result<int64_t> found = known->integer(0);
    return found.ok() && *found != 0;
  };
  std::unordered_set<std::string_view> written;
  std::set<FileIdentity> written_files;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string_view relative = paths.at(i).path;
    written.insert(relative);
    if (auto identity = file_identity(folder / fs::path(relative))) written_files.insert(*identity);
  }
  StaleFileRemover stale(folder);
  for (const auto& [page_id, relative] : old_manifest) {
    if (written.contains(relative)) continue;
    std::optional<FileIdentity> identity = file_identity(folder / fs::path(relative));
    if (identity && written_files.contains(*identity)) continue;
    if (!workspace_knows(page_id)) continue;
    stale.remove(relative);
  }
  // Kept in the store, the next single-page run need not read 50,000 entries back.
  if (store != nullptr) {
    store->replace(folder, std::move(paths));
  } else {
    write_packed_manifest(folder, paths);
  }
}

Result<uint64_t> mirror_pages_to_markdown(Connection& conn, const fs::path& folder) {
  TRY_STATUS(create_folder(folder));
  SyncManifest old_manifest = load_sync_manifest(folder);
  std::vector<Page> pages = TRY(list_live_pages(conn));
  std::map<std::string, std::string> paths = assign_mirror_paths(pages);
  for (const Page& page : pages) {
    TRY_STATUS(write_page_file(conn, folder, page, paths.at(page.id)));
  }
  finish_full_mirror(conn, folder, old_manifest, PackedManifest(paths));
  return static_cast<uint64_t>(pages.size());
}

Result<uint64_t> mirror_workspace_pages(DbInner& db, const fs::path& folder) {
  MirrorMemory& memory = memory_of(db);
  if (folder == fs::path(db.config.markdown_sync_dir)) memory.pending_pages.clear();
  Result<uint64_t> written = mirror_pages_to_markdown(db.conn, folder);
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
  const MirrorLayout* layout = current_layout(memory, db.conn);
  if (layout == nullptr) return false;
  // The page and every page the last layout update moved. After a layout from scratch the moved
  // pages are those whose path differs from the manifest's, and a page that has no place any
  // more sends the whole mirror through.
  const PackedManifest& manifest = memory.manifest.current(folder);
  std::vector<std::string> ids;
  if (!page_id.empty()) ids.emplace_back(page_id);
  if (memory.moved) {
    for (const std::string& id : *memory.moved) {
      if (id != page_id) ids.push_back(id);
    }
  } else if (!page_id.empty() && !layout->path_of(page_id)) {
    return mirror_workspace_pages(db, folder).ok();
  } else {
    for (const std::string& id : paths_apart(layout->packed_paths(), manifest)) {
      if (id != page_id) ids.push_back(id);
    }
  }
  memory.moved.emplace();  // handled now
  std::set<std::string> written;
  std::set<FileIdentity> written_files;
  std::vector<std::string> old_paths;
  std::vector<ManifestChange> changes;
  for (const std::string& id : ids) {
    const std::optional<std::string> now(layout->path_of(id));
    if (now) {
      Result<Page> page = get_page(db.conn, id);
      if (!page.ok() || !write_page_file(db.conn, folder, *page, *now, &memory.database_lines).ok())
        return false;
      written.insert(*now);
      if (auto identity = file_identity(folder / fs::path(*now))) written_files.insert(*identity);
    }
    const std::optional<std::string_view> old = manifest.find(id);
    if (old && (!now || *old != *now)) old_paths.emplace_back(*old);
    if (!now) {
      if (old) changes.emplace_back(id, std::nullopt);
    } else if (!old || *old != *now) {
      changes.emplace_back(id, *now);
    }
  }
  // Old files go only after the new ones are written, and never one that a page now owns or
  // that is the same file under another spelling.
  StaleFileRemover stale(folder);
  for (const std::string& relative : old_paths) {
    if (written.contains(relative)) continue;
    std::optional<FileIdentity> identity = file_identity(folder / fs::path(relative));
    if (identity && written_files.contains(*identity)) continue;
    stale.remove(relative);
  }
  memory.manifest.record(folder, changes);
  return true;
}

}  // namespace

void mirror_page_to_markdown(DbInner& db, std::string_view page_id) {
  if (!mirror_on(db)) return;
  if (!write_page_and_moved(db, page_id)) note_failure(memory_of(db));
}

}  // namespace quirlo
