// The page's plugin and font commands. Every plugin command holds the Database lock while it
// reads or writes the plugin folders, and answers from a fresh scan.
#include "plugins/custom_fonts.h"
#include "plugins/plugin_files.h"
#include "plugins/plugins.h"
#include "util/files.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

// Answers the page's commands for listing, switching, deleting, saving and importing style plugins
// and for loading and importing fonts. register_plugin_commands binds each name to a handler that
// reads the arguments and passes them to a helper here or to the plugin and font functions; TRY
// hands the first error straight back. The active theme is one string in the state file: a bare
// word for the four base themes tested here, "plugin:" and the id for a plugin. Enabled snippets
// are a list of ids in the same file, so toggle and delete must keep both in step with the
// folders.
bool is_base_theme(std::string_view id) {
  return id == "light" || id == "dark" || id == "sepia" || id == "system";
}

Result<Json> list_plugins(Database& db) {
  DbGuard guard = TRY(lock_db(db));
  fs::path base = TRY(plugin_base_dir(*guard));
  return serialize_plugin_list(TRY(scan_style_plugins(base)));
}

// Themes exclude each other, snippets do not. Switching a base theme off sets "light" whichever
// theme was active: "dark" off while "sepia" is active still ends at "light".
Result<Json> toggle_plugin(Database& db, std::string_view id_argument, bool enabled) {
  DbGuard guard = TRY(lock_db(db));
  fs::path base = TRY(plugin_base_dir(*guard));
  // Creates and seeds the folders first, so that the scan below finds the built-ins even in a new
  // data folder.
  PluginStateFile state = TRY(ensure_style_plugins(base));
  std::string_view trimmed = trim_white_space(id_argument);
  // Tested before a "plugin:" prefix is removed: "dark" is the base theme, while "plugin:dark"
  // asks for a plugin with the id "dark".
  if (is_base_theme(trimmed)) {
    state.active_theme_id = enabled ? std::string(trimmed) : "light";
  } else {
    std::string id = plugin_id_argument(id_argument);
    std::vector<StylePlugin> listed = TRY(scan_style_plugins(base)).plugins;
    std::optional<StylePlugin> plugin = take_plugin_by_id(listed, id);
    // An unknown id returns before the save at the end.
    if (!plugin) return AppError::not_found("未找到样式插件: " + id);
    // The scan may have reset a dangling active theme; start from what it wrote.
    state = load_plugin_state(plugin_state_path(base));
    if (plugin->kind == "theme") {
      // Switching off a theme that is not the active one changes nothing: with "plugin:nord-dark"
      // active, turning off "github-tech" leaves it active.
      std::string reference = "plugin:" + id;
      if (enabled)
        state.active_theme_id = reference;
      else if (state.active_theme_id == reference)
        state.active_theme_id = "light";
    } else if (!enabled) {
      remove_snippet_id(state.enabled_snippet_ids, id);
    } else if (!contains_snippet_id(state.enabled_snippet_ids, id)) {
      // Added only when absent, so enabling a snippet twice leaves one entry.
      state.enabled_snippet_ids.push_back(id);
    }
  }
  // Saved before the scan, which takes its enabled flags and active theme from the folder's state
  // file.
  TRY_STATUS(save_plugin_state(plugin_state_path(base), state));
  return serialize_plugin_list(TRY(scan_style_plugins(base)));
}

