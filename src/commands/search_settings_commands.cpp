// The workspace search and the settings store as the page sees them.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "commands/content_groups.h"
#include "db/database.h"
#include "db/search.h"
#include "web/ai_config.h"

namespace quirlo {
namespace {

// Sync passwords, passphrases and sign-in tokens live under this prefix. They never travel to
// the page, and only the sync settings' own commands may write them.
constexpr std::string_view kCredentialPrefix = "sync.secret.";

bool is_credential_setting(std::string_view key) { return key.starts_with(kCredentialPrefix); }

Result<Json> settings_json(Database& db) {
  // read_all_settings already leaves the credentials out.
  std::map<std::string, std::string> settings = TRY(read_all_settings(db));
  Json out = Json::object();
  for (auto& [key, value] : settings) {
    out[key] = key == kAiConfigSetting ? ai_config_for_page(value) : std::move(value);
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
    if (key == kAiConfigSetting) value = ai_config_to_store(value, TRY(read_setting(db, key)));
    TRY_STATUS(write_setting(db, key, value));
    // The knowledge base indexes the sidebar's folders, so it follows their list.
    if (key == "workspaceFolders") hooks.spawn_kb_sync_job();
    return Json(nullptr);
  });
}

}  // namespace quirlo
