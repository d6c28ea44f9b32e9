#include "markdown/mirror.h"

#include <optional>
#include <set>
#include <unordered_map>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include "attachments/file_names.h"
#include "db/database_pages.h"
#include "db/mirror_mark.h"
#include "markdown/markdown.h"
#include "markdown/mirror_layout.h"
#include "markdown/mirror_manifest.h"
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

Status create_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return io_error(ec);
  if (!quirlo::is_directory(folder)) return io_error(ENOTDIR);
  return {};
}

// True when the path is a regular file (not a link) holding exactly the text.
bool file_holds(const fs::path& file, const std::string& text) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (static_cast<uint64_t>(info.st_size) != text.size()) return false;
  Result<std::string> current = read_file(file, text.size() + 1);
  return current.ok() && *current == text;
}

// Page files are copies of the workspace that every full mirror writes again, so they are not
// flushed one by one; a file that already holds the page's text is left alone.
Status write_page_file(Connection& conn, const fs::path& folder, const Page& page,
                       const std::string& relative, DatabaseLineMemo* memo = nullptr) {
  std::string text = TRY(render_page_for_mirror(conn, page, memo));
  fs::path file = folder / fs::path(relative);
  if (file_holds(file, text)) return {};
  TRY_STATUS(create_folder(file.parent_path()));
  return write_file_atomic(file, text, 0644, Flush::skip);
}

}  // namespace

// What the single-page mirror keeps between runs, so that one edit neither lays out every page
// nor parses the whole manifest again. Each part is checked before use.
struct MirrorMemory {
  std::string layout_version;  // the version the paths were laid out at; empty: none
  std::optional<MirrorLayout> layout;
  // Pages whose path changed or went in the last layout update; nullopt when it laid out every
  // page again.
  std::optional<std::vector<std::string>> moved;
  ManifestStore manifest;
  DatabaseLineMemo database_lines;          // the last database page written
  std::optional<std::string> pending_page;  // saved, its file not written yet
  // The folder that was found or made to agree with the workspace in this process, while every
  // mirror run since succeeded: the mark left at exit tells the next launch so.
  std::optional<std::string> agreed_folder;
  uint64_t failures = 0;  // mirror runs that failed, so a pass begun before one claims nothing
  std::optional<MirrorMark> launch_mark;  // the mark this launch trusted
};

namespace {

MirrorMemory& memory_of(DbInner& db) {
  if (!db.mirror_memory) db.mirror_memory = std::make_shared<MirrorMemory>();
  return *db.mirror_memory;
}

void note_failure(MirrorMemory& memory) {
  ++memory.failures;
  memory.agreed_folder.reset();
}

bool mirror_on(const DbInner& db) {
  return !db.config.markdown_sync_dir.empty() && db.config.auto_sync_markdown;
}

// Temporary triggers, which live in this connection and never in the workspace file, renew a
// random token whenever a page is added, removed, moved, retitled, reordered or trashed. SQLite's
// data_version moves when another connection commits; a new connection starts a new token.
// The change list has no key: an upsert's conflict policy overrides OR IGNORE inside a trigger,
// so a key would fail the upsert of a page already listed.
constexpr std::string_view kLayoutVersionSetup = R"(
CREATE TEMP TABLE IF NOT EXISTS mirror_layout (version TEXT NOT NULL);
INSERT INTO mirror_layout SELECT hex(randomblob(16))
  WHERE NOT EXISTS (SELECT 1 FROM mirror_layout);
CREATE TEMP TABLE IF NOT EXISTS mirror_layout_changes (page_id TEXT NOT NULL);
CREATE TEMP TRIGGER IF NOT EXISTS mirror_layout_page_added AFTER INSERT ON main.pages BEGIN
  UPDATE mirror_layout SET version = hex(randomblob(16));
  INSERT INTO mirror_layout_changes VALUES (new.id);
END;
CREATE TEMP TRIGGER IF NOT EXISTS mirror_layout_page_removed AFTER DELETE ON main.pages BEGIN
  UPDATE mirror_layout SET version = hex(randomblob(16));
  INSERT INTO mirror_layout_changes VALUES (old.id);
END;
CREATE TEMP TRIGGER IF NOT EXISTS mirror_layout_page_changed
AFTER UPDATE OF id, parent_id, title, is_trashed, sort_order, created_at ON main.pages BEGIN
  UPDATE mirror_layout SET version = hex(randomblob(16));
  INSERT INTO mirror_layout_changes VALUES (old.id), (new.id);
END;
)";

