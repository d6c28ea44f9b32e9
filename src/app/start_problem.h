// A workspace that cannot be opened at start: what is wrong, told to the window or the served
// page instead of ending the program, and the ways on (the newest sound backup, another data
// folder). Nothing is deleted or overwritten on the way.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "db/backups.h"
#include "db/database.h"
#include "db/hooks.h"
#include "db/restore_notice.h"
#include "db/storage_config.h"
#include "util/error.h"
#include "util/json.h"

namespace quirlo {

struct WorkspaceProblem {
  std::string kind;  // "damaged", "diskFull", "emptied" or "failed"
  std::string file;  // the file or folder concerned
  std::string detail;
  std::string data_dir;
  std::filesystem::path base_dir;
  // Found in the workspace the program has open, after a command met the damage: its ways on go
  // through the open workspace.
  bool found_open = false;
  // The data folder last chosen on the page, refused because another running Quirlo uses it.
  std::string folder_in_use;
};

// An error text that says a database file is damaged.
bool reads_as_damage(const std::string& text);

// The open workspace's check, after a command met a damaged file: a "damaged" problem when it
// fails. Takes the workspace lock.
std::optional<WorkspaceProblem> damage_in_open_workspace(Database& db);

// The way on from damage found in the open workspace: its newest sound backup restored in its
// place, what was replaced kept as any restore does. Answers the restore's RestoreNotice record.
Result<Json> restore_open_workspace(Database& db, WorkspaceHooks& hooks);

// The kind an error of opening or preparing the file at `where` makes. A file system without room
// is a full disk whatever the library called the failure (SQLite says "disk I/O error" when it
// cannot make its shared-memory file).
std::string problem_kind(const AppError& error, const std::filesystem::path& where);

// A database file that is missing or empty in a folder that shows a workspace was there (its
// backups, its mirror's manifest or page files): a new workspace there would be mirrored over the
// notes' files and backed up over their backups.
bool workspace_emptied(const StorageConfig& config);

// A file whose header names more pages than it holds, while no log holds the rest.
Status check_not_cut_short(const std::filesystem::path& database);

// The newest backup of the data folder whose check passes.
std::optional<BackupEntry> newest_sound_backup(const std::string& data_dir);

// The page's record: kind, file, detail, dataDir, foundOpen, folderInUse (or null) and the backup
// on offer (or null).
Json workspace_problem_json(const WorkspaceProblem& problem,
                            const std::optional<BackupEntry>& backup);

// What a command that needs the workspace answers meanwhile: the problem in the user's words.
std::string start_problem_text(const WorkspaceProblem& problem);

// Puts the newest sound backup in the workspace file's place, the file that was there (with its
// log) kept beside it under a name that says what it was, and the mirror's files newer than the
// backup copied aside. Under the workspace lock.
Result<RestoreNotice> restore_newest_backup(const WorkspaceProblem& problem);

// The data folder the user chose instead, when it is an absolute path. The next set-up tries it
// (SetupInput::chosen_data_dir).
Result<std::string> other_data_folder(const std::string& folder);

}  // namespace quirlo
