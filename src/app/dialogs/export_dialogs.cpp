// The save dialog of the export commands, run on the main thread.
#include <vector>

#include "app/dialogs/dialogs.h"
#include "commands/export_commands.h"
#include "markdown/text_paths.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// Keeps cancelling and failing apart: no choice is passed on as an empty optional, while a path
// that cleans to nothing becomes an error.
DialogOutcome run_save_dialog(Shell& shell, const SaveDialogSpec& spec) {
  const std::vector<std::string> extensions = {spec.extension};
  DialogRequest request;
  request.kind = DialogRequest::Kind::SaveFile;
  request.export_copy = true;
  request.title = spec.title;
  request.filters = {{spec.filter_name, extensions}};
  std::string_view suggested = trim_white_space(spec.suggested);
  // A blank suggestion takes the fallback exactly as the spec gives it, without the extension
  // check.
  request.default_name = suggested.empty()
                             ? spec.fallback
                             : ensure_file_extension(suggested, extensions, spec.extension);
  std::optional<std::string> chosen = shell.run_dialog(request);
  if (!chosen) return chosen;
  std::string cleaned = clean_path_argument(*chosen);
  if (cleaned.empty()) return AppError::plain("保存失败：路径无效：" + *chosen);
  // The user can retype the name in the panel, so the extension is enforced again: "b" saved as
  // html becomes "b.html".
  return std::optional<std::string>(ensure_file_extension(cleaned, extensions, spec.extension));
}

}  // namespace

void register_export_dialog_commands(Dispatcher& dispatcher, const StateRegistry& states,
                                     Shell& shell) {
  register_export_commands(dispatcher, states, [&shell](const SaveDialogSpec& spec) {
    // The spec is copied into the task that runs on the main thread; the shell is only referenced,
    // so it must outlive the commands.
    return run_dialog_routine(shell, [&shell, spec] { return run_save_dialog(shell, spec); });
  });
}

}  // namespace quirlo