// The pages added, removed or changed since the last call, which forgets them.
Result<std::vector<std::string>> take_layout_changes(Connection& conn) {
  Statement stmt = TRY(conn.prepare("SELECT DISTINCT page_id FROM temp.mirror_layout_changes"));
  std::vector<std::string> ids;
  while (TRY(stmt.step())) ids.push_back(TRY(stmt.text(0)));
  stmt.reset();
  TRY_STATUS(conn.exec("DELETE FROM temp.mirror_layout_changes"));
  return ids;
}

// The part of the layout version that moves when another connection commits.
std::string_view data_version_part(std::string_view version) {
  const size_t dot = version.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : version.substr(dot);
}

// Empty when the triggers are not in this connection yet.
std::string layout_version(Connection& conn) {
  return query_single_text_or_empty(
      conn,
      "SELECT version || '.' || (SELECT data_version FROM pragma_data_version()) "
      "FROM temp.mirror_layout");
}

// The paths of all live pages. When the version moved by this connection's own changes, only the
// changed pages are laid out again; after another connection's commit, every page.
const std::map<std::string, std::string>* current_layout(MirrorMemory& memory, Connection& conn) {
  std::string version = layout_version(conn);
  if (version.empty() && conn.exec(kLayoutVersionSetup).ok()) version = layout_version(conn);
  if (!version.empty() && version == memory.layout_version && memory.layout) {
    return &memory.layout->paths();
  }
  Result<std::vector<std::string>> changes = take_layout_changes(conn);
  bool updated = false;
  memory.moved.reset();
  if (changes.ok() && memory.layout && !version.empty() && !memory.layout_version.empty() &&
      data_version_part(version) == data_version_part(memory.layout_version)) {
    auto moved = memory.layout->update(conn, *changes);
    updated = moved.ok();
    if (updated) memory.moved = std::move(moved).value();
  }
  if (!updated) {
    Result<MirrorLayout> layout = MirrorLayout::of_workspace(conn);
    if (!layout.ok()) {
      memory.layout.reset();
      memory.layout_version.clear();
      return nullptr;
    }
    memory.layout = std::move(layout).value();
  }
  memory.layout_version = version;
  return &memory.layout->paths();
}

}  // namespace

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
std::vector<std::string> paths_apart(const std::map<std::string, std::string>& paths,
                                     const PackedManifest& manifest) {
  std::vector<std::string> ids;
  auto path = paths.begin();
  size_t entry = 0;
  while (path != paths.end() || entry < manifest.size()) {
    if (entry == manifest.size() ||
        (path != paths.end() && path->first < manifest.at(entry).page_id)) {
      ids.push_back((path++)->first);
    } else if (path == paths.end() || manifest.at(entry).page_id < path->first) {
      ids.emplace_back(manifest.at(entry++).page_id);
    } else {
      if (path->second != manifest.at(entry).path) ids.push_back(path->first);
      ++path;
      ++entry;
    }
  }
  return ids;
}

// After every page file is written: removes the files of the old manifest that no page owns now
// and writes the new manifest. Stale by exact path: on a case-sensitive file system "old.md" is
// not "Old.md". A file this run wrote under another spelling is never removed.
void finish_full_mirror(const fs::path& folder, const SyncManifest& old_manifest,
                        const std::map<std::string, std::string>& paths,
                        ManifestStore* store = nullptr) {
  std::set<std::string> written;
  std::set<FileIdentity> written_files;
  for (const auto& [page_id, relative] : paths) {
    written.insert(relative);
    if (auto identity = file_identity(folder / fs::path(relative))) written_files.insert(*identity);
  }
  StaleFileRemover stale(folder);
  for (const auto& [page_id, relative] : old_manifest) {
    if (written.contains(relative)) continue;
    std::optional<FileIdentity> identity = file_identity(folder / fs::path(relative));
    if (identity && written_files.contains(*identity)) continue;
    stale.remove(relative);
  }
  // Kept in the store, the next single-page run need not read 50,000 entries back.
  if (store != nullptr) {
    store->replace(folder, paths);
  } else {
    write_sync_manifest(folder, SyncManifest(paths.begin(), paths.end()));
  }
}

}  // namespace

Result<uint64_t> mirror_pages_to_markdown(Connection& conn, const fs::path& folder) {
  TRY_STATUS(create_folder(folder));
  SyncManifest old_manifest = load_sync_manifest(folder);
  std::vector<Page> pages = TRY(list_live_pages(conn));
  std::map<std::string, std::string> paths = assign_mirror_paths(pages);
  for (const Page& page : pages) {
    TRY_STATUS(write_page_file(conn, folder, page, paths.at(page.id)));
  }
  finish_full_mirror(folder, old_manifest, paths);
  return static_cast<uint64_t>(pages.size());
}

