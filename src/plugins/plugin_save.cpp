// Saving one plugin (the page's editor, and every import), importing files and preparing exports.
#include "plugins/plugin_files.h"
#include "plugins/plugins.h"
#include "util/files.h"
#include "util/time.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

// A value the input gives when it is present and not blank, else the existing plugin's, else
// the default.
std::string resolved(const std::optional<std::string>& given, const std::string* existing,
                     std::string_view fallback) {
  // A blank value counts as not given, so clearing the author or version in the editor keeps the
  // old one.
  if (given) {
    std::string_view trimmed = trim_white_space(*given);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return existing != nullptr ? *existing : std::string(fallback);
}

// Deletes the file the plugin was read from when the save goes to another path, as when a snippet
// becomes a theme or the file name differs from the id. If both files stayed, the scan would find
// the id twice and keep the one it reads last, which for a snippet turned theme is the old
// snippet.
void remove_stale_file(const std::optional<StylePlugin>& existing, const fs::path& target) {
  if (!existing || existing->source.empty()) return;
  std::error_code error;
  // The equivalent call compares the files themselves, so two spellings of one path match. It
  // reports an error and gives false when the target does not exist yet; then the plain path
  // comparison decides.
  if (fs::equivalent(existing->source, target, error) || existing->source == target) return;
  if (!quirlo::is_regular_file(existing->source)) return;
  fs::remove(existing->source, error);
}

// The id comes as its own argument because the values built by save_style_plugin_file never have
// theirs set.
ThemeDiskFile theme_file_of(const StylePlugin& plugin, const std::string& id) {
  ThemeDiskFile file;
  file.id = id;
  file.name = plugin.name;
  file.author = plugin.author;
  file.version = plugin.version;
  file.description = plugin.description;
  file.base_mode = plugin.base_mode;
  file.builtin = plugin.builtin;
  file.tokens = plugin.tokens;
  file.custom_css = plugin.custom_css;
  file.updated_at = plugin.updated_at;
  return file;
}

// Writes the plugin's file first and then adjusts the state in memory, so a failed write leaves
// the state as it was. The caller has to store the state afterwards.
Status write_plugin(const std::string& id, const StylePlugin& values, PluginStateFile& state,
                    fs::path& target) {
  if (values.kind == "theme") {
    TRY_STATUS(write_file_atomic(target, serialize_theme_file(theme_file_of(values, id))));
    // One theme is active at a time, so enabling this one replaces the reference. Disabling resets
    // it to "light" if this theme was the active one and otherwise leaves the other theme's
    // reference alone.
    std::string reference = "plugin:" + id;
    if (values.enabled)
      state.active_theme_id = reference;
    else if (state.active_theme_id == reference)
      state.active_theme_id = "light";
    return {};
  }
  // A snippet file has no separate place for tokens; the scan reads them again from the lines of
  // the CSS.
  TRY_STATUS(write_file_atomic(
      target, write_plugin_header(values.name, values.author, values.version, values.description,
                                  values.base_mode, values.builtin, values.custom_css)));
  // The id is added if it is not there yet, so saving an enabled snippet again does not list it
  // twice.
  if (!values.enabled)
    remove_snippet_id(state.enabled_snippet_ids, id);
  else if (!contains_snippet_id(state.enabled_snippet_ids, id))
    state.enabled_snippet_ids.push_back(id);
  return {};
}

// An id that belongs to a built-in plugin gets "-custom", so the import becomes a plugin of its
// own instead of replacing the built-in one. Importing the same file again yields the same id and
// updates that copy.
std::string imported_id(const std::optional<std::string>& given, std::string_view stem) {
  std::string id = normalize_plugin_id(given ? std::string_view(*given) : stem);
  return is_builtin_plugin_id(id) ? id + "-custom" : id;
}

Result<SaveStylePluginInput> import_input(std::string_view file_name, std::string_view content) {
  std::string name(trim_white_space(file_name));
  // Folder parts are dropped, since the last component supplies the fallback for both id and name.
  std::string last = lossy_utf8(fs::path(name).filename().native());
  if (last.empty() || last == "." || last == "..") last = "imported-style.css";
  std::string stem = plugin_file_stem(last);
  // The byte order mark has to go before the test for a leading '{' below.
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  std::string_view text = trim_white_space(content);
  if (text.empty()) return AppError::validation("导入的插件文件内容为空");

  SaveStylePluginInput input;
  // Imports are switched on at once; for a theme this also makes it the active one.
  input.enabled = true;
  // Content counts as well as the name: text that starts with '{' is read as a manifest even if
  // the file is called "a.css".
  if (ascii_lower(last).ends_with(".json") || text.starts_with('{')) {
    Result<ThemeDiskFile> parsed = parse_theme_manifest(text);
    if (!parsed.ok()) {
      return AppError::validation("无效的主题 JSON 格式: " + parsed.error().message());
    }
    const ThemeDiskFile& file = *parsed;
    bool has_id = !trim_white_space(file.id).empty();
    // A blank id is passed as absent so that the file stem is used; normalizing blank text would
    // give a random id.
    input.id = imported_id(has_id ? std::optional(file.id) : std::nullopt, stem);
    input.kind = trim_white_space(file.kind).empty() ? "theme" : normalize_plugin_kind(file.kind);
    std::string_view given_name = trim_white_space(file.name);
    input.name = given_name.empty() ? stem : std::string(given_name);
    input.author = file.author;
    input.version = file.version;
    input.description = file.description;
    input.base_mode = file.base_mode;
    input.custom_css = file.custom_css;
    input.tokens = file.tokens;
    return input;
  }
  PluginHeader header = parse_plugin_header(text);
  auto [tokens, colours] = theme_tokens_from_css(header.body);
  // An explicit @kind decides. Without one, three counted colours make a theme: two colours and a
  // font give 2, hence a snippet.
  input.kind =
      header.kind ? normalize_plugin_kind(*header.kind) : (colours >= 3 ? "theme" : "snippet");
  input.id = imported_id(header.id, stem);
  bool named = header.name && !trim_white_space(*header.name).empty();
  input.name = named ? *header.name : stem;
  input.author = header.author;
  input.version = header.version;
  input.description = header.description;
  input.base_mode = header.mode;
  input.custom_css = header.body;
  // With no counted colour the tokens stay unset, and the save then keeps those of an existing
  // plugin with this id.
  if (colours >= 1) input.tokens = std::move(tokens);
  return input;
}

}  // namespace

