// The plugin and font dialogs: import a plugin file, export a plugin, pick a font file.
#include <filesystem>
#include <vector>

#include "app/dialogs/dialogs.h"
#include "plugins/plugins.h"
#include "util/files.h"
#include "util/paths.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

// A closed dialog is a successful outcome holding an empty optional, not an error, so callers can
// tell a cancel from a failure.
DialogOutcome chosen_outcome(const std::optional<std::string>& chosen) {
  if (!chosen) return std::optional<std::string>();
  return std::optional<std::string>(path_text(*chosen));
}

// The offered name for a theme package: a ".json" name as it is, anything else with the legacy
// package suffix, a blank one the default.
std::string offered_theme_name(std::string_view suggested) {
  // "nord" becomes "nord.vorpen-theme.json", while " Night.JSON " only loses its spaces, because
  // the suffix test runs on a lower-cased copy.
  std::string_view trimmed = trim_white_space(suggested);
  if (trimmed.empty()) return "custom-theme.vorpen-theme.json";
  if (ascii_lower(trimmed).ends_with(".json")) return std::string(trimmed);
  return std::string(trimmed) + ".vorpen-theme.json";
}

// Asks for a target, completes its extension, creates its folder and writes the content. The
// result is the path really written, or an empty optional when the user cancels.
DialogOutcome export_plugin(Shell& shell, const PluginExport& plugin,
                            const std::optional<std::string>& start_folder) {
  const std::vector<std::string> extensions = {plugin.theme ? "json" : "css"};
  DialogRequest request;
  request.kind = DialogRequest::Kind::SaveFile;
  request.export_copy = true;
  request.title = "导出分享主题 / 样式插件";
  request.start_folder = start_folder;
  request.filters = {{plugin.theme ? "主题包 (*.json)" : "CSS 样式插件 (*.css)", extensions}};
  std::string_view trimmed = trim_white_space(plugin.suggested_name);
  if (plugin.theme)
    request.default_name = offered_theme_name(trimmed);
  else
    request.default_name =
        trimmed.empty() ? "custom-snippet.css" : ensure_file_extension(trimmed, extensions, "css");
  std::optional<std::string> chosen = TRY(chosen_outcome(shell.run_dialog(request)));
  // A cancel leaves before any folder is created or file written.
  if (!chosen) return chosen;
  // The extension is completed again here because the user may type a name without one: "my-theme"
  // is written as "my-theme.json".
  std::string target = ensure_file_extension(*chosen, extensions, extensions[0]);
  fs::path parent = fs::path(target).parent_path();
  // A bare file name has an empty parent, and there is then no folder to create.
  if (!parent.empty()) {
    std::error_code error;
    fs::create_directories(parent, error);
    if (error) return io_error(error);
  }
  TRY_STATUS(write_file_atomic(target, plugin.content));
  // Returns the completed path rather than the dialog's answer, since the two can differ by the
  // extension.
  return std::optional<std::string>(target);
}

DialogOutcome pick_font_file(Shell& shell, const std::optional<std::string>& default_dir) {
  DialogRequest request;
  request.kind = DialogRequest::Kind::OpenFile;
  request.title = "选择本地字体文件 (.ttf / .otf / .woff2 / .ttc)";
  request.filters = {{"字体文件", {"ttf", "otf", "woff2", "woff", "ttc"}}};
  set_dialog_start_folder(request, default_dir);
  return chosen_outcome(shell.run_dialog(request));
}

}  // namespace

// The handlers keep a reference to the shell, so it must outlive the dispatcher's use of them.
void register_plugin_dialog_commands(Dispatcher& dispatcher, Shell& shell) {
  (void)dispatcher.handle(
      "import_style_plugin_dialog", [&shell](CommandCall& call) -> Result<Json> {
        Database& db = call.state<Database>();
        std::optional<std::string> start = plugins_dialog_folder(db);
        // The routine only yields a path; the import and its database work wait until it has
        // returned.
        DialogOutcome chosen = run_dialog_routine(shell, [&shell, start]() -> DialogOutcome {
          DialogRequest request;
          request.kind = DialogRequest::Kind::OpenFile;
          request.title = "导入主题或样式插件 (.css / .json)";
          request.start_folder = start;
          request.filters = {{"主题或样式插件", {"css", "json"}}};
          return chosen_outcome(shell.run_dialog(request));
        });
        std::optional<std::string> path = TRY(std::move(chosen));
        // A cancel answers JSON null and leaves the plugins as they were.
        if (!path) return Json(nullptr);
        return import_style_plugin_file(db, *path);
      });
  (void)dispatcher.handle(
      "export_style_plugin_dialog", [&shell](CommandCall& call) -> Result<Json> {
        Database& db = call.state<Database>();
        std::string id = TRY(call.args().text("id"));
        // The plugin is prepared before the dialog opens, so an unknown id fails without asking
        // the user for a path.
        PluginExport plugin = TRY(prepare_plugin_export(db, id));
        std::optional<std::string> start = plugins_dialog_folder(db);
        // The routine gets its own copies of the plugin and the folder and needs nothing from this
        // handler's locals.
        return dialog_reply(run_dialog_routine(
            shell, [&shell, plugin, start] { return export_plugin(shell, plugin, start); }));
      });
  (void)dispatcher.handle("pick_font_file_dialog", [&shell](CommandCall& call) -> Result<Json> {
    // The argument may be missing or null; both leave the folder unset.
    std::optional<std::string> default_dir = TRY(call.args().optional_text("defaultDir"));
    return dialog_reply(run_dialog_routine(
        shell, [&shell, default_dir] { return pick_font_file(shell, default_dir); }));
  });
}

}  // namespace quirlo
