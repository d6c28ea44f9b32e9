// The workspace search and the settings store as the page sees them.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "commands/content_groups.h"
#include "db/database.h"
#include "db/search.h"

namespace quirlo {
namespace {

// Sync passwords, passphrases and sign-in tokens live under this prefix. They never travel to
// the page, and only the sync settings' own commands may write them.
constexpr std::string_view kCredentialPrefix = "sync.secret.";

bool is_credential_setting(std::string_view key) { return key.starts_with(kCredentialPrefix); }

// The writing assistant's key is a credential inside an otherwise ordinary setting: the page
// sees a placeholder in its place and sends the placeholder (or nothing) to keep it.
constexpr std::string_view kAiConfigKey = "ai.config";
constexpr std::string_view kApiKeyPlaceholder = "••••••••";

std::optional<Json> parsed_object(std::string_view text) {
  Result<Json> parsed = parse_json(text);
  if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
  return std::move(parsed).value();
}

std::string stored_api_key(const Json& config) {
  const Json* key = json_field(config, "apiKey");
  return key && key->is_string() ? key->get<std::string>() : std::string();
}

// A damaged value reads as the defaults on the page, so it answers as no configuration rather
// than passing on whatever text (possibly a key) it holds.
std::string masked_ai_config(std::string_view stored) {
  std::optional<Json> config = parsed_object(stored);
  if (!config) return "";
  const bool has_key = !stored_api_key(*config).empty();
  (*config)["apiKey"] = has_key ? std::string(kApiKeyPlaceholder) : std::string();
  return to_json_text(*config);
}

Result<std::string> merged_ai_config(Database& db, const std::string& value) {
  std::optional<Json> config = parsed_object(value);
  if (!config) return value;
  const Json* key = json_field(*config, "apiKey");
  if (key && !(key->is_string() && key->get<std::string>() == kApiKeyPlaceholder)) return value;
  std::optional<std::string> stored = TRY(read_setting(db, kAiConfigKey));
  std::optional<Json> previous = stored ? parsed_object(*stored) : std::nullopt;
  (*config)["apiKey"] = previous ? stored_api_key(*previous) : std::string();
  return to_json_text(*config);
}

Result<Json> settings_json(Database& db) {
  // read_all_settings already leaves the credentials out.
  std::map<std::string, std::string> settings = TRY(read_all_settings(db));
  Json out = Json::object();
  for (auto& [key, value] : settings) {
    out[key] = key == kAiConfigKey ? masked_ai_config(value) : std::move(value);
  }
  return out;
}

}  // namespace

void register_search_settings_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks) {
  add_command(dispatcher, "search_workspace", [](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    std::string query = TRY(call.args().text("query"));
    return search_hits_to_json(TRY(search_workspace_engine(db, query)));
  });

  add_command(dispatcher, "get_settings", [](CommandCall& call) -> Result<Json> {
    return settings_json(call.state<Database>());
  });

  add_command(dispatcher, "set_setting", [&hooks](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    std::string key = TRY(call.args().text("key"));
    std::string value = TRY(call.args().text("value"));
    if (is_credential_setting(key)) {
      return AppError::validation("Credential settings cannot be written here: " + key);
    }
    if (key == kAiConfigKey) value = TRY(merged_ai_config(db, value));
    TRY_STATUS(write_setting(db, key, value));
    // The knowledge base indexes the sidebar's folders, so it follows their list.
    if (key == "workspaceFolders") hooks.spawn_kb_sync_job();
    return Json(nullptr);
  });
}

}  // namespace quirlo
