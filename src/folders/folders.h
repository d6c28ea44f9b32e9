// Folder notes: the files and folders of the folders a user mounts in the side bar, listed one
// level at a time, created, renamed, moved, trashed and opened with the desktop. Paths come from
// the page as absolute texts; nothing here reads the workspace or its settings.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/hooks.h"
#include "dispatch/dispatcher.h"
#include "util/desktop_opener.h"
#include "util/error.h"
#include "util/json.h"

namespace quirlo {

// One file or folder as the side bar's tree shows it.
struct FolderEntry {
  std::string name;  // the last component, invalid UTF-8 replaced
  std::string path;  // the listed folder and the name; a link's own path
  bool is_dir = false;
  std::string ext;  // lower-cased; empty for folders
  uint64_t size = 0;
  uint64_t modified_ms = 0;
  std::string kind;  // "dir", "note", "text" or "other"
};

Json folder_entry_json(const FolderEntry& entry);

struct FolderListing {
  std::string path;
  std::vector<FolderEntry> entries;
  bool truncated = false;
};

inline constexpr size_t kMaxFolderEntries = 2000;

// The cleaned path argument when it names an existing folder (links followed). Errors:
// validation "文件夹路径为空", not found "文件夹不存在或已被移动：<path>".
Result<std::string> resolve_folder_path(std::string_view argument);

// The visible entries of one folder, folders first, then by name with numbers compared by value.
Result<FolderListing> list_folder_entries(std::string_view argument);

// The entry for one path (links followed); nothing when it cannot be read or has no name.
std::optional<FolderEntry> folder_entry_for_path(const std::filesystem::path& path);

// Names starting with "." or "~", and "desktop.ini" in any letter case.
bool is_hidden_entry_name(std::string_view name);

// One folder the side bar has mounted, as the page sends it.
struct MountedFolderRoot {
  std::string path;
  std::string name;
};

// A list of roots, each a {path, name} record or a [path, name] pair.
Result<std::vector<MountedFolderRoot>> read_mounted_roots(const Json& value);

// A note found by its name (line 0, no snippet) or by the first line that holds the query.
struct FolderNoteHit {
  std::string path;
  std::string name;
  std::string root_name;
  uint64_t line = 0;
  std::string snippet;
};

Json folder_note_hit_json(const FolderNoteHit& hit);

inline constexpr std::chrono::milliseconds kFolderSearchTimeLimit{1500};

// Walks the roots on disk for notes (md, markdown, mdown, mkd, txt) whose name or text holds the
// query, ignoring case. Bounded in hits, examined files and time; unreadable parts are passed over.
std::vector<FolderNoteHit> search_folder_notes(
    const std::vector<MountedFolderRoot>& roots, std::string_view query,
    std::chrono::milliseconds time_limit = kFolderSearchTimeLimit);

// list_folder_entries, search_folder_notes, create_folder_entry, rename_folder_entry,
// move_folder_entry, trash_folder_entry, open_with_system_app and open_path_in_explorer. Rename and
// move ask the hooks for a knowledge-base sync, trash for a re-index of the path. `hooks` and
// `opener` must outlive the dispatcher.
void register_folder_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks, DesktopOpener& opener);

}  // namespace quirlo