namespace {

// What one pass of the stepped mirror works from, read under the lock.
struct MirrorPlan {
  fs::path folder;
  std::string layout_version;
  std::map<std::string, std::string> paths;
  uint64_t failures = 0;
};

// Nullopt when the mirror is off or the page layout cannot be read.
std::optional<MirrorPlan> plan_mirror(DbInner& db) {
  if (!mirror_on(db)) return std::nullopt;
  MirrorPlan plan{fs::path(db.config.markdown_sync_dir), {}, {}, memory_of(db).failures};
  if (!create_folder(plan.folder).ok()) return std::nullopt;
  const std::map<std::string, std::string>* paths = current_layout(*db.mirror_memory, db.conn);
  if (paths == nullptr) return std::nullopt;
  // This pass writes every page where the layout puts it, so single-page runs meanwhile need not
  // look for pages that moved.
  db.mirror_memory->moved.emplace();
  plan.layout_version = db.mirror_memory->layout_version;
  plan.paths = *paths;
  return plan;
}

enum class StepResult { Done, LayoutMoved, Failed };

// Writes the pages of [from, to) of the plan; the layout must still be the plan's.
StepResult mirror_step(DbInner& db, const MirrorPlan& plan,
                       std::map<std::string, std::string>::const_iterator from,
                       std::map<std::string, std::string>::const_iterator to) {
  if (layout_version(db.conn) != plan.layout_version) return StepResult::LayoutMoved;
  for (auto it = from; it != to; ++it) {
    Result<Page> page = get_page(db.conn, it->first);
    if (!page.ok() || !write_page_file(db.conn, plan.folder, *page, it->second).ok()) {
      return StepResult::Failed;
    }
  }
  return StepResult::Done;
}

// The first layout of a large workspace takes a second or more: the pages are read under the
// lock and laid out without it, so that commands at start-up are not kept waiting. A layout that
// a change overtook meanwhile is dropped, and the pass lays out under the lock as before.
void lay_out_outside_lock(Database& db) {
  std::string version;
  Result<MirrorLayout> layout = AppError::plain("not read");
  {
    Result<DbGuard> guard = lock_db(db);
    if (!guard.ok()) return;
    DbInner& inner = **guard;
    if (!mirror_on(inner)) return;
    version = layout_version(inner.conn);
    if (version.empty() && inner.conn.exec(kLayoutVersionSetup).ok())
      version = layout_version(inner.conn);
    const MirrorMemory* memory = inner.mirror_memory.get();
    if (version.empty() || (memory && memory->layout && memory->layout_version == version)) return;
    layout = MirrorLayout::read_workspace(inner.conn);
  }
  if (!layout.ok()) return;
  layout->lay_out();
  Result<DbGuard> guard = lock_db(db);
  if (!guard.ok()) return;
  DbInner& inner = **guard;
  if (layout_version(inner.conn) != version) return;
  // Every change listed so far is in what was read.
  if (!take_layout_changes(inner.conn).ok()) return;
  MirrorMemory& memory = memory_of(inner);
  memory.layout = std::move(layout).value();
  memory.layout_version = version;
  memory.moved.reset();
}

// One pass; false when the layout moved under it and the pass must start again.
bool mirror_pass(Database& db) {
  lay_out_outside_lock(db);
  constexpr size_t kPagesPerStep = 32;
  std::optional<MirrorPlan> plan;
  {
    Result<DbGuard> guard = lock_db(db);
    if (!guard.ok()) return true;
    plan = plan_mirror(**guard);
  }
  if (!plan) return true;
  auto from = plan->paths.cbegin();
  while (true) {
    Result<DbGuard> guard = lock_db(db);
    if (!guard.ok()) return true;
    auto to = from;
    for (size_t n = 0; n < kPagesPerStep && to != plan->paths.cend(); ++n) ++to;
    switch (mirror_step(**guard, *plan, from, to)) {
      case StepResult::LayoutMoved:
        return false;
      case StepResult::Failed:
        note_failure(memory_of(**guard));
        return true;  // as a failed full mirror: the manifest and old files stay
      case StepResult::Done:
        break;
    }
    from = to;
    if (from == plan->paths.cend()) {
      MirrorMemory& memory = memory_of(**guard);
      finish_full_mirror(plan->folder, load_sync_manifest(plan->folder), plan->paths,
                         &memory.manifest);
      if (memory.failures == plan->failures) memory.agreed_folder = plan->folder.string();
      return true;
    }
  }
}

}  // namespace

void mirror_workspace_in_steps(Database& db) {
  constexpr int kPasses = 3;
  for (int pass = 0; pass < kPasses; ++pass) {
    if (mirror_pass(db)) return;
  }
  // The page tree keeps changing: one pass under the lock throughout.
  Result<DbGuard> guard = lock_db(db);
  if (guard.ok()) auto_sync_markdown_mirror(**guard);
}

