// The Markdown mirror: every live page as one ".md" file in a folder tree that follows the page
// tree. The workspace file remembers which page owns which file (db/mirror_files.h), so that files
// of retitled, moved, trashed or deleted pages can be removed again. Written only; never read
// back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "db/pages.h"
#include "db/sqlite.h"
#include "markdown/markdown.h"
#include "util/error.h"

namespace quirlo {

inline constexpr const char* kSyncManifestName = ".quirlo-sync-manifest.json";
inline constexpr const char* kLegacySyncManifestName = ".vorpen-sync-manifest.json";
// Longest file or folder name, in bytes, that common file systems accept.
inline constexpr size_t kMaxNameBytes = 255;

// Page id -> relative path ("Projects/Plan.md", "/" between components).
using SyncManifest = std::map<std::string, std::string>;

// Live pages by sort order, then creation time, over the whole workspace.
Result<std::vector<Page>> list_live_pages(Connection& conn);
// Relative paths of the pages: folders follow live ancestors, clashing names (letter case
// ignored, folder names included) get " (2)", " (3)", ...; no name is longer than kMaxNameBytes.
std::map<std::string, std::string> assign_mirror_paths(const std::vector<Page>& pages);
// The page as Markdown; a database page without columns receives its default columns. With a
// memo, a database page renders only the records that changed since the memo's last render.
Result<std::string> render_page_for_mirror(Connection& conn, const Page& page,
                                           DatabaseLineMemo* memo = nullptr);

// The manifest an earlier build kept in the folder, with the changes it journalled since it was
// last written whole. Empty when missing or unreadable; entries that are not plain relative ".md"
// paths are dropped.
SyncManifest load_sync_manifest(const std::filesystem::path& folder);
// Replaces the manifest through a temporary sibling and drops its journal; failures are ignored.
void write_sync_manifest(const std::filesystem::path& folder, const SyncManifest& manifest);
// Deletes the regular ".md" file at the relative path inside the folder, then the folders it
// leaves empty up to (not including) the mirror folder. Failures are ignored.
void remove_stale_mirror_file(const std::filesystem::path& folder, std::string_view relative);

// The full mirror into the folder; the number of pages written. After a failure the folder's known
// files stay as they were and no stale file is removed.
Result<uint64_t> mirror_pages_to_markdown(Connection& conn, const std::filesystem::path& folder);
// The same for the workspace behind the lock (the command, restores, moves, the hooks), which
// also remembers whether the folder now agrees with the workspace.
Result<uint64_t> mirror_workspace_pages(DbInner& db, const std::filesystem::path& folder);
// Hooks for the workspace commands; the caller holds the workspace lock. Both do nothing unless
// the storage configuration names a mirror folder and has auto-sync on, and neither reports
// failures. The single-page hook follows the page layout the workspace file keeps (without one,
// the layout kept in db.mirror_memory) and reads and writes only the known files it changes, so
// that its cost follows the page rather than the workspace. It
// writes the page and every page whose path the page tree's changes moved; with an empty id, only
// the latter.
void mirror_page_to_markdown(DbInner& db, std::string_view page_id);
void auto_sync_markdown_mirror(DbInner& db);
// How mirror_page_to_markdown_later left the page.
enum class MirrorWait {
  off,              // the mirror is off: nothing waits
  already_waiting,  // the page was waiting already
  first_waiting,    // the page waits alone
  beside_others,    // the page waits beside others, which the caller should have written soon
};
// Leaves the page's mirror for flush_pending_mirror, which the caller runs after a short delay.
// Any other mirror run writes the waiting pages on its way.
MirrorWait mirror_page_to_markdown_later(DbInner& db, std::string_view page_id);
// Writes the waiting pages still live, in the order they were left; the caller holds the
// workspace lock.
void flush_pending_mirror(DbInner& db);
// The full mirror in short steps, each holding the workspace lock for a few pages, so that
// commands go on meanwhile; files whose text is unchanged are not written again. It starts over
// when pages are added, moved, retitled or removed in between. Does nothing unless the mirror is
// on.
void mirror_workspace_in_steps(Database& db);
// The launch's check: when the mark of the last stop holds (stored for this folder, nothing the
// mirror writes changed since, nothing in the folder changed after it) the mirror is taken as
// it is; otherwise mirror_workspace_in_steps. It ends by preparing the page runs.
void mirror_workspace_at_launch(Database& db);
// Prepares the statements a page's mirror run keeps prepared (under the caller's lock, about a
// millisecond), so that the first rename or move after a launch does not prepare them.
void prepare_page_runs(DbInner& db);
// At exit, after the last page was written: marks the mirror as agreeing with the workspace
// when every run since the launch check succeeded, else drops the mark. Caller holds the lock.
void leave_mirror_mark(DbInner& db);

}  // namespace quirlo
