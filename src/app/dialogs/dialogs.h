// Native file dialogs for the page, and the hand-off that runs any dialog on the main thread
// for a command running on the blocking pool.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dispatch/dispatcher.h"
#include "dispatch/state_registry.h"
#include "shell/shell.h"
#include "util/error.h"

namespace quirlo {

// pick_folder_dialog, pick_markdown_file_dialog, save_markdown_file_dialog, save_svg_file_dialog.
// `shell` must outlive the dispatcher.
void register_dialog_commands(Dispatcher& dispatcher, Shell& shell);
// import_style_plugin_dialog, export_style_plugin_dialog and pick_font_file_dialog.
void register_plugin_dialog_commands(Dispatcher& dispatcher, Shell& shell);
// The export commands with the native save dialog. `states` must outlive the dispatcher.
void register_export_dialog_commands(Dispatcher& dispatcher, const StateRegistry& states,
                                     Shell& shell);

// What a dialog routine sends back: a path, nothing (the user cancelled), or an error.
using DialogOutcome = Result<std::optional<std::string>>;

// Queues the routine to the main thread and waits, without a time limit, for its one result.
// Call it from a blocking-pool thread, never from the main thread. A routine that is dropped
// unrun (the main loop has ended) gives "Dialog main-thread channel error: receiving on a
// closed channel".
DialogOutcome run_dialog_routine(Shell& shell, std::function<DialogOutcome()> routine);

// A dialog command's reply: the path as a JSON string, null when nothing was chosen.
Result<Json> dialog_reply(DialogOutcome outcome);

// `name` when its extension is one of `allowed` (ASCII letters compared in any case); otherwise
// `name` without trailing dots, then "." and `default_extension`.
std::string ensure_file_extension(std::string_view name, std::span<const std::string> allowed,
                                  std::string_view default_extension);

// The start folder for a panel: the path when it is a folder, else its parent when that is one;
// nothing for a blank path or when neither exists.
void set_dialog_start_folder(DialogRequest& request, const std::optional<std::string>& path);

}  // namespace quirlo
