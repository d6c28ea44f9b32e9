// Export of pages and Markdown to files the user chooses, the workspace archive and page images.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "dispatch/dispatcher.h"
#include "dispatch/state_registry.h"
#include "util/error.h"

namespace quirlo {

// What the save dialog shows. The name offered is `suggested` trimmed with the extension
// ensured, or `fallback` when that is blank.
struct SaveDialogSpec {
  std::string title;
  std::string filter_name;
  std::string extension;  // without the dot
  std::string suggested;
  std::string fallback;
};
// Runs the save dialog on the main thread and waits: the chosen path with the extension ensured,
// nothing when the user cancelled, or the dialog's failure.
using SaveDialog = std::function<Result<std::optional<std::string>>(const SaveDialogSpec&)>;

// export_page_file, export_markdown_file, export_page_html, export_markdown_html,
// export_workspace_zip_dialog and save_export_images. No workspace lock is held while a dialog
// is open. `states` must outlive the dispatcher.
void register_export_commands(Dispatcher& dispatcher, const StateRegistry& states,
                              SaveDialog save_dialog);

}  // namespace quirlo