Result<Json> delete_plugin(Database& db, std::string_view id_argument) {
  DbGuard guard = TRY(lock_db(db));
  fs::path base = TRY(plugin_base_dir(*guard));
  // Run for its effect on the folders; the state it answers is dropped, because the scan below may
  // rewrite the file.
  TRY(ensure_style_plugins(base));
  std::string id = plugin_id_argument(id_argument);
  std::vector<StylePlugin> listed = TRY(scan_style_plugins(base)).plugins;
  std::optional<StylePlugin> plugin = take_plugin_by_id(listed, id);
  if (!plugin) return AppError::not_found("未找到要删除的插件: " + id);
  if (plugin->builtin) {
    return AppError::validation("内置预设主题与官方样式插件不可删除，可直接关闭启用开关");
  }
  // The path the scan read: the display text is trimmed and could name another file.
  if (quirlo::is_regular_file(plugin->source)) {
    // The error_code form does not throw. A failed removal returns before the state is touched, so
    // a plugin still on disk keeps its enabled entry. A file that is already gone skips this block
    // and still gets its state cleared.
    std::error_code error;
    fs::remove(plugin->source, error);
    if (error) return io_error(error);
  }
  // Read only now, so that a change written by the scan above is not overwritten with older
  // values.
  PluginStateFile state = load_plugin_state(plugin_state_path(base));
  remove_snippet_id(state.enabled_snippet_ids, id);
  if (state.active_theme_id == "plugin:" + id) state.active_theme_id = "light";
  TRY_STATUS(save_plugin_state(plugin_state_path(base), state));
  return serialize_plugin_list(TRY(scan_style_plugins(base)));
}

// The lock is held only while the configuration is read and ends with the return, so the slow
// reading or copying of a font runs without it. With no active data directory both folders stay
// empty, the program folder included.
Result<FontFolders> font_folders(Database& db, const fs::path& exe_dir) {
  DbGuard guard = TRY(lock_db(db));
  FontFolders folders;
  if (!guard->config.active_data_dir.empty()) {
    folders.data_dir = fs::path(guard->config.active_data_dir);
    folders.exe_dir = exe_dir;
  }
  return folders;
}

}  // namespace

// exe_dir is copied into the handlers, but states is captured by reference and must outlive the
// dispatcher's use of them.
void register_plugin_commands(Dispatcher& dispatcher, const StateRegistry& states,
                              const fs::path& exe_dir) {
  (void)dispatcher.handle("list_style_plugins", [](CommandCall& call) -> Result<Json> {
    return list_plugins(call.state<Database>());
  });
  (void)dispatcher.handle("toggle_style_plugin", [](CommandCall& call) -> Result<Json> {
    std::string id = TRY(call.args().text("id"));
    bool enabled = TRY(call.args().boolean("enabled"));
    return toggle_plugin(call.state<Database>(), id, enabled);
  });
  (void)dispatcher.handle("delete_style_plugin", [](CommandCall& call) -> Result<Json> {
    std::string id = TRY(call.args().text("id"));
    return delete_plugin(call.state<Database>(), id);
  });
  (void)dispatcher.handle("save_style_plugin", [](CommandCall& call) -> Result<Json> {
    SaveStylePluginInput input = TRY(call.args().decode("input", save_input_from_json));
    return serialize_style_plugin(TRY(save_style_plugin_file(call.state<Database>(), input)));
  });
  (void)dispatcher.handle("import_style_plugin_content", [](CommandCall& call) -> Result<Json> {
    std::string name = TRY(call.args().text("filename"));
    std::string content = TRY(call.args().text("content"));
    return import_style_plugin(call.state<Database>(), name, content);
  });
  // The font commands name no state object in the catalogue; they find the Database here.
  (void)dispatcher.handle("load_custom_font_file",
                          [&states, exe_dir](CommandCall& call) -> Result<Json> {
                            std::string path = TRY(call.args().text("path"));
                            // The inner lambda borrows path and exe_dir by reference. That holds
                            // because font_load_job returns the finished Result, so the job is
                            // over before they go out of scope.
                            return font_load_job([&]() -> Result<Json> {
                              Database* db = states.find<Database>();
                              FontFolders folders;
                              // Loading goes on without a Database, with both folders empty; the
                              // import below has no such fallback, as it needs the data folder to
                              // write to.
                              if (db != nullptr) folders = TRY(font_folders(*db, exe_dir));
                              // A binary value carries the bytes as they are, not as a JSON array
                              // of numbers.
                              return Json::binary(TRY(load_custom_font_bytes(path, folders)));
                            });
                          });
  (void)dispatcher.handle("import_font_to_data_dir", [exe_dir](CommandCall& call) -> Result<Json> {
    std::string path = TRY(call.args().text("path"));
    FontFolders folders = TRY(font_folders(call.state<Database>(), exe_dir));
    return import_font_to_data_dir(path, folders);
  });
}

}  // namespace quirlo
