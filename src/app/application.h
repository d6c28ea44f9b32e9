// The application as the shell transports see it: the page's calls go in through
// page_call_handler, the shell comes in through attach, and setup runs the set-up hook.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "app/app_context.h"
#include "app/app_hooks.h"
#include "app/setup.h"
#include "app/watcher/fs_watcher.h"
#include "db/database.h"
#include "dispatch/blocking_pool.h"
#include "dispatch/dispatcher.h"
#include "dispatch/state_registry.h"
#include "shell/desktop/desktop.h"
#include "shell/shell.h"

namespace quirlo {

class Application {
 public:
  // Registers QuickState (both flags false) and the workspace commands.
  Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // For the transport's constructor; answers names without a handler "Command <name> not
  // found". Valid as long as the application.
  PageCallHandler page_call_handler();
  // Before the first call reaches the handler: the commands and handlers that need the shell.
  void attach(Shell& shell);
  // The set-up hook, on the main thread, once, after attach. When it fails over a workspace that
  // cannot be opened, workspace_problem() says what is wrong and the page offers the ways on
  // (get_start_problem, resolve_start_problem), each followed by the set-up again.
  Status setup(SetupInput input);
  // On the main thread: what the set-up met, until a set-up works.
  const WorkspaceProblem* workspace_problem() const;
  // On the main thread, once the main window's first page shows: start_after_first_page (after
  // the set-up works, when the first page showed a workspace problem).
  void start_after_first_page();

  StateRegistry& states() { return states_; }
  // Before the process ends: writes what still waits (the delayed Markdown mirror) and folds the
  // workspace's log into its file. The workspace takes no write after it.
  void finish_pending_writes();

 private:
  Status set_up_again();
  // From the pool: the data folder the next set-up tries (the configuration names it only once
  // its workspace opens).
  Status choose_data_folder(Shell& shell, const std::string& folder);
  void register_start_problem_commands(Shell& shell);
  // The way on from damage found in the open workspace: its newest sound backup restored.
  Result<Json> restore_found_damage(Shell& shell, const std::string& action);

  StateRegistry states_;
  // The input of a set-up that failed over the workspace, kept for the next one.
  std::optional<SetupInput> pending_setup_;
  std::optional<std::string> next_data_dir_;  // on the main thread
  // A command met a damaged file: the next get_start_problem checks the open workspace.
  std::atomic<bool> damage_met_{false};
  // On the main thread: damage that check found, until a restore puts a sound backup in place.
  std::optional<WorkspaceProblem> damage_found_;
  bool first_page_shown_ = false;
  std::unique_ptr<AppContext> context_;
  std::unique_ptr<DesktopOpener> opener_;
  AppHooks hooks_;
  Dispatcher dispatcher_;
  // Declared last, so it is destroyed first: its remaining jobs still find everything above.
  BlockingPool pool_;
  std::shared_ptr<FsWatcher> watcher_;
  std::optional<DbGuard> final_lock_;
};

}  // namespace quirlo
