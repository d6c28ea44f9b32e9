/*
 * Registers the application shell's commands as handlers that take the shell from `app` and shared
 * state from the call. Arguments are read first, so a bad one returns its error before any window
 * or setting is touched.
 */
#include "app/app_commands.h"

#include <future>

#include "app/pending_open_files.h"
#include "app/quick_capture.h"
#include "app/windows.h"

namespace quirlo {

void register_app_commands(Dispatcher& dispatcher, AppContext& app) {
  (void)dispatcher.handle("take_pending_open_files", [](CommandCall& call) -> Result<Json> {
    return Json(call.state<PendingOpenFiles>().take());
  });

  // Asynchronous: the arguments are read on the pool, the window is built on the main thread.
  (void)dispatcher.handle("open_new_window", [&app](CommandCall& call) -> Result<Json> {
    std::optional<std::string> page_id = TRY(call.args().optional_text("pageId"));
    // Shared because a promise cannot be copied, while the task that holds it may need to be.
    auto built = std::make_shared<std::promise<Result<std::string>>>();
    std::future<Result<std::string>> label = built->get_future();
    app.shell.run_on_main(
        [&app, page_id, built] { built->set_value(open_new_window(app.shell, page_id)); });
    // Blocks until the main thread has run the task, so this handler must not itself run on the
    // main thread: it would wait for itself.
    return Json(TRY(label.get()));
  });

  (void)dispatcher.handle("quick_capture_get_config", [&app](CommandCall& call) -> Result<Json> {
    return load_quick_capture_status(app, call.state<Database>());
  });

  (void)dispatcher.handle("quick_capture_set_config", [&app](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    std::string shortcut = TRY(call.args().text("shortcut"));
    bool tray = TRY(call.args().boolean("tray"));
    bool close_to_tray = TRY(call.args().boolean("closeToTray"));
    return apply_quick_capture_config(app, db, shortcut, tray, close_to_tray);
  });

  (void)dispatcher.handle("quick_capture_hide", [&app](CommandCall&) -> Result<Json> {
    // A missing window or a failed hide is no error to the page; the answer is null either way.
    if (app.shell.window_exists("quick")) (void)app.shell.hide_window("quick");
    return Json(nullptr);
  });
}

}  // namespace quirlo
