#include "app/application.h"

#include <future>

#include "app/app_commands.h"
#include "app/dialogs/dialogs.h"
#include "app/dialogs/shell_integration.h"
#include "app/launch_backup.h"
#include "app/launch_gate.h"
#include "app/quick_capture.h"
#include "app/start_problem.h"
#include "app/updates/updates.h"
#include "app/windows.h"
#include "attachments/attachments.h"
#include "commands/commands.h"
#include "db/workspace_lock.h"
#include "db/workspace_snapshot.h"
#include "folders/folders.h"
#include "importer/importer.h"
#include "kb/kb.h"
#include "markdown/local_markdown.h"
#include "markdown/markdown.h"
#include "markdown/markdown_commands.h"
#include "ocr/ocr.h"
#include "plugins/plugins.h"
#include "sync/sync_commands.h"
#include "templates/template_commands.h"
#include "util/start_trace.h"
#include "web/web.h"

namespace quirlo {
namespace {

// A sync run reads its snapshot while it talks to the server; the end does not wait for that.
constexpr std::chrono::milliseconds kLongestSnapshotWait{5000};

}  // namespace

Application::Application()
    : opener_(make_desktop_opener()), hooks_(states_, pool_), dispatcher_(states_, pool_) {
  states_.manage(std::make_shared<QuickState>());
  register_workspace_commands(dispatcher_, hooks_);
  register_text_file_commands(dispatcher_, [this](const std::vector<std::string>& paths) {
    hooks_.spawn_kb_reindex_paths(paths);
  });
  register_link_graph_commands(dispatcher_);
  register_markdown_page_commands(dispatcher_, hooks_);
  register_local_markdown_commands(dispatcher_, [this](const std::vector<std::string>& paths) {
    hooks_.spawn_kb_reindex_paths(paths);
  });
  (void)register_update_commands(dispatcher_);
  register_attachment_commands(dispatcher_, states_);
  register_web_commands(dispatcher_);
  register_ocr_commands(dispatcher_);
  register_plugin_commands(dispatcher_, states_, current_executable().parent_path());
  register_kb_commands(dispatcher_);
  register_template_commands(dispatcher_);
  register_import_commands(dispatcher_, states_, hooks_);
  register_sync_commands(dispatcher_, hooks_);
}

void Application::finish_pending_writes() {
  // An end before the first page list: the start-up work waiting for it runs now, not after the
  // gate's longest wait.
  if (LaunchGate* gate = states_.find<LaunchGate>()) gate->open();
  // The launch backup is finished before the end, also one that was still waiting for the gate.
  if (LaunchBackup* backup = states_.find<LaunchBackup>()) backup->wait();
  hooks_.finish_pending_mirror();
  if (Database* db = states_.find<Database>()) {
    // A snapshot still reading an older state would keep the checkpoint from emptying the log.
    (void)end_workspace_snapshots(*db, kLongestSnapshotWait);
    if (Result<DbGuard> guard = lock_db(*db); guard.ok()) {
      (void)(*guard)->conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
      // Held until the process ends: a background job that would write after the checkpoint
      // waits instead of being cut off by the end halfway through its commit.
      final_lock_.emplace(std::move(*guard));
    }
  }
}

PageCallHandler Application::page_call_handler() {
  return [this](const std::string& name, Json args, const std::string& window_label,
                std::function<void(CommandReply)> done) {
    // The first page list, once sent, opens the start-up work that waited for it: at 50,000
    // pages the list is 15 MB, and that work would compete with its sending.
    if (name == "list_pages") {
      trace_start_phase("list_pages asked");
      done = [this, done = std::move(done)](CommandReply reply) {
        trace_start_phase("list_pages answered");
        if (LaunchGate* gate = states_.find<LaunchGate>()) {
          reply.until_sent = std::shared_ptr<void>(nullptr, [gate](void*) { gate->open(); });
        }
        done(std::move(reply));
      };
    }
    auto answer = std::make_shared<std::function<void(CommandReply)>>(std::move(done));
    Resolver resolver([answer](Json value) { (*answer)(CommandReply::success(std::move(value))); },
                      [this, answer](std::string text) {
                        if (reads_as_damage(text)) damage_met_ = true;
                        (*answer)(CommandReply::failure(std::move(text)));
                      });
    if (!dispatcher_.invoke(Invocation{name, std::move(args), window_label, std::move(resolver)})) {
      (*answer)(CommandReply::failure(command_not_found_text(name)));
    }
  };
}

void Application::attach(Shell& shell) {
  context_ = std::make_unique<AppContext>(AppContext{shell, states_, pool_});
  register_app_commands(dispatcher_, *context_);
  register_start_problem_commands(shell);
  register_dialog_commands(dispatcher_, shell);
  register_plugin_dialog_commands(dispatcher_, shell);
  register_export_dialog_commands(dispatcher_, states_, shell);
  register_folder_commands(dispatcher_, hooks_, *opener_);
  register_attachment_opening_commands(dispatcher_, *opener_);
  register_shell_integration_commands(dispatcher_, states_,
                                      desktop_integration_for(current_executable()));
  watcher_ = std::make_shared<FsWatcher>(announce_changes(
      shell,
      [this](const std::vector<std::string>& paths) { hooks_.spawn_kb_reindex_paths(paths); }));
  (void)register_watcher_commands(dispatcher_, watcher_);
  shell.set_close_request_handler([context = context_.get()](const std::string& label) {
    return on_close_requested(*context, label);
  });
}

Status Application::setup(SetupInput input) {
  input.watcher = watcher_;
  pending_setup_.emplace(std::move(input));
  return set_up_again();
}

Status Application::set_up_again() {
  std::optional<WorkspaceProblem> before = pending_setup_->problem;
  std::optional<std::string> chosen_before = pending_setup_->chosen_data_dir;
  if (next_data_dir_) pending_setup_->chosen_data_dir = std::exchange(next_data_dir_, std::nullopt);
  Status status = setup_app(*context_, hooks_, *pending_setup_);
  if (status.ok()) {
    pending_setup_.reset();
    set_missing_state_reason(std::nullopt);
    if (first_page_shown_) quirlo::start_after_first_page(*context_);
    return status;
  }
  if (!pending_setup_->problem && before) {
    // A way on that failed otherwise (the chosen folder in use, say): the page still offers them,
    // and the next one is tried with the folder it had.
    pending_setup_->problem = std::move(before);
    pending_setup_->problem->detail = status.error().text();
    pending_setup_->problem->folder_in_use =
        WorkspaceLock::held_elsewhere(status.error())
            ? pending_setup_->chosen_data_dir.value_or(std::string())
            : std::string();
    pending_setup_->chosen_data_dir = std::move(chosen_before);
  }
  if (pending_setup_->problem)
    set_missing_state_reason(start_problem_text(*pending_setup_->problem));
  return status;
}

namespace {

template <typename T>
T on_main(Shell& shell, std::function<T()> task) {
  auto done = std::make_shared<std::promise<T>>();
  std::future<T> result = done->get_future();
  shell.run_on_main([done, task = std::move(task)] { done->set_value(task()); });
  return result.get();
}

}  // namespace

Status Application::choose_data_folder(Shell& shell, const std::string& folder) {
  std::string chosen = TRY(other_data_folder(folder));
  return on_main<Status>(shell, [this, chosen] {
    next_data_dir_ = chosen;
    return Status();
  });
}

// Asynchronous: a backup's check and a restore's copy take their time on the pool; the set-up
// runs on the main thread.
void Application::register_start_problem_commands(Shell& shell) {
  auto problem_now = [this, &shell] {
    return on_main<std::optional<WorkspaceProblem>>(shell, [this] {
      const WorkspaceProblem* problem = workspace_problem();
      return problem ? std::optional(*problem) : damage_found_;
    });
  };
  // A damaged file met by a command is looked for in the open workspace only then: the check
  // reads the whole file.
  auto problem_or_damage = [this, &shell, problem_now] {
    std::optional<WorkspaceProblem> problem = problem_now();
    Database* db = states_.find<Database>();
    if (problem || db == nullptr || !damage_met_.exchange(false)) return problem;
    problem = damage_in_open_workspace(*db);
    if (problem)
      on_main<bool>(shell, [this, problem] {
        damage_found_ = problem;
        return true;
      });
    return problem;
  };
  auto answer = [](const std::optional<WorkspaceProblem>& problem) -> Json {
    if (!problem) return Json(nullptr);
    const bool restorable = problem->kind == "damaged" || problem->kind == "emptied";
    return workspace_problem_json(
        *problem, restorable ? newest_sound_backup(problem->data_dir) : std::nullopt);
  };
  (void)dispatcher_.handle("get_start_problem",
                           [problem_or_damage, answer](CommandCall&) -> Result<Json> {
                             return answer(problem_or_damage());
                           });
  (void)dispatcher_.handle("resolve_start_problem",
                           [this, &shell, problem_now, answer](CommandCall& call) -> Result<Json> {
                             const std::string action = TRY(call.args().text("action"));
                             const std::optional<std::string> folder =
                                 TRY(call.args().optional_text("folder"));
                             std::optional<WorkspaceProblem> problem = problem_now();
                             if (!problem) return Json(nullptr);
                             if (action == "quit") {
                               shell.run_on_main([&shell] { shell.quit(0); });
                               return Json(nullptr);
                             }
                             if (problem->found_open) return restore_found_damage(shell, action);
                             std::optional<RestoreNotice> restored;
                             if (action == "restoreBackup") {
                               restored = TRY(restore_newest_backup(*problem));
                             } else if (action == "useFolder") {
                               TRY_STATUS(choose_data_folder(shell, folder.value_or("")));
                             } else {
                               return AppError::validation("unknown action: " + action);
                             }
                             std::optional<WorkspaceProblem> left =
                                 on_main<std::optional<WorkspaceProblem>>(shell, [this] {
                                   if (set_up_again().ok())
                                     return std::optional<WorkspaceProblem>();
                                   const WorkspaceProblem* now = workspace_problem();
                                   return now ? std::optional(*now) : std::nullopt;
                                 });
                             // The page says what the restore brought back and where newer copies
                             // are before it shows the workspace.
                             if (!left && restored) {
                               Json out = Json::object();
                               out["restored"] = restore_notice_json(*restored);
                               return out;
                             }
                             return answer(left);
                           });
}

Result<Json> Application::restore_found_damage(Shell& shell, const std::string& action) {
  if (action != "restoreBackup")
    return AppError::validation("another data folder is chosen in the settings");
  Json out = Json::object();
  out["restored"] = TRY(restore_open_workspace(*states_.find<Database>(), hooks_));
  on_main<bool>(shell, [this] {
    damage_found_.reset();
    return true;
  });
  return out;
}

const WorkspaceProblem* Application::workspace_problem() const {
  return pending_setup_ && pending_setup_->problem ? &*pending_setup_->problem : nullptr;
}

void Application::start_after_first_page() {
  if (first_page_shown_) return;
  first_page_shown_ = true;
  // The tray and shortcut open the workspace: they wait for a set-up that worked.
  if (states_.find<Database>() != nullptr) quirlo::start_after_first_page(*context_);
}

}  // namespace quirlo
