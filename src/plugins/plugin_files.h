// Inside the plugins subsystem: the records, the file formats and the folder rules.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "db/database.h"
#include "util/error.h"
#include "util/json.h"

namespace quirlo {

inline constexpr size_t kTokenCount = 20;
// Token keys in written order; the first sixteen are colours.
extern const std::array<const char*, kTokenCount> kTokenKeys;
inline constexpr size_t kColourTokenCount = 16;

struct ThemeTokens {
  std::array<std::optional<std::string>, kTokenCount> values;
  bool operator==(const ThemeTokens&) const = default;
};
Json tokens_to_json(const ThemeTokens& tokens);
// An object whose token members are strings or null; other keys are skipped.
Result<ThemeTokens> tokens_from_json(const Json& value);

struct ThemeDiskFile {
  std::string id;
  std::string kind = "theme";
  std::string name;
  std::string author = "Community";
  std::string version = "1.0.0";
  std::string description;
  std::string base_mode = "light";
  bool builtin = false;
  ThemeTokens tokens;
  std::string custom_css;
  std::string updated_at;
  bool operator==(const ThemeDiskFile&) const = default;
};
Result<ThemeDiskFile> parse_theme_manifest(std::string_view text);
// Two-space pretty JSON, no line feed after the closing brace.
std::string serialize_theme_file(const ThemeDiskFile& file);

struct PluginHeader {
  std::string body;
  std::optional<std::string> id, name, author, version, description, kind, mode;
  std::optional<bool> builtin;
};
PluginHeader parse_plugin_header(std::string_view text);
std::string write_plugin_header(std::string_view name, std::string_view author,
                                std::string_view version, std::string_view description,
                                std::string_view mode, bool builtin, std::string_view body);

// Tokens read from "--name: value" lines, and how many colour declarations were taken.
std::pair<ThemeTokens, size_t> theme_tokens_from_css(std::string_view css);

// The built-in plugins.
std::vector<ThemeDiskFile> builtin_themes();
struct BuiltinSnippet {
  const char* id;
  const char* name;
  const char* description;
  const char* css;
};
extern const std::array<BuiltinSnippet, 5> kBuiltinSnippets;
extern const std::array<const char*, 5> kBuiltinThemeIds;
bool is_builtin_plugin_id(std::string_view id);

struct PluginStateFile {
  bool seeded = false;  // "seededBuiltinV030"
  std::string active_theme_id = "light";
  std::vector<std::string> enabled_snippet_ids;
  std::string custom_css_global;
};
PluginStateFile load_plugin_state(const std::filesystem::path& path);
Status save_plugin_state(const std::filesystem::path& path, const PluginStateFile& state);
std::filesystem::path plugin_state_path(const std::filesystem::path& base);
// Answers the state after creating the folders, renaming legacy files and seeding once.
Result<PluginStateFile> ensure_style_plugins(const std::filesystem::path& base);
// The data directory, or a folder in the temporary directory remembered for the process.
Result<std::filesystem::path> plugin_base_dir(DbInner& db);

std::string path_display_text(const std::filesystem::path& path);
bool contains_snippet_id(const std::vector<std::string>& ids, std::string_view id);
void remove_snippet_id(std::vector<std::string>& ids, std::string_view id);
bool style_plugin_enabled(std::string_view kind, std::string_view id,
                          std::string_view active_theme_id,
                          const std::vector<std::string>& enabled_snippet_ids);

struct StylePlugin {
  std::string id, kind, name, author, version, description, base_mode;
  bool enabled = false;
  bool builtin = false;
  std::string file_name, file_path;
  ThemeTokens tokens;
  std::string custom_css, updated_at;
  // The file the scan read: deletes and replacements use it, never the display text.
  std::filesystem::path source;
};
Json serialize_style_plugin(const StylePlugin& plugin);

struct StylePluginList {
  std::string plugins_dir, themes_dir, snippets_dir, active_theme_id;
  std::vector<StylePlugin> plugins;
  std::string custom_css_global;
};
Json serialize_plugin_list(const StylePluginList& list);
Result<StylePluginList> scan_style_plugins(const std::filesystem::path& base);
std::optional<StylePlugin> take_plugin_by_id(std::vector<StylePlugin>& plugins,
                                             std::string_view id);

std::string normalize_plugin_id(std::string_view text);
std::string normalize_plugin_kind(std::string_view text);
std::string normalize_base_mode(std::string_view text);
std::string plugin_file_stem(std::string_view name);
using PluginSortKey = std::tuple<int, size_t, std::string>;
PluginSortKey plugin_sort_key(const StylePlugin& plugin);
// Trims and removes a leading "plugin:".
std::string plugin_id_argument(std::string_view id);

// Plugin files larger than this are passed over by the scan and refused by the import.
inline constexpr size_t kMaxPluginFileBytes = 8u << 20;

struct SaveStylePluginInput {
  std::optional<std::string> id;
  std::string kind, name;
  std::optional<std::string> author, version, description, base_mode;
  std::optional<bool> enabled;
  std::optional<ThemeTokens> tokens;
  std::optional<std::string> custom_css;
};
Result<SaveStylePluginInput> save_input_from_json(const Json& value);
Result<StylePlugin> save_style_plugin_file(Database& db, const SaveStylePluginInput& input);

}  // namespace quirlo
