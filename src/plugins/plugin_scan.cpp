// The scan that turns the plugin folders into the sorted list the page shows, and the naming
// rules the plugin commands share with it.
#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>

#include "plugins/plugin_files.h"
#include "util/files.h"
#include "util/random.h"
#include "util/time.h"
#include "util/unicode.h"
#include "web/url_metadata.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

// Gives the file's modification time down to nanoseconds, or the current time if the file can no
// longer be examined, so updated_at is filled either way.
std::string modification_time(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return now_rfc3339();
  auto since_epoch =
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return format_rfc3339(SystemTime(since_epoch));
}

std::string trimmed_or(std::string_view text, std::string_view fallback) {
  std::string_view trimmed = trim_white_space(text);
  return std::string(trimmed.empty() ? fallback : trimmed);
}

// Blank manifest fields fall back on what the file's place tells: the stem for id and name, the
// folder's kind for kind. A blank updated_at is left for read_plugin_file to fill.
StylePlugin plugin_from_manifest(const ThemeDiskFile& file, std::string_view stem,
                                 std::string_view default_kind) {
  StylePlugin plugin;
  plugin.id = normalize_plugin_id(trim_white_space(file.id).empty() ? stem : file.id);
  plugin.kind =
      normalize_plugin_kind(trim_white_space(file.kind).empty() ? default_kind : file.kind);
  plugin.name = trimmed_or(file.name, stem);
  plugin.author = trimmed_or(file.author, "Community");
  plugin.version = trimmed_or(file.version, "1.0.0");
  plugin.description = std::string(trim_white_space(file.description));
  plugin.base_mode = normalize_base_mode(file.base_mode);
  // A built-in id sets the flag even if the manifest says false. In plugin_from_css an explicit
  // @builtin value wins over the id.
  plugin.builtin = file.builtin || is_builtin_plugin_id(plugin.id);
  plugin.tokens = file.tokens;
  plugin.custom_css = file.custom_css;
  plugin.updated_at = file.updated_at;
  return plugin;
}

StylePlugin plugin_from_css(std::string_view text, std::string_view stem,
                            std::string_view default_kind) {
  PluginHeader header = parse_plugin_header(text);
  // Tokens are read from the body, after the header comment has been cut off.
  auto [tokens, colours] = theme_tokens_from_css(header.body);
  StylePlugin plugin;
  plugin.id = normalize_plugin_id(header.id ? *header.id : stem);
  if (header.kind) {
    plugin.kind = normalize_plugin_kind(*header.kind);
  } else {
    // More than two counted colours make a theme even in the snippets folder, the same threshold
    // as on import. Fewer still make one in the themes folder.
    plugin.kind = colours > 2 || default_kind == "theme" ? "theme" : "snippet";
  }
  bool named = header.name && !trim_white_space(*header.name).empty();
  plugin.name = named ? *header.name : dashes_to_spaces(stem);
  plugin.author = header.author.value_or("Community");
  plugin.version = header.version.value_or("1.0.0");
  plugin.description = header.description.value_or("");
  plugin.base_mode = header.mode ? normalize_base_mode(*header.mode) : "light";
  plugin.builtin = header.builtin.value_or(is_builtin_plugin_id(plugin.id));
  plugin.tokens = std::move(tokens);
  plugin.custom_css = std::move(header.body);
  return plugin;
}

// Turns one file into a record, or gives nothing for a file that is no plugin or cannot be used,
// so one bad file does not stop the scan.
std::optional<StylePlugin> read_plugin_file(const fs::path& path, std::string_view default_kind) {
  std::string name = lossy_utf8(path.filename().native());
  std::string lower = ascii_lower(name);
  // The state file also ends in ".json" and would otherwise be tried as a manifest.
  if (name == "plugin-state.json" || name.starts_with('.')) return std::nullopt;
  bool manifest = lower.ends_with(".json");
  if (!manifest && !lower.ends_with(".css")) return std::nullopt;
  // Files above the limit are passed over like unreadable ones.
  Result<std::string> text = read_file(path, kMaxPluginFileBytes);
  if (!text.ok() || !is_valid_utf8(*text)) return std::nullopt;
  std::string updated = modification_time(path);
  std::string stem = plugin_file_stem(name);
  StylePlugin plugin;
  if (manifest) {
    std::string_view body = *text;
    // The JSON branch strips the byte order mark itself; for CSS, parse_plugin_header does it.
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    Result<ThemeDiskFile> file = parse_theme_manifest(body);
    if (!file.ok()) return std::nullopt;
    plugin = plugin_from_manifest(*file, stem, default_kind);
    if (trim_white_space(plugin.updated_at).empty()) plugin.updated_at = updated;
  } else {
    plugin = plugin_from_css(*text, stem, default_kind);
    plugin.updated_at = updated;
  }
  // Whether a plugin is on is kept in the state, not in its file, so the scan sets this once all
  // records are known.
  plugin.enabled = false;
  plugin.file_name = name;
  plugin.file_path = path_display_text(path);
  // The save uses this path to find and remove the old file when the plugin moves.
  plugin.source = path;
  return plugin;
}

