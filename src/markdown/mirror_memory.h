// What the mirror's parts share inside src/markdown: the memory kept between runs on the
// workspace connection, the page layout it follows, and the file steps of a full mirror.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "db/mirror_files.h"
#include "db/mirror_mark.h"
#include "db/pages.h"
#include "markdown/mirror.h"
#include "markdown/mirror_layout.h"
#include "markdown/mirror_manifest.h"

namespace quirlo {

// What the single-page mirror keeps between runs, so that one edit neither lays out every page
// nor reads every known file again. Each part is checked before use.
struct MirrorMemory {
  std::string layout_version;  // the version the paths were laid out at; empty: none
  // The full mirror's layout, and the single-page runs' when the workspace stores none.
  std::optional<MirrorLayout> layout;
  // Pages whose path changed or went in the last layout update; nullopt when it laid out every
  // page again.
  std::optional<std::vector<std::string>> moved;
  DatabaseLineMemo database_lines;  // the last database page written
  // Saved, their files not written yet, in the order they were first left waiting.
  std::vector<std::string> pending_pages;
  // The folder that was found or made to agree with the workspace in this process, while every
  // mirror run since succeeded: the mark left at exit tells the next launch so.
  std::optional<std::string> agreed_folder;
  uint64_t failures = 0;  // mirror runs that failed, so a pass begun before one claims nothing
  std::optional<MirrorMark> launch_mark;  // the mark this launch trusted
};

MirrorMemory& memory_of(DbInner& db);
void note_failure(MirrorMemory& memory);
bool mirror_on(const DbInner& db);

// The version of the page layout on this connection, which moves whenever a page is added,
// removed, moved, retitled, reordered or trashed; empty when it cannot be read.
std::string layout_version(Connection& conn);
// The same, first putting the connection's triggers in place when they are missing.
std::string layout_version_set_up(Connection& conn);
// Whether the connection keeps a list of pages changed since the layout in memory.
Result<bool> has_layout_change_list(Connection& conn);
// The pages added, removed or changed since the last call, which forgets them.
Result<std::vector<std::string>> take_layout_changes(Connection& conn);
// The layout of all live pages, kept in the memory; nullptr when it cannot be read.
const MirrorLayout* current_layout(MirrorMemory& memory, Connection& conn);

Status create_folder(const std::filesystem::path& folder);
// Writes the page's file unless it already holds the page's text.
Status write_page_file(Connection& conn, const std::filesystem::path& folder, const Page& page,
                       const std::string& relative, DatabaseLineMemo* memo = nullptr);
// The same with the page's text already rendered.
Status write_page_text(const std::filesystem::path& folder, const std::string& relative,
                       const std::string& text);
// The folder's state in the workspace (see db/mirror_files.h); a folder met for the first time
// takes its files from the manifest an earlier build left in it, which is then removed. With
// `noted`, the workspace's own mirror writes it from now on.
Result<MirrorFolderState> take_on_folder(Connection& conn, const std::filesystem::path& folder,
                                         bool noted);
// After every page file is written: removes the files the folder's known files had that no page
// owns now, and keeps the new paths as the folder's files, complete. A file goes only when the
// workspace itself knows its page (trashed, moved, or deleted: a row in pages or sync_tombstones);
// an entry of a page the workspace never had (a file emptied or replaced under the mirror) is no
// deletion, and its file stays.
Status finish_full_mirror(Connection& conn, const std::filesystem::path& folder, int64_t folder_id,
                          const PackedManifest& paths);
// Forgets the notes of the pages whose files were just written, or removed, under this lock.
Status forget_written(Connection& conn, const std::vector<std::string>& page_ids);

}  // namespace quirlo
