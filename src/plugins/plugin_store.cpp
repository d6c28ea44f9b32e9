// The plugin folders under the data directory, the state file and the one-time seeding of the
// built-in plugins.
#include <algorithm>
#include <mutex>

#include "plugins/plugin_files.h"
#include "util/files.h"
#include "util/paths.h"
#include "util/random.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

// Prepares the plugin folders under a base directory and keeps the JSON state file beside them.
// ensure_style_plugins is the main path: it creates the folders, loads the state, renames legacy
// theme files, and, when the seeded flag is unset, writes the built-ins and then saves the flag.
// Loading cannot fail, because unreadable state turns into defaults, while errors from creating
// folders, seeding and saving go back to the caller. The remaining functions choose the base
// directory and answer whether a plugin is switched on.
constexpr std::string_view kLegacyThemeSuffix = ".vorpen-theme.json";
constexpr std::string_view kThemeSuffix = ".quirlo-theme.json";

// Any wrong type or syntax makes the whole file invalid, which reads as the defaults.
std::optional<PluginStateFile> parse_state(std::string_view text) {
  Result<Json> parsed = parse_json(text);
  if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
  const Json& object = *parsed;
  PluginStateFile state;
  // A missing member is not an error: the field keeps its default and the other members still
  // count.
  if (const Json* v = json_field(object, "seededBuiltinV030")) {
    if (!v->is_boolean()) return std::nullopt;
    state.seeded = v->get<bool>();
  }
  if (const Json* v = json_field(object, "activeThemeId")) {
    if (!v->is_string()) return std::nullopt;
    state.active_theme_id = v->get<std::string>();
  }
  if (const Json* v = json_field(object, "enabledSnippetIds")) {
    if (!v->is_array()) return std::nullopt;
    for (const Json& id : *v) {
      if (!id.is_string()) return std::nullopt;
      state.enabled_snippet_ids.push_back(id.get<std::string>());
    }
  }
  if (const Json* v = json_field(object, "customCssGlobal")) {
    if (!v->is_string()) return std::nullopt;
    state.custom_css_global = v->get<std::string>();
  }
  return state;
}

// Looks at the link itself and not its target, so a dangling symlink counts as present. A failed
// lookup answers false.
bool anything_at(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

void rename_legacy_theme_files(const fs::path& themes) {
  std::error_code error;
  for (fs::directory_iterator it(themes, error), end; !error && it != end; it.increment(error)) {
    std::string name = lossy_utf8(it->path().filename().native());
    // The match is case-sensitive. For "ocean.vorpen-theme.json" the name has 23 characters and
    // the suffix 18, so the first 5, "ocean", are kept and get the new suffix.
    if (name.size() < kLegacyThemeSuffix.size() || !name.ends_with(kLegacyThemeSuffix)) continue;
    fs::path renamed = themes / (name.substr(0, name.size() - kLegacyThemeSuffix.size()) +
                                 std::string(kThemeSuffix));
    // A rename can replace an existing file, so a theme that already has the new name wins and the
    // legacy file stays where it is.
    if (anything_at(renamed)) continue;
    // Kept apart from the loop's own error code, which would end the walk: one file that cannot be
    // renamed must not stop the others.
    std::error_code ignored;
    fs::rename(it->path(), renamed, ignored);
  }
}

// Writes only the files that are missing, so a user's edited copy survives. The first failed write
// ends the seeding and leaves the earlier files in place.
Status seed_builtin_plugins(const fs::path& plugins) {
  for (const ThemeDiskFile& theme : builtin_themes()) {
    fs::path target = plugins / "themes" / (theme.id + std::string(kThemeSuffix));
    if (!path_exists(target)) TRY_STATUS(write_file_atomic(target, serialize_theme_file(theme)));
  }
  for (const BuiltinSnippet& snippet : kBuiltinSnippets) {
    fs::path target = plugins / "snippets" / (std::string(snippet.id) + ".css");
    if (path_exists(target)) continue;
    TRY_STATUS(write_file_atomic(
        target, write_plugin_header(snippet.name, "Quirlo Official", "1.0.0", snippet.description,
                                    "light", true, snippet.css)));
  }
  return {};
}

}  // namespace

