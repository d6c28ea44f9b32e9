// The Markdown mirror's state in the workspace file: which page wrote which file in the one
// folder the mirror last wrote to, and the pages changed since their files were written. Triggers
// stored in the file note every change to what a mirror file is rendered from or laid out by,
// whoever makes it (this build, an older one, the sqlite3 shell, a process killed before its
// mirror ran), so a launch writes only the noted pages.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "util/error.h"

namespace quirlo {

// The tables and their triggers; part of the schema. Beside the files, the workspace may keep
// its page layout (`mirror_paths`: each live page's path and what decides its name beside
// others; src/markdown/mirror_stored_layout.*) with the pages changed since it was brought up to
// date; nothing is noted for it until it is stored.
Status init_mirror_files(Connection& conn);

// What the block insert trigger notes, for every block of `first_rowid` or above at once (see
// BulkBlockIndex).
Status note_mirror_changes_of_blocks_from(Connection& conn, int64_t first_rowid);

// Each folder the mirror wrote keeps its own files. The notes belong to one folder, the one the
// workspace's own mirror writes (the configured folder); of that folder alone the workspace knows
// whether it agrees with the workspace but for the noted pages.
struct MirrorFolderState {
  int64_t id = 0;
  bool known = false;      // its files were taken on before
  bool complete = false;   // the noted folder, and a full mirror ran to its end into it since
  bool taken_now = false;  // added now, or made the noted folder now
};
// The folder's state; a folder met for the first time is added, with the files given by
// `files_if_new` (page id, relative path). With `noted`, the folder becomes the noted one: any
// other folder stops being complete.
Result<MirrorFolderState> mirror_folder_state(
    Connection& conn, const std::string& folder, bool noted,
    const std::function<std::vector<std::pair<std::string, std::string>>()>& files_if_new);
// After a full mirror into the folder: complete when it is the noted folder.
Status set_mirror_complete(Connection& conn, int64_t folder_id);

// The page's file, relative to the folder; nullopt when it has none.
Result<std::optional<std::string>> mirror_file_of(Connection& conn, int64_t folder_id,
                                                  std::string_view page_id);
// Every file of the folder in page id order.
Result<std::vector<std::pair<std::string, std::string>>> read_mirror_files(Connection& conn,
                                                                           int64_t folder_id);
// The page's file now (nullopt: none).
Status set_mirror_file(Connection& conn, int64_t folder_id, std::string_view page_id,
                       const std::optional<std::string_view>& path);

struct MirrorChanges {
  std::vector<std::string> content;  // pages whose text alone changed
  std::vector<std::string> layout;   // pages added, removed, moved, retitled, reordered, trashed
};
Result<MirrorChanges> read_mirror_changes(Connection& conn);
// Forgets the page's note: its file was just written (or removed) from what the workspace holds
// now, under the same lock.
Status forget_mirror_change(Connection& conn, std::string_view page_id);
// Notes the page again, as changed in its layout: its file could not be written.
Status note_mirror_change(Connection& conn, std::string_view page_id);
// Forgets the notes of pages that are neither live nor hold a file in the folder: nothing is left
// to write or remove for them.
Status forget_mirror_changes_of_gone_pages(Connection& conn, int64_t folder_id);
// Forgets every note: every live page was just written under this lock.
Status forget_all_mirror_changes(Connection& conn);
// Prepares the statements above that a page's mirror run keeps prepared, so that it does not.
Status prepare_mirror_file_statements(Connection& conn);

}  // namespace quirlo