// Kind and name are required. The other fields stay optional because the save reads an unset one
// as "keep what the plugin has".
Result<SaveStylePluginInput> save_input_from_json(const Json& value) {
  Json object = TRY(record_object(value, "SaveStylePluginInput",
                                  {"id", "kind", "name", "author", "version", "description",
                                   "baseMode", "enabled", "tokens", "customCss"}));
  SaveStylePluginInput input;
  input.id = TRY(optional_text(object, "id"));
  input.kind = TRY(required_text(object, "kind"));
  input.name = TRY(required_text(object, "name"));
  input.author = TRY(optional_text(object, "author"));
  input.version = TRY(optional_text(object, "version"));
  input.description = TRY(optional_text(object, "description"));
  input.base_mode = TRY(optional_text(object, "baseMode"));
  input.enabled = TRY(optional_bool(object, "enabled"));
  // A null counts like a missing member, so neither of them replaces the stored tokens.
  if (const Json* tokens = json_field(object, "tokens"); tokens != nullptr && !tokens->is_null()) {
    input.tokens = TRY(tokens_from_json(*tokens));
  }
  input.custom_css = TRY(optional_text(object, "customCss"));
  return input;
}

// Merges the input with the plugin already stored under the same id, writes file and state, and
// returns the record as a new scan sees it. The database guard is held until the end, so reading,
// merging and writing happen under one lock.
Result<StylePlugin> save_style_plugin_file(Database& db, const SaveStylePluginInput& input) {
  DbGuard guard = TRY(lock_db(db));
  fs::path base = TRY(plugin_base_dir(*guard));
  PluginStateFile state = TRY(ensure_style_plugins(base));
  fs::path plugins = base / "plugins";

  StylePlugin values;
  values.kind = normalize_plugin_kind(input.kind);
  bool theme = values.kind == "theme";
  std::string_view name = trim_white_space(input.name);
  values.name = name.empty() ? (theme ? "自定义主题" : "自定义样式片段") : std::string(name);
  bool has_id = input.id && !trim_white_space(*input.id).empty();
  // Without an id the name supplies it: "My Style" becomes "my-style", and saving under that name
  // again updates the same plugin.
  std::string id = normalize_plugin_id(has_id ? plugin_id_argument(*input.id) : values.name);
  fs::path target = theme ? plugins / "themes" / (id + ".quirlo-theme.json")
                          : plugins / "snippets" / (id + ".css");

  std::vector<StylePlugin> listed = TRY(scan_style_plugins(base)).plugins;
  std::optional<StylePlugin> existing = take_plugin_by_id(listed, id);
  remove_stale_file(existing, target);
  // This points into existing, which therefore has to stay unchanged while the fields are merged.
  const StylePlugin* old = existing ? &*existing : nullptr;
  values.author = resolved(input.author, old ? &old->author : nullptr, "User");
  values.version = resolved(input.version, old ? &old->version : nullptr, "1.0.0");
  // Unlike author and version, a blank description is taken as given and clears the old one.
  if (input.description)
    values.description = std::string(trim_white_space(*input.description));
  else
    values.description = old ? old->description : "";
  if (input.base_mode)
    values.base_mode = normalize_base_mode(*input.base_mode);
  else
    values.base_mode = old ? old->base_mode : "light";
  if (input.tokens)
    values.tokens = *input.tokens;
  else if (old)
    values.tokens = old->tokens;
  // Pasted CSS may bring its own header. Keeping the body alone stops write_plugin_header from
  // putting a second header above the first.
  if (input.custom_css)
    values.custom_css = parse_plugin_header(*input.custom_css).body;
  else if (old)
    values.custom_css = old->custom_css;
  values.enabled = input.enabled.value_or(old ? old->enabled : true);
  // The input cannot set this flag; it is carried over from the stored plugin.
  values.builtin = old != nullptr && old->builtin;
  values.updated_at = now_rfc3339();

  // The file goes first, so the stored state does not come to name a plugin whose file could not
  // be written.
  TRY_STATUS(write_plugin(id, values, state, target));
  TRY_STATUS(save_plugin_state(plugin_state_path(base), state));
  // Reading back fills in what the merge does not set, such as id, file name, path and the enabled
  // flag derived from the state.
  std::vector<StylePlugin> after = TRY(scan_style_plugins(base)).plugins;
  std::optional<StylePlugin> saved = take_plugin_by_id(after, id);
  if (!saved) return AppError::not_found("Saved style plugin not found: " + id);
  return std::move(*saved);
}