Result<uint64_t> mirror_workspace_pages(DbInner& db, const fs::path& folder) {
  MirrorMemory& memory = memory_of(db);
  if (folder == fs::path(db.config.markdown_sync_dir)) memory.pending_page.reset();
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

void mirror_workspace_at_launch(Database& db) {
  std::optional<MirrorMark> mark;
  uint64_t failures = 0;
  {
    Result<DbGuard> guard = lock_db(db);
    if (!guard.ok() || !mirror_on(**guard)) return;
    Result<std::optional<MirrorMark>> stored = read_mirror_mark((*guard)->conn);
    if (stored.ok() && *stored && (*stored)->folder == (*guard)->config.markdown_sync_dir)
      mark = **stored;
    failures = memory_of(**guard).failures;
  }
  if (mark && tree_unchanged_since(mark->folder, mark->written_ns)) {
    Result<DbGuard> guard = lock_db(db);
    if (!guard.ok()) return;
    // Still stored: nothing the mirror writes changed while the folder was walked.
    Result<std::optional<MirrorMark>> stored = read_mirror_mark((*guard)->conn);
    MirrorMemory& memory = memory_of(**guard);
    if (stored.ok() && *stored == mark && memory.failures == failures) {
      memory.agreed_folder = mark->folder;
      memory.launch_mark = mark;
      return;
    }
  }
  mirror_workspace_in_steps(db);
}

void leave_mirror_mark(DbInner& db) {
  const MirrorMemory* memory = db.mirror_memory.get();
  if (!mirror_on(db) || memory == nullptr || memory->pending_page ||
      memory->agreed_folder != db.config.markdown_sync_dir) {
    (void)drop_mirror_mark(db.conn);
    return;
  }
  // The launch's own mark, still stored: keeping its time lets the next launch also find files
  // changed while this run went on.
  Result<std::optional<MirrorMark>> stored = read_mirror_mark(db.conn);
  if (stored.ok() && *stored && *stored == memory->launch_mark) return;
  (void)write_mirror_mark(db.conn, MirrorMark{db.config.markdown_sync_dir,
                                              file_clock_after_changes_ns()});
}

bool mirror_page_to_markdown_later(DbInner& db, std::string_view page_id) {
  if (!mirror_on(db)) return false;
  std::optional<std::string>& pending = memory_of(db).pending_page;
  if (pending == page_id) return false;
  flush_pending_mirror(db);
  pending = std::string(page_id);
  return true;
}

void flush_pending_mirror(DbInner& db) {
  if (!db.mirror_memory || !db.mirror_memory->pending_page) return;
  const std::string page_id = std::move(*db.mirror_memory->pending_page);
  db.mirror_memory->pending_page.reset();
  // A page trashed or deleted meanwhile was mirrored by that change.
  Result<Page> page = get_page(db.conn, page_id);
  if (page.ok() && !page->is_trashed) mirror_page_to_markdown(db, page_id);
}

namespace {

// False when a file could not be written.
bool write_page_and_moved(DbInner& db, std::string_view page_id) {
  fs::path folder(db.config.markdown_sync_dir);
  if (!create_folder(folder).ok()) return false;
  MirrorMemory& memory = memory_of(db);
  if (memory.pending_page == page_id) memory.pending_page.reset();
  flush_pending_mirror(db);
  const std::map<std::string, std::string>* paths = current_layout(memory, db.conn);
  if (paths == nullptr) return false;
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
  } else if (!page_id.empty() && !paths->contains(std::string(page_id))) {
    return mirror_workspace_pages(db, folder).ok();
  } else {
    for (const std::string& id : paths_apart(*paths, manifest)) {
      if (id != page_id) ids.push_back(id);
    }
  }
  memory.moved.emplace();  // handled now
  std::set<std::string> written;
  std::set<FileIdentity> written_files;
  std::vector<std::string> old_paths;
  std::vector<ManifestChange> changes;
  for (const std::string& id : ids) {
    auto path = paths->find(id);
    const std::string* now = path != paths->end() ? &path->second : nullptr;
    if (now != nullptr) {
      Result<Page> page = get_page(db.conn, id);
      if (!page.ok() || !write_page_file(db.conn, folder, *page, *now, &memory.database_lines).ok())
        return false;
      written.insert(*now);
      if (auto identity = file_identity(folder / fs::path(*now))) written_files.insert(*identity);
    }
    const std::optional<std::string_view> old = manifest.find(id);
    if (old && (now == nullptr || *old != *now)) old_paths.emplace_back(*old);
    if (now == nullptr) {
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
