// The set-up hook: where the workspace is chosen and opened and the application's state comes
// into being. It runs once, on the main thread, when the shell is ready.
#pragma once

#include <memory>

#include "app/watcher/fs_watcher.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/single_instance.h"
#include "app/start_problem.h"
#include "db/hooks.h"
#include "db/storage_config.h"
#include "util/error.h"
#include "util/time.h"

namespace quirlo {

struct SetupInput {
  std::optional<std::filesystem::path> base_dir;  // --base-dir; it then also stands in for the
                                                  // per-user data folder
  std::filesystem::path executable;               // empty when it cannot be found
  std::vector<std::string> launch_files;
  std::optional<IpcListener> listener;  // dropped (socket file deleted) when set-up fails
  std::shared_ptr<FsWatcher> watcher;   // registered as shared state, with no folder watched
  // The desktop start makes the quick-capture shortcut and the tray itself, once its first page
  // shows (start_quick_capture), so they never compete with that page.
  bool quick_capture_later = false;
  // A data folder chosen on the start-problem screen, with its mirror inside it: the configuration
  // names it only once its workspace opened.
  std::optional<std::string> chosen_data_dir;
  // Set by a set-up that failed because the workspace cannot be opened; the start then shows it
  // and the input stays for the set-up that follows the user's choice.
  std::optional<WorkspaceProblem> problem;
};

// $XDG_DATA_HOME (when absolute, else ~/.local/share) + "/com.orvik.vorpendesktop".
Result<std::filesystem::path> resolve_app_data_dir(const EnvironmentLookup& environment);
// This program's own file, or an empty path when the system cannot say.
std::filesystem::path current_executable();

// With automatic backups on: a new backup when there is none or the newest is at least 600
// seconds older than `now`, else only pruning to maxBackups. Failures are ignored.
void take_launch_backup(Connection& conn, const StorageConfig& config, SystemTime now);

// Opens the workspace and registers PendingOpenFiles, Database and KbEngine (QuickState is
// registered before), starts the listener thread, then sets up the quick-capture shortcut and
// the tray unless they come later (start_quick_capture). An error is the
// text that ends the program: "Failed to resolve app_data_dir: ...", "Failed to initialize
// portable SQLite database: ..." or "another Quirlo is already using <folder>"; when it is about
// the workspace, input.problem says what is wrong. The input is taken only by a set-up that works.
Status setup_app(AppContext& app, WorkspaceHooks& hooks, SetupInput& input);

// On the main thread, after set-up: the quick-capture shortcut and the tray from the stored
// settings; their failures are one "[Quirlo] " line on standard error each.
void start_quick_capture(AppContext& app);

}  // namespace quirlo