Result<Json> import_style_plugin(Database& db, std::string_view file_name, std::string_view text) {
  SaveStylePluginInput input = TRY(import_input(file_name, text));
  return serialize_style_plugin(TRY(save_style_plugin_file(db, input)));
}

Result<Json> import_style_plugin_file(Database& db, const fs::path& path) {
  // The scan passes over text that is not valid UTF-8; here it goes through lossy_utf8 and is
  // imported.
  Result<std::string> bytes = read_file(path, kMaxPluginFileBytes);
  if (!bytes.ok()) return AppError::plain("无法读取插件文件: " + bytes.error().message());
  std::string name = lossy_utf8(path.filename().native());
  if (name.empty()) name = "imported-style.css";
  return import_style_plugin(db, name, lossy_utf8(*bytes));
}

std::optional<std::string> plugins_dialog_folder(Database& db) {
  Result<DbGuard> guard = lock_db(db);
  // No folder is given when the lock fails or no data directory is active. The guard is tested
  // first because it is dereferenced right after.
  if (!guard.ok() || (*guard)->config.active_data_dir.empty()) return std::nullopt;
  return path_display_text(fs::path((*guard)->config.active_data_dir) / "plugins");
}

Result<PluginExport> prepare_plugin_export(Database& db, std::string_view id_argument) {
  std::string_view trimmed = trim_white_space(id_argument);
  // Accepts the form used in the state as well: "plugin:my-theme" looks up "my-theme". The id is
  // not normalized, so it has to match exactly.
  if (trimmed.size() > 6 && trimmed.starts_with("plugin:")) trimmed.remove_prefix(7);
  std::string id(trimmed);
  DbGuard guard = TRY(lock_db(db));
  fs::path base = TRY(plugin_base_dir(*guard));
  std::vector<StylePlugin> listed = TRY(scan_style_plugins(base)).plugins;
  std::optional<StylePlugin> plugin = take_plugin_by_id(listed, id);
  if (!plugin) return AppError::not_found("未找到要导出的插件: " + id);
  PluginExport out;
  out.theme = plugin->kind == "theme";
  if (out.theme) {
    // A built-in theme goes out as an ordinary one.
    ThemeDiskFile file = theme_file_of(*plugin, plugin->id);
    file.builtin = false;
    out.content = serialize_theme_file(file) + "\n";
    out.suggested_name = plugin->id + ".quirlo-theme.json";
  } else {
    // The false leaves out the @builtin line. The header carries no id either, so an import of
    // this file takes it from the suggested name below.
    out.content =
        write_plugin_header(plugin->name, plugin->author, plugin->version, plugin->description,
                            plugin->base_mode, false, plugin->custom_css);
    out.suggested_name = plugin->id + ".css";
  }
  return out;
}

}  // namespace quirlo
