#include "app/application.h"

#include "app/app_commands.h"
#include "app/dialogs/dialogs.h"
#include "app/dialogs/shell_integration.h"
#include "app/launch_backup.h"
#include "app/launch_gate.h"
#include "app/quick_capture.h"
#include "app/updates/updates.h"
#include "app/windows.h"
#include "attachments/attachments.h"
#include "commands/commands.h"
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
  register_web_commands(dispatcher_, states_);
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
    if (Result<DbGuard> guard = lock_db(*db); guard.ok())
      (void)(*guard)->conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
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
    Resolver resolver(
        [answer](Json value) { (*answer)(CommandReply::success(std::move(value))); },
        [answer](std::string text) { (*answer)(CommandReply::failure(std::move(text))); });
    if (!dispatcher_.invoke(Invocation{name, std::move(args), window_label, std::move(resolver)})) {
      (*answer)(CommandReply::failure(command_not_found_text(name)));
    }
  };
}

void Application::attach(Shell& shell) {
  context_ = std::make_unique<AppContext>(AppContext{shell, states_, pool_});
  register_app_commands(dispatcher_, *context_);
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
  return setup_app(*context_, hooks_, std::move(input));
}

void Application::start_after_first_page() { quirlo::start_after_first_page(*context_); }

}  // namespace quirlo