fs::path plugin_state_path(const fs::path& base) { return base / "plugins" / "plugin-state.json"; }

// A file that is missing, unreadable or invalid gives the defaults, with no error for the caller.
// A theme id of nothing but white space becomes "light"; any other id is kept untrimmed.
PluginStateFile load_plugin_state(const fs::path& path) {
  Result<std::string> text = read_file(path, kMaxPluginFileBytes);
  std::optional<PluginStateFile> state;
  if (text.ok()) state = parse_state(*text);
  if (!state) state = PluginStateFile{};
  if (trim_white_space(state->active_theme_id).empty()) state->active_theme_id = "light";
  return *state;
}

// Written through a temporary sibling: a crash mid-write must not leave an empty file that
// would reset the user's theme and snippets.
Status save_plugin_state(const fs::path& path, const PluginStateFile& state) {
  if (path.has_parent_path()) TRY_STATUS(create_folders(path.parent_path()));
  Json out = Json::object();
  // The order of these calls is the order of members in the file. Only these four are written, so
  // an unknown member in an older file is lost at the next save.
  append_new_member(out, "seededBuiltinV030", state.seeded);
  append_new_member(out, "activeThemeId", state.active_theme_id);
  append_new_member(out, "enabledSnippetIds", state.enabled_snippet_ids);
  append_new_member(out, "customCssGlobal", state.custom_css_global);
  return write_file_atomic(path, to_json_pretty(out));
}

Result<PluginStateFile> ensure_style_plugins(const fs::path& base) {
  fs::path plugins = base / "plugins";
  TRY_STATUS(create_folders(plugins / "themes"));
  TRY_STATUS(create_folders(plugins / "snippets"));
  fs::path state_path = plugin_state_path(base);
  PluginStateFile state = load_plugin_state(state_path);
  rename_legacy_theme_files(plugins / "themes");
  if (state.seeded) {
    if (!path_exists(state_path)) TRY_STATUS(save_plugin_state(state_path, state));
    return state;
  }
  TRY_STATUS(seed_builtin_plugins(plugins));
  // Set only after every built-in is in place. If seeding fails, the flag on disk stays unset and
  // the next call writes whatever is still missing.
  state.seeded = true;
  TRY_STATUS(save_plugin_state(state_path, state));
  return state;
}

Status ensure_style_plugins_in(const fs::path& data_dir) {
  TRY(ensure_style_plugins(data_dir));
  return {};
}

// Without a configured data directory, every Database in the process shares one temporary folder,
// made on first use.
Result<fs::path> plugin_base_dir(DbInner& db) {
  if (!db.config.active_data_dir.empty()) return fs::path(db.config.active_data_dir);
  // Callers hold the Database lock; the mutex keeps a second Database honest too.
  static std::mutex guard;
  static std::optional<fs::path> remembered;
  std::lock_guard lock(guard);
  if (!remembered) {
    std::error_code error;
    fs::path temp = fs::temp_directory_path(error);
    if (error) return io_error(error);
    fs::path folder = temp / ("vorpen_mem_plugins_" + new_uuid());
    TRY_STATUS(create_folders(folder));
    // Remembered only once the folder exists, so after a failure the next call tries again under a
    // new name.
    remembered = folder;
  }
  return *remembered;
}

std::string path_display_text(const fs::path& path) { return path_text(path); }

bool contains_snippet_id(const std::vector<std::string>& ids, std::string_view id) {
  return std::ranges::find(ids, id) != ids.end();
}

// Erases every copy of the id; an id that is not in the list changes nothing.
void remove_snippet_id(std::vector<std::string>& ids, std::string_view id) { std::erase(ids, id); }

// One theme is active at a time, stored with a prefix: "nord-dark" is on when the active id is
// "plugin:nord-dark". Any kind other than "theme" is looked up among the snippet ids.
bool style_plugin_enabled(std::string_view kind, std::string_view id,
                          std::string_view active_theme_id,
                          const std::vector<std::string>& enabled_snippet_ids) {
  if (kind == "theme") return active_theme_id == "plugin:" + std::string(id);
  return contains_snippet_id(enabled_snippet_ids, id);
}

}  // namespace quirlo
