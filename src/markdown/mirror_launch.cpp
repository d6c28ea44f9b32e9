// The full mirror in short steps, so that commands go on meanwhile, and the launch's check of
// the mark the last stop left.
#include <sqlite3.h>

#include <algorithm>
#include <optional>

#include "db/leftovers.h"
#include "db/mirror_files.h"
#include "db/mirror_mark.h"
#include "db/workspace_snapshot.h"
#include "markdown/mirror_memory.h"
#include "markdown/mirror_stored_layout.h"
#include "util/files.h"

namespace quirlo {

namespace fs = std::filesystem;

namespace {

// What one pass of the stepped mirror works from, read under the lock.
struct MirrorPlan {
  fs::path folder;
  int64_t folder_id = 0;
  std::string layout_version;
  PackedManifest paths;
  uint64_t failures = 0;
};

// Nullopt when the mirror is off or the page layout cannot be read.
std::optional<MirrorPlan> plan_mirror(DbInner& db) {
  if (!mirror_on(db)) return std::nullopt;
  MirrorPlan plan{fs::path(db.config.markdown_sync_dir), 0, {}, {}, memory_of(db).failures};
  if (!create_folder(plan.folder).ok()) return std::nullopt;
  Result<MirrorFolderState> state = take_on_folder(db.conn, plan.folder, true);
  if (!state.ok()) return std::nullopt;
  plan.folder_id = state->id;
  const MirrorLayout* layout = current_layout(*db.mirror_memory, db.conn);
  if (layout == nullptr) return std::nullopt;
  // This pass writes every page where the layout puts it, so single-page runs meanwhile need not
  // look for pages that moved.
  db.mirror_memory->moved.emplace();
  plan.layout_version = db.mirror_memory->layout_version;
  plan.paths = layout->packed_paths();
  return plan;
}

enum class StepResult { Done, LayoutMoved, Failed };

// The texts of the pages [from, to) of the plan, rendered from a snapshot of the workspace
// without the lock, so that a long page does not keep commands waiting; with the number of
// changes the workspace connection had made when the snapshot began, by which the step tells
// whether they are still current. Nothing when the snapshot cannot be read.
struct RenderedStep {
  int64_t changes = 0;
  std::vector<std::string> texts;
};
std::optional<RenderedStep> render_step(Database& db, Connection& reader, const MirrorPlan& plan,
                                        size_t from, size_t to) {
  RenderedStep step;
  (void)reader.exec("COMMIT");
  if (!reader.exec("BEGIN").ok()) return std::nullopt;
  {
    Result<DbGuard> guard = lock_db(db);
    if (!guard.ok()) return std::nullopt;
    step.changes = sqlite3_total_changes64((*guard)->conn.raw());
    // The first read fixes the snapshot.
    if (!query_single_count(reader, "SELECT COUNT(*) FROM sqlite_schema").ok()) return std::nullopt;
  }
  for (size_t i = from; i < to; ++i) {
    Result<Page> page = get_page(reader, plan.paths.at(i).page_id);
    Result<std::string> text = AppError::plain("no page");
    if (page.ok()) text = render_page_for_mirror(reader, *page);
    if (!text.ok()) return std::nullopt;
    step.texts.push_back(std::move(text).value());
  }
  return step;
}

// Writes the pages [from, to) of the plan; the layout must still be the plan's. Texts rendered
// before are written when the workspace has not changed since.
StepResult mirror_step(DbInner& db, const MirrorPlan& plan, size_t from, size_t to,
                       const std::optional<RenderedStep>& rendered) {
  if (layout_version(db.conn) != plan.layout_version) return StepResult::LayoutMoved;
  const bool current = rendered && rendered->changes == sqlite3_total_changes64(db.conn.raw());
  std::vector<std::string> written;
  for (size_t i = from; i < to; ++i) {
    const PackedManifest::Entry entry = plan.paths.at(i);
    const std::string path(entry.path);
    if (current) {
      if (!write_page_text(plan.folder, path, rendered->texts[i - from]).ok())
        return StepResult::Failed;
    } else {
      Result<Page> page = get_page(db.conn, entry.page_id);
      if (!page.ok() || !write_page_file(db.conn, plan.folder, *page, path).ok())
        return StepResult::Failed;
    }
    written.emplace_back(entry.page_id);
  }
  // Forgotten under the same lock: a change after this step notes the page anew.
  return forget_written(db.conn, written).ok() ? StepResult::Done : StepResult::Failed;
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
    version = layout_version_set_up(inner.conn);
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

// A workspace whose file holds no page layout yet (an older one, or the mirror's first run) has
// it laid out outside the lock and stored here, and a stored one is brought up to date with the
// pages changed since (by another build or program), so that no command lays out every page.
void store_layout_at_launch(Database& db) {
  {
    Result<DbGuard> guard = lock_db(db);
    if (!guard.ok() || !mirror_on(**guard)) return;
    Result<bool> stored = layout_stored((*guard)->conn);
    if (!stored.ok()) return;
    if (*stored) {
      Result<bool> current = stored_layout_current((*guard)->conn);
      if (current.ok() && !*current) mirror_page_to_markdown(**guard, "");
      return;
    }
  }
  lay_out_outside_lock(db);
  Result<DbGuard> guard = lock_db(db);
  if (!guard.ok()) return;
  DbInner& inner = **guard;
  const MirrorMemory* memory = inner.mirror_memory.get();
  if (memory == nullptr || !memory->layout || memory->layout_version.empty() ||
      memory->layout_version != layout_version(inner.conn)) {
    return;
  }
  Result<bool> stored = layout_stored(inner.conn);
  if (stored.ok() && !*stored) (void)store_layout(inner.conn, *memory->layout);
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
  std::optional<WorkspaceSnapshot> reader = begin_workspace_snapshot(db);
  size_t from = 0;
  while (true) {
    const size_t to = std::min(from + kPagesPerStep, plan->paths.size());
    // The program's end waits for the snapshot: the pass stops, and the next launch mirrors.
    if (reader && workspace_snapshots_ending(db)) return true;
    std::optional<RenderedStep> rendered;
    if (reader) rendered = render_step(db, *reader, *plan, from, to);
    Result<DbGuard> guard = lock_db(db);
    if (!guard.ok()) return true;
    switch (mirror_step(**guard, *plan, from, to, rendered)) {
      case StepResult::LayoutMoved:
        return false;
      case StepResult::Failed:
        note_failure(memory_of(**guard));
        return true;  // as a failed full mirror: the known files and old files stay
      case StepResult::Done:
        break;
    }
    from = to;
    if (from == plan->paths.size()) {
      MirrorMemory& memory = memory_of(**guard);
      if (!finish_full_mirror((*guard)->conn, plan->folder, plan->folder_id, plan->paths).ok()) {
        note_failure(memory);
      } else if (memory.failures == plan->failures) {
        memory.agreed_folder = plan->folder.string();
      }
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

namespace {

// The pages noted since their files were written, with the folder's files known: the pages laid
// out anew go through one run (from the stored layout, or one made outside the lock first), then
// the pages whose text alone changed are written where their files are, a few under each hold of
// the lock.
void mirror_noted_pages(Database& db, const std::string& folder, int64_t folder_id) {
  constexpr size_t kPagesPerStep = 32;
  MirrorChanges noted;
  uint64_t failures = 0;
  bool stored = false;
  {
    Result<DbGuard> guard = lock_db(db);
    if (!guard.ok()) return;
    Result<MirrorChanges> read = read_mirror_changes((*guard)->conn);
    if (!read.ok()) return note_failure(memory_of(**guard));
    noted = std::move(read).value();
    failures = memory_of(**guard).failures;
    Result<bool> kept = layout_stored((*guard)->conn);
    stored = kept.ok() && *kept;
  }
  // A write cut short leaves its page noted until it is done: with nothing noted, no run was
  // cut short, and the folder is not walked.
  if (!noted.layout.empty() || !noted.content.empty()) remove_mirror_leftovers(folder);
  if (!noted.layout.empty()) {
    if (!stored) lay_out_outside_lock(db);
    Result<DbGuard> guard = lock_db(db);
    if (!guard.ok()) return;
    mirror_page_to_markdown(**guard, "");
  }
  for (size_t from = 0; from < noted.content.size(); from += kPagesPerStep) {
    Result<DbGuard> guard = lock_db(db);
    if (!guard.ok()) return;
    DbInner& inner = **guard;
    std::vector<std::string> written;
    bool failed = false;
    for (size_t i = from; i < std::min(from + kPagesPerStep, noted.content.size()); ++i) {
      const std::string& id = noted.content[i];
      Result<Page> page = get_page(inner.conn, id);
      Result<std::optional<std::string>> path = mirror_file_of(inner.conn, folder_id, id);
      if (!page.ok() || page->is_trashed || !path.ok() || !*path) {
        // Laid out anew meanwhile, or never given a file: a full run's business.
        mirror_page_to_markdown(inner, id);
        continue;
      }
      if (!write_page_file(inner.conn, fs::path(folder), *page, **path).ok()) {
        failed = true;
        continue;
      }
      written.push_back(id);
    }
    if (failed || !forget_written(inner.conn, written).ok()) note_failure(memory_of(inner));
  }
  Result<DbGuard> guard = lock_db(db);
  if (!guard.ok()) return;
  MirrorMemory& memory = memory_of(**guard);
  if (memory.failures == failures) memory.agreed_folder = (*guard)->config.markdown_sync_dir;
}

void mirror_at_launch(Database& db) {
  std::optional<MirrorMark> mark;
  uint64_t failures = 0;
  std::string folder;
  bool complete = false;
  int64_t folder_id = 0;
  {
    Result<DbGuard> guard = lock_db(db);
    if (!guard.ok() || !mirror_on(**guard)) return;
    folder = (*guard)->config.markdown_sync_dir;
    Result<std::optional<MirrorMark>> stored = read_mirror_mark((*guard)->conn);
    if (stored.ok() && *stored && (*stored)->folder == (*guard)->config.markdown_sync_dir)
      mark = **stored;
    failures = memory_of(**guard).failures;
    Result<MirrorFolderState> taken = take_on_folder((*guard)->conn, fs::path(folder), true);
    complete = taken.ok() && taken->complete;
    folder_id = taken.ok() ? taken->id : 0;
  }
  store_layout_at_launch(db);
  if (mark && tree_unchanged_since(mark->folder, mark->written_ns)) {
    Result<DbGuard> guard = lock_db(db);
    if (!guard.ok()) return;
    // Still stored: nothing the mirror writes changed while the folder was walked.
    Result<std::optional<MirrorMark>> stored = read_mirror_mark((*guard)->conn);
    MirrorMemory& memory = memory_of(**guard);
    if (stored.ok() && *stored == mark && memory.failures == failures &&
        (complete || set_mirror_complete((*guard)->conn, folder_id).ok())) {
      memory.agreed_folder = mark->folder;
      memory.launch_mark = mark;
      // The single-page runs follow the stored layout: the one laid out to store it goes.
      if (Result<bool> kept = layout_stored((*guard)->conn); kept.ok() && *kept) {
        memory.layout.reset();
        memory.layout_version.clear();
      }
      return;
    }
  }
  // Without a mark (a stop that was not clean, or a change by another program), the notes say
  // which pages changed since their files were written. A mark that no longer holds means the
  // folder itself changed: every page is written again.
  if (complete && !mark) {
    mirror_noted_pages(db, folder, folder_id);
    return;
  }
  // Only here and for noted pages: a folder the mark holds for was left by clean stops and has
  // no half-done writes, so it is not walked a second time.
  remove_mirror_leftovers(folder);
  mirror_workspace_in_steps(db);
}

}  // namespace

void mirror_workspace_at_launch(Database& db) {
  mirror_at_launch(db);
  Result<DbGuard> guard = lock_db(db);
  if (guard.ok()) prepare_page_runs(**guard);
}

void leave_mirror_mark(DbInner& db) {
  const MirrorMemory* memory = db.mirror_memory.get();
  if (!mirror_on(db) || memory == nullptr || !memory->pending_pages.empty() ||
      memory->agreed_folder != db.config.markdown_sync_dir) {
    (void)drop_mirror_mark(db.conn);
    return;
  }
  // The launch's own mark, still stored: keeping its time lets the next launch also find files
  // changed while this run went on.
  Result<std::optional<MirrorMark>> stored = read_mirror_mark(db.conn);
  if (stored.ok() && *stored && *stored == memory->launch_mark) return;
  (void)write_mirror_mark(db.conn,
                          MirrorMark{db.config.markdown_sync_dir, file_clock_after_changes_ns()});
}

}  // namespace quirlo
