// The page's file dialogs. Each command runs on the blocking pool, hands its panel to the main
// thread and waits there for the answer; the save commands write the file themselves.
#include <filesystem>
#include <vector>

#include "app/dialogs/dialogs.h"
#include "util/files.h"
#include "util/paths.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// What sets one save command apart from another; save_file does the rest for both. The extensions
// serve twice, as the panel's filter and as the list the file name is checked against.
struct SaveSettings {
  const char* title;
  const char* filter_name;
  std::vector<std::string> extensions;
  const char* default_extension;
  const char* blank_name;  // suggested when the page gives a blank name
  bool export_copy;
};

// The save handlers keep references to these two objects, so they have to stay at namespace scope
// and outlive the dispatcher's handlers.
const SaveSettings kMarkdown{
    "另存为 Markdown 文件", "Markdown 文档", {"md", "markdown", "txt"}, "md", "Untitled.md", false};
const SaveSettings kSvg{"导出 SVG 矢量图形", "SVG 矢量图形", {"svg"}, "svg", "mermaid-diagram.svg", true};

// An empty optional means the user chose nothing and passes through unchanged; a chosen path goes
// through path_text before the page sees it.
std::optional<std::string> chosen_path(const std::optional<std::string>& chosen) {
  if (!chosen) return std::nullopt;
  return path_text(*chosen);
}

DialogOutcome pick_folder(Shell& shell, const std::optional<std::string>& default_path,
                          const std::optional<std::string>& title) {
  DialogRequest request;
  request.kind = DialogRequest::Kind::PickFolder;
  // A title of nothing but white space counts as absent and gets the default one.
  bool titled = title && !trim_white_space(*title).empty();
  request.title = titled ? *title : "选择数据存储文件夹";
  set_dialog_start_folder(request, default_path);
  return chosen_path(shell.run_dialog(request));
}

DialogOutcome pick_file(Shell& shell) {
  DialogRequest request;
  request.kind = DialogRequest::Kind::OpenFile;
  request.title = "打开文件";
  return chosen_path(shell.run_dialog(request));
}

// The file goes through a temporary sibling and a rename, so a failed write never leaves the
// chosen file cut short.
DialogOutcome save_file(Shell& shell, const SaveSettings& settings, const std::string& default_name,
                        const std::string& content) {
  std::string_view trimmed = trim_white_space(default_name);
  DialogRequest request;
  request.kind = DialogRequest::Kind::SaveFile;
  request.title = settings.title;
  request.export_copy = settings.export_copy;
  // A blank name skips the extension step, since blank_name already carries one: "  " suggests
  // "Untitled.md" for Markdown.
  request.default_name = trimmed.empty() ? std::string(settings.blank_name)
                                         : ensure_file_extension(trimmed, settings.extensions,
                                                                 settings.default_extension);
  request.filters = {{settings.filter_name, settings.extensions}};
  std::optional<std::string> chosen = chosen_path(shell.run_dialog(request));
  // Closing the panel without a choice is a success with no path, not an error, and nothing is
  // written.
  if (!chosen) return std::optional<std::string>();
  // Repeated on the answer, because the user can type a different name in the panel than the one
  // suggested. The result, not the raw choice, is what gets written and returned.
  std::string target =
      ensure_file_extension(*chosen, settings.extensions, settings.default_extension);
  std::filesystem::path parent = std::filesystem::path(target).parent_path();
  // A bare file name has no parent to create. For a folder that already exists create_directories
  // reports no error, so this stops only when the folder cannot be made.
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return io_error(error);
  }
  TRY_STATUS(write_file_atomic(target, content));
  return std::optional<std::string>(target);
}

// The handler captures shell and settings by reference, so both must live as long as the
// dispatcher can call it.
void register_save_command(Dispatcher& dispatcher, Shell& shell, std::string_view name,
                           const SaveSettings& settings) {
  (void)dispatcher.handle(name, [&shell, &settings](CommandCall& call) -> Result<Json> {
    // Both arguments are read before any panel opens: a call with a bad one fails without
    // bothering the user.
    std::string default_name = TRY(call.args().text("defaultName"));
    std::string content = TRY(call.args().text("content"));
    // The strings are moved into the routine, which then owns them and does not depend on this
    // handler's locals.
    return dialog_reply(run_dialog_routine(
        shell,
        [&shell, &settings, default_name = std::move(default_name), content = std::move(content)] {
          return save_file(shell, settings, default_name, content);
        }));
  });
}

}  // namespace

void register_dialog_commands(Dispatcher& dispatcher, Shell& shell) {
  (void)dispatcher.handle("pick_folder_dialog", [&shell](CommandCall& call) -> Result<Json> {
    // Both are optional: an absent title ends in the default one, and an absent path is handed on
    // as it is to set_dialog_start_folder.
    std::optional<std::string> default_path = TRY(call.args().optional_text("defaultPath"));
    std::optional<std::string> title = TRY(call.args().optional_text("title"));
    return dialog_reply(run_dialog_routine(
        shell, [&shell, default_path, title] { return pick_folder(shell, default_path, title); }));
  });
  (void)dispatcher.handle("pick_markdown_file_dialog", [&shell](CommandCall&) -> Result<Json> {
    return dialog_reply(run_dialog_routine(shell, [&shell] { return pick_file(shell); }));
  });
  register_save_command(dispatcher, shell, "save_markdown_file_dialog", kMarkdown);
  register_save_command(dispatcher, shell, "save_svg_file_dialog", kSvg);
}

}  // namespace quirlo
