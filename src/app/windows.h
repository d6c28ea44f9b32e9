// The windows the back end creates at run time (page windows and the quick-capture window) and
// the close rule of the main window.
#pragma once

#include <optional>
#include <string>

#include "app/app_context.h"
#include "shell/shell.h"
#include "util/error.h"

namespace quirlo {

// "win-" + 8 lower-case hex digits of a new random UUID.
std::string new_page_window_label();
// "index.html?page=<id>" keeping only ASCII letters, digits, "_" and "-" of the id; without an id
// (absent or blank) "index.html?fresh=1".
std::string page_window_url(const std::optional<std::string>& page_id);
WindowSpec page_window_spec(const std::optional<std::string>& page_id);
WindowSpec quick_window_spec();

// On the main thread: the new window's label, or "无法打开新窗口：" + the shell's error.
Result<std::string> open_new_window(Shell& shell, const std::optional<std::string>& page_id);
// On the main thread: builds "quick" (unless it exists) and focuses it; failures are dropped.
void create_quick_window(Shell& shell);
// On the main thread: builds "quick" unseen (unless it exists), so that its first show only maps
// a loaded page instead of starting one; failures are dropped (the first show builds it then).
void prepare_quick_window(Shell& shell);

// On the main thread, once the main window's first page shows: what the desktop start held back
// so that it does not compete with that page. The unseen quick window, then the quick-capture
// shortcut and the tray.
void start_after_first_page(AppContext& app);

// The close-request rule; true keeps the window open. Only "main" is ever kept: it is hidden
// when closing to the tray is on and the tray exists; otherwise "quick" goes with it.
bool on_close_requested(AppContext& app, const std::string& label);

}  // namespace quirlo