// Directory order is unspecified, and the scan lets a later file replace an earlier one with the
// same id. Sorting by name makes that choice repeatable. A missing folder gives an empty list.
std::vector<fs::path> regular_files_by_name(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // The loop stops on error, so each entry's check gets its own code; one entry that cannot be
    // examined is left out without ending the walk.
    std::error_code status_error;
    if (fs::is_regular_file(it->path(), status_error) && !status_error) files.push_back(it->path());
  }
  std::ranges::sort(files, [](const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
  });
  return files;
}

// The catalogue position of a built-in id, or the catalogue's size.
size_t theme_position(std::string_view id) {
  auto found =
      std::ranges::find(kBuiltinThemeIds, id, [](const char* s) { return std::string_view(s); });
  return static_cast<size_t>(found - kBuiltinThemeIds.begin());
}

// As above, a result equal to the catalogue's size means the id is not a built-in snippet.
size_t snippet_position(std::string_view id) {
  auto found = std::ranges::find(kBuiltinSnippets, id,
                                 [](const BuiltinSnippet& s) { return std::string_view(s.id); });
  return static_cast<size_t>(found - kBuiltinSnippets.begin());
}

}  // namespace

// Keeps ASCII letters and digits and the characters U+4E00 to U+9FFF, lowers capitals and turns
// each run of separators into one dash: "My  Theme_v1.2" becomes "my-theme-v1-2". The result has
// no dots or slashes and can serve as a file name. Normalizing it again changes nothing, so the id
// survives being read back from the file's stem.
std::string normalize_plugin_id(std::string_view text) {
  std::string out;
  bool run_has_dash = false;
  for (char32_t c : to_code_points(trim_white_space(text))) {
    bool ascii_alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (ascii_alnum || (c >= 0x4E00 && c <= 0x9FFF)) {
      append_utf8(out, (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c);
      // Characters outside both groups are dropped without touching the flag: "a/b" gives "ab",
      // and "a-/-b" still gets a single dash.
      run_has_dash = false;
    } else if (c == ' ' || c == '-' || c == '.' || c == '_') {
      // Separators before the first kept character add nothing, so the id does not start with a
      // dash.
      if (!out.empty() && !run_has_dash) {
        out += '-';
        run_has_dash = true;
      }
    }
  }
  size_t first = out.find_first_not_of('-');
  // Text with no usable character, such as "!!!", gets a random id, and each call gives a new one.
  // Callers that have a better fallback test for blank text first.
  if (first == std::string::npos) return "plugin-" + new_uuid().substr(0, 8);
  out.erase(0, first);
  // A separator at the end leaves a dash behind: "theme." is "theme-" at this point and "theme"
  // after it.
  out.erase(out.find_last_not_of('-') + 1);
  return out;
}

std::string normalize_plugin_kind(std::string_view text) {
  // Blank and unknown kinds count as snippets, so callers with another default have to handle
  // blank text beforehand.
  return ascii_lower(trim_white_space(text)) == "theme" ? "theme" : "snippet";
}

std::string normalize_base_mode(std::string_view text) {
  std::string mode = ascii_lower(trim_white_space(text));
  if (mode == "dark") return "dark";
  // "warm" is accepted as another word for sepia; blank or unknown modes end up as "light".
  if (mode == "sepia" || mode == "warm") return "sepia";
  return "light";
}

std::string plugin_file_stem(std::string_view name) {
  std::string_view trimmed = trim_white_space(name);
  std::string lower = ascii_lower(trimmed);
  // The longer endings come before ".json"; the other way round, "dark.theme.json" would give
  // "dark.theme" instead of "dark".
  for (std::string_view suffix :
       {".quirlo-theme.json", ".vorpen-theme.json", ".theme.json", ".json", ".css"}) {
    // The name has to be longer than the suffix, so ".css" alone stays as it is instead of
    // becoming empty.
    if (lower.size() > suffix.size() && lower.ends_with(suffix)) {
      return std::string(trimmed.substr(0, trimmed.size() - suffix.size()));
    }
  }
  return std::string(trimmed);
}

// The first number is the group: built-in themes, other themes, built-in snippets, other snippets.
// Built-in ones follow their catalogue position, the others their name without regard to case.
PluginSortKey plugin_sort_key(const StylePlugin& plugin) {
  bool theme = plugin.kind == "theme";
  size_t builtin_theme = theme_position(plugin.id);
  size_t builtin_snippet = snippet_position(plugin.id);
  if (theme && builtin_theme < kBuiltinThemeIds.size()) return {0, builtin_theme, ""};
  if (theme) return {1, 0, to_lower(plugin.name)};
  if (builtin_snippet < kBuiltinSnippets.size()) return {2, builtin_snippet, ""};
  return {3, 0, to_lower(plugin.name)};
}

std::string plugin_id_argument(std::string_view id) {
  std::string_view trimmed = trim_white_space(id);
  if (trimmed.starts_with("plugin:")) trimmed.remove_prefix(7);
  return std::string(trimmed);
}

// Moves the record out and leaves an emptied element in the vector, so the caller should not use
// that list for this plugin again.
std::optional<StylePlugin> take_plugin_by_id(std::vector<StylePlugin>& plugins,
                                             std::string_view id) {
  auto found = std::ranges::find(plugins, id, &StylePlugin::id);
  if (found == plugins.end()) return std::nullopt;
  return std::move(*found);
}

// Reads both folders into one record per id, repairs a dangling active theme, sets the enabled
// flags and sorts. It can write the state file, so it is not a pure read.
Result<StylePluginList> scan_style_plugins(const fs::path& base) {
  PluginStateFile state = TRY(ensure_style_plugins(base));
  fs::path plugins_dir = base / "plugins";
  std::vector<StylePlugin> records;
  // Maps an id to its position in records, which stays valid because records are replaced in place
  // and not removed.
  std::unordered_map<std::string, size_t> by_id;
  for (auto [folder, kind] : {std::pair{"themes", "theme"}, std::pair{"snippets", "snippet"}}) {
    for (const fs::path& file : regular_files_by_name(plugins_dir / folder)) {
      std::optional<StylePlugin> plugin = read_plugin_file(file, kind);
      if (!plugin) continue;
      // A later file with the same id takes over the earlier one's slot. Themes are read first, so
      // if both folders hold the id "a", the snippet remains.
      auto [at, added] = by_id.try_emplace(plugin->id, records.size());
      if (added)
        records.push_back(std::move(*plugin));
      else
        records[at->second] = std::move(*plugin);
    }
  }
  // This view points into the state's string and must not be used after the assignment below.
  std::string_view active = state.active_theme_id;
  if (active.size() > 6 && active.starts_with("plugin:")) {
    auto found = by_id.find(std::string(active.substr(7)));
    // An active theme whose file is gone, or whose id now belongs to a snippet, is replaced by
    // "light". A failed save is ignored: this list already uses the new value, and the next scan
    // tries again.
    if (found == by_id.end() || records[found->second].kind != "theme") {
      state.active_theme_id = "light";
      (void)save_plugin_state(plugin_state_path(base), state);
    }
  }
  // This comes after the repair, so the flags match the active theme id that is returned.
  for (StylePlugin& plugin : records) {
    plugin.enabled = style_plugin_enabled(plugin.kind, plugin.id, state.active_theme_id,
                                          state.enabled_snippet_ids);
  }
  // Sorting keys with their index computes each key once and moves each record once. The sort is
  // stable, so equal names keep the order in which the scan found them.
  std::vector<std::pair<PluginSortKey, size_t>> keys;
  for (size_t i = 0; i < records.size(); ++i) keys.emplace_back(plugin_sort_key(records[i]), i);
  std::ranges::stable_sort(keys, {}, &std::pair<PluginSortKey, size_t>::first);
  StylePluginList list;
  for (auto& [key, index] : keys) list.plugins.push_back(std::move(records[index]));
  list.plugins_dir = path_display_text(plugins_dir);
  list.themes_dir = path_display_text(plugins_dir / "themes");
  list.snippets_dir = path_display_text(plugins_dir / "snippets");
  list.active_theme_id = state.active_theme_id;
  list.custom_css_global = state.custom_css_global;
  return list;
}

// The member names match those read by save_input_from_json. The source path stays internal; the
// page gets its display form as filePath.
Json serialize_style_plugin(const StylePlugin& plugin) {
  Json out = Json::object();
  append_new_member(out, "id", plugin.id);
  append_new_member(out, "kind", plugin.kind);
  append_new_member(out, "name", plugin.name);
  append_new_member(out, "author", plugin.author);
  append_new_member(out, "version", plugin.version);
  append_new_member(out, "description", plugin.description);
  append_new_member(out, "baseMode", plugin.base_mode);
  append_new_member(out, "enabled", plugin.enabled);
  append_new_member(out, "builtin", plugin.builtin);
  append_new_member(out, "fileName", plugin.file_name);
  append_new_member(out, "filePath", plugin.file_path);
  append_new_member(out, "tokens", tokens_to_json(plugin.tokens));
  append_new_member(out, "customCss", plugin.custom_css);
  append_new_member(out, "updatedAt", plugin.updated_at);
  return out;
}

Json serialize_plugin_list(const StylePluginList& list) {
  Json plugins = Json::array();
  // The array keeps the sorted order of the scan.
  for (const StylePlugin& plugin : list.plugins) plugins.push_back(serialize_style_plugin(plugin));
  Json out = Json::object();
  append_new_member(out, "pluginsDir", list.plugins_dir);
  append_new_member(out, "themesDir", list.themes_dir);
  append_new_member(out, "snippetsDir", list.snippets_dir);
  append_new_member(out, "activeThemeId", list.active_theme_id);
  append_new_member(out, "plugins", std::move(plugins));
  append_new_member(out, "customCssGlobal", list.custom_css_global);
  return out;
}

}  // namespace quirlo
