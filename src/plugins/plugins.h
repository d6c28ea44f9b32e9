// Themes, CSS snippets and custom fonts: the plugin files under the data directory, their state
// file, the built-in plugins, import, export and the font files the page loads. The page applies
// the CSS and the tokens itself; this subsystem only keeps files and state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "db/database.h"
#include "dispatch/dispatcher.h"
#include "dispatch/state_registry.h"
#include "util/error.h"
#include "util/json.h"

namespace quirlo {

// Creates the plugin folders, renames legacy theme files and seeds the built-in plugins once.
// Safe to call any number of times; the start-up hook and migration ignore its error.
Status ensure_style_plugins_in(const std::filesystem::path& data_dir);

// Imports a theme manifest or CSS text as a plugin (also used by the importer of local paths);
// answers the saved plugin's JSON record. Takes the Database lock itself.
Result<Json> import_style_plugin(Database& db, std::string_view file_name, std::string_view text);
// The same for a file on disk: at most 8 MiB are read.
Result<Json> import_style_plugin_file(Database& db, const std::filesystem::path& path);

// The "plugins" folder as display text, the start folder of the plugin dialogs; none without
// a data directory or when the lock cannot be taken.
std::optional<std::string> plugins_dialog_folder(Database& db);

// What an export writes for one plugin.
struct PluginExport {
  bool theme = false;          // a theme package, else a snippet file
  std::string suggested_name;  // "<id>.quirlo-theme.json" or "<id>.css"
  std::string content;
};
// Looks up the plugin by id ("plugin:" prefix allowed) under the Database lock.
Result<PluginExport> prepare_plugin_export(Database& db, std::string_view id);

// Checks a font path typed or pasted by the user and answers the resolved path of a valid font.
Result<std::filesystem::path> read_custom_font(std::string_view text,
                                               const std::optional<std::filesystem::path>& data_dir,
                                               const std::optional<std::filesystem::path>& exe_dir);

// list_style_plugins, toggle_style_plugin, delete_style_plugin, save_style_plugin,
// import_style_plugin_content, load_custom_font_file (a binary answer) and
// import_font_to_data_dir; relative font paths are also looked up in `exe_dir`. The dialog
// commands live with the application's dialogs.
void register_plugin_commands(Dispatcher& dispatcher, const StateRegistry& states,
                              const std::filesystem::path& exe_dir);

}  // namespace quirlo
